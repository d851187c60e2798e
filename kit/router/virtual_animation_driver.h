#pragma once

#include <QAbstractAnimation>

namespace vl::kit::router {

// Drives every Qt animation (page slides, snack bar durations) from a clock that tests
// advance by hand, so a 300 ms transition takes no real time.
class VirtualAnimationDriver : public QAnimationDriver {
    Q_OBJECT
public:
    explicit VirtualAnimationDriver(QObject* parent = nullptr);
    ~VirtualAnimationDriver() override;

    qint64 elapsed() const override { return elapsed_; }
    // Moves virtual time forward in steps of at most one frame.
    void advanceBy(qint64 milliseconds, qint64 frameMs = 16);

private:
    qint64 elapsed_ = 0;
};

} // namespace vl::kit::router

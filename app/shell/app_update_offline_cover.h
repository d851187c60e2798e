#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vl {

// Laid over the whole window while the launch update check could not reach the network.
class AppUpdateOfflineCover : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateOfflineCover(std::function<void()> onRetry, QWidget* parent = nullptr);
    QPushButton* retryButton() const { return retry_; }

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* retry_;
};

} // namespace vl

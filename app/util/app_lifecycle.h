#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

class QWidget;

namespace vl {

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The application's lifecycle as a desktop window sees it. A desktop never suspends the application, so a
// minimised or hidden window stands for paused and coming back for resumed; the application's own states
// still pass through. One per top-level window, shared by everything in it that must let go while the
// member is away.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    // The lifecycle of the window that shows `widget`, made on first use and owned by that window.
    static AppLifecycle* of(QWidget* widget);

    bool away() const { return away_; }

signals:
    void changed(vl::AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AppLifecycle(QWidget* window);
    void setAway(bool away);

    QPointer<QWidget> window_;
    bool away_ = false;
};

// Keeps `receiver` on the lifecycle of the window that shows it now: a widget moved into another
// window leaves the old one. `current` is the lifecycle it follows so far.
template <class Receiver, class Slot>
void followLifecycle(Receiver* receiver, QPointer<AppLifecycle>& current, Slot slot) {
    AppLifecycle* lifecycle = AppLifecycle::of(receiver);
    if (lifecycle == current)
        return;
    if (current)
        QObject::disconnect(current.data(), nullptr, receiver, nullptr);
    current = lifecycle;
    QObject::connect(lifecycle, &AppLifecycle::changed, receiver, std::move(slot));
}

} // namespace vl

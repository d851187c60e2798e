/*
 * Merges a window's show, hide and minimise events with the application's state changes into one
 * lifecycle signal. Window events pass through a single away flag, which also holds back a resume
 * when the application becomes active.
 */
#include "app/util/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace vl {

AppLifecycle* AppLifecycle::of(QWidget* widget) {
    QWidget* window = widget->window();
    // The instance is found again as a direct child of the window, so no separate registry is
    // needed.
    if (auto* existing = window->findChild<AppLifecycle*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new AppLifecycle(window);
}

AppLifecycle::AppLifecycle(QWidget* window) : QObject(window), window_(window) {
    // A window already minimised starts as away, without a signal.
    away_ = window->isMinimized();
    window->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            // Activation does not mean this window is back: it may still be minimised or hidden.
            if (!away_)
                emit changed(AppLifecycleState::Resumed);
            break;
        case Qt::ApplicationSuspended:
            emit changed(AppLifecycleState::Paused);
            break;
        case Qt::ApplicationHidden:
            emit changed(AppLifecycleState::Hidden);
            break;
        case Qt::ApplicationInactive:
            emit changed(AppLifecycleState::Inactive);
            break;
        }
    });
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Hide:
            setAway(true);
            break;
        case QEvent::Show:
        case QEvent::WindowStateChange:
            // A shown window can still be minimised, and maximising also lands here, so the flag
            // is worked out from both facts.
            setAway(window_->isMinimized() || !window_->isVisible());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::setAway(bool away) {
    if (away == away_)
        return;
    // The flag changes at once, the signal only from the event loop. The timer is bound to this
    // object, so nothing fires after its destruction.
    away_ = away;
    // Not inside the window's own show or hide, which may be its teardown; a quick flip back is no change.
    QTimer::singleShot(0, this, [this, away] {
        if (away == away_)
            emit changed(away ? AppLifecycleState::Paused : AppLifecycleState::Resumed);
    });
}

} // namespace vl

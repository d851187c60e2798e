#include "kit/ui/focus_ring.h"

#include <QFocusEvent>
#include <QWidget>

namespace vl::kit::ui {

FocusRing::FocusRing(QWidget* widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

bool FocusRing::isVisible() const { return fromKeyboard_ && widget_->hasFocus(); }

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            fromKeyboard_ =
                reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
            widget_->update();
        } else if (event->type() == QEvent::FocusOut) {
            fromKeyboard_ = false;
            widget_->update();
        } else if (event->type() == QEvent::MouseButtonPress) {
            // Clicking a control that already had keyboard focus hands it to the mouse.
            fromKeyboard_ = false;
            widget_->update();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vl::kit::ui

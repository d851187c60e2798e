#include "kit/ui/focus_ring.h"

#include <QFocusEvent>
#include <QWidget>

namespace vl::kit::ui {

FocusRing::FocusRing(QWidget* widget) : QObject(widget), m_widget(widget) {
    widget->installEventFilter(this);
}

bool FocusRing::isVisible() const { return m_fromKeyboard && m_widget->hasFocus(); }

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            m_fromKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::ShortcutFocusReason;
            m_widget->update();
        } else if (event->type() == QEvent::FocusOut) {
            m_fromKeyboard = false;
            m_widget->update();
        } else if (event->type() == QEvent::MouseButtonPress) {
            // Clicking a control that already had keyboard focus hands it to the mouse.
            m_fromKeyboard = false;
            m_widget->update();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vl::kit::ui

#include "kit/ui/key_press.h"

#include "kit/ui/accessible_role.h"
#include "kit/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace vl::kit::ui {

ReturnPress* ReturnPress::install(QCoreApplication* app) {
    if (auto* existing = app->findChild<ReturnPress*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* filter = new ReturnPress(app);
    app->installEventFilter(filter);
    return filter;
}

bool ReturnPress::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Ctrl+Return and the like are shortcuts of their own.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The focused control itself, not a parent that an ignored key travels up to.
    auto* target = static_cast<QWidget*>(watched);
    if (target != QApplication::focusWidget())
        return false;
    return press(target, *key);
}

bool ReturnPress::press(QWidget* target, const QKeyEvent& key) {
    if (!target->isEnabled() || qobject_cast<QDialog*>(target->window()))
        return false;
    // An open overlay keeps the keys aimed behind it, and presses its own buttons itself.
    if (ModalOverlay* top = ModalOverlay::topmost(); top && top->isVisible() && !top->isAncestorOf(target))
        return false;
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        // Held down, it presses once.
        if (!key.isAutoRepeat())
            button->click();
        return true;
    }
    if (isAnnouncedAs(target, QAccessible::Button)) {
        if (!key.isAutoRepeat()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(target, &release);
        }
        return true;
    }
    return false;
}

} // namespace vl::kit::ui

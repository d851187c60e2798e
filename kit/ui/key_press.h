#pragma once

#include <QObject>

class QCoreApplication;
class QKeyEvent;
class QWidget;

namespace vl::kit::ui {

// Return and keypad Enter press the focused button as Space does, everywhere in the application: a Qt button
// is clicked, and a hand-drawn control announced as a button gets the Space press it declared. Where Return
// already means something it is left alone: a push button that is a default (it presses itself), Qt's own
// dialogs (their default button), fields, text editors and item views (they are not buttons).
class ReturnPress : public QObject {
    Q_OBJECT
public:
    // Installs one filter for the whole application (a second call returns the first).
    static ReturnPress* install(QCoreApplication* app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ReturnPress(QObject* parent) : QObject(parent) {}
    bool press(QWidget* target, const QKeyEvent& key);
};

} // namespace vl::kit::ui

#pragma once

#include <QObject>
#include <QWidget>

class QColor;
class QPainter;
class QRect;

namespace vl::kit::ui {

// Whether the member's last input was a key rather than a click or a touch. A focus that the app moves in
// answer to a key (Return opening a screen, a field saved) is then keyboard focus as much as Tab's is.
bool lastInputFromKeyboard();

// Tells a self-painted control whether to draw its focus ring: only while it holds focus that came
// from the keyboard (Tab, Backtab, a shortcut, or moved by the app while the member uses the keyboard),
// so a click never leaves an outline behind.
class FocusRing : public QObject {
    Q_OBJECT
public:
    explicit FocusRing(QWidget* widget);

    bool isVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    bool fromKeyboard_ = false;
};

// Draws the ring over a control that its style paints (a push button, a text field's box) while it has
// keyboard focus. The control's own dotted rectangle must be off ("outline: none" in its style sheet).
FocusRing* drawFocusRing(QWidget* widget, int radius = 6);

// The same ring inside a painted list row or card, for a delegate whose item has focus.
void paintItemFocusRing(QPainter& painter, const QRect& rect, const QColor& color);

// The ring of an area whose content covers it whole (a zoomable picture, a button holding its image): a
// see-through child laid over the area, kept at the area's size and above the children added after it.
class RingOverlay final : public QWidget {
public:
    explicit RingOverlay(QWidget* area);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing* ring_;
};

} // namespace vl::kit::ui

/*
 * Decides whether focus came from the keyboard and draws a ring if so. InputKindWatch filters the
 * application's events and remembers whether a key or a pointer came last; FocusRing combines that
 * with the focus reason of one widget. RingPainter draws the ring inside a control's own paint
 * event, while RingOverlay draws it on a transparent child covering an area. Both ask
 * FocusRing::isVisible at each paint, so a change of state needs only an update.
 */
#include "kit/ui/focus_ring.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace vl::kit::ui {

namespace {

// Watches every input of the application for which kind came last. A modifier alone is no navigation
// (Ctrl held for a click), so it changes nothing.
class InputKindWatch final : public QObject {
public:
    static InputKindWatch* instance() {
        // The application owns the watch, so the QPointer becomes null with it and a later
        // application object gets a new one. Without an application the result is null.
        static QPointer<InputKindWatch> watch;
        if (!watch && QCoreApplication::instance())
            watch = new InputKindWatch(QCoreApplication::instance());
        return watch;
    }

    bool keyboard = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_AltGr:
                break;
            default:
                keyboard = true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboard = false;
            break;
        default:
            break;
        }
        // Events are only observed here and go on to their receivers.
        return false;
    }

private:
    explicit InputKindWatch(QObject* app) : QObject(app) { app->installEventFilter(this); }
};

} // namespace

bool lastInputFromKeyboard() {
    const InputKindWatch* watch = InputKindWatch::instance();
    return watch && watch->keyboard;
}

FocusRing::FocusRing(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->installEventFilter(this);
    // Watching starts with the first ring, before any focus it has to judge.
    InputKindWatch::instance();
}

bool FocusRing::isVisible() const { return fromKeyboard_ && widget_->hasFocus(); }

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab, Backtab and shortcuts count by themselves, and a mouse reason never does. Other
            // reasons, such as a plain setFocus() call, follow the last input: a dialog opened
            // with Return shows the ring on its first control, one opened by a click does not.
            fromKeyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                            reason == Qt::ShortcutFocusReason ||
                            (reason != Qt::MouseFocusReason && lastInputFromKeyboard());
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

namespace {

class RingPainter : public QObject {
public:
    RingPainter(QWidget* widget, FocusRing* ring, int radius) : QObject(widget), ring_(ring), radius_(radius) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || painting_ || !ring_->isVisible())
            return false;
        // The control paints itself first; the ring goes on top, inside the same paint event.
        painting_ = true;
        // A direct call does not pass through the event filters again. It goes through the QObject
        // pointer because event() is protected in QWidget. Returning true below stops Qt from
        // painting the control a second time, over the ring.
        watched->event(event);
        painting_ = false;
        auto* widget = static_cast<QWidget*>(watched);
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(widget->palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on the path, so an inset of 1 keeps its full width inside the
        // widget.
        painter.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius_, radius_);
        return true;
    }

private:
    FocusRing* ring_;
    int radius_;
    bool painting_ = false;
};

} // namespace

// Both objects are children of the widget and are deleted with it; the caller may query the ring
// but does not own it.
FocusRing* drawFocusRing(QWidget* widget, int radius) {
    auto* ring = new FocusRing(widget);
    new RingPainter(widget, ring, radius);
    return ring;
}

void paintItemFocusRing(QPainter& painter, const QRect& rect, const QColor& color) {
    // The painter belongs to the caller, who gets its pen and brush back unchanged.
    painter.save();
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
    painter.restore();
}

// The ring watches the area, because the overlay itself never takes focus.
RingOverlay::RingOverlay(QWidget* area) : QWidget(area), ring_(new FocusRing(area)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(area->rect());
    area->installEventFilter(this);
    // Also when the area is on screen already (a child made then stays hidden unless shown).
    show();
}

// Keeps the overlay as large as the area and above children added later. This filter runs before
// the ring's, which was installed first, but update() only schedules a repaint, so the ring has
// judged the focus change by the time paintEvent asks.
bool RingOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildPolished && static_cast<QChildEvent*>(event)->child() != this)
            raise();
        else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

void RingOverlay::paintEvent(QPaintEvent*) {
    if (!ring_->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Together with the inset in paintItemFocusRing the path lies 4 pixels inside the area, so the
    // line covers pixels 3 to 5 from the edge.
    paintItemFocusRing(painter, rect().adjusted(2, 2, -2, -2), palette().color(QPalette::Highlight));
}

} // namespace vl::kit::ui

#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAbstractScrollArea;
class QCoreApplication;
class QMouseEvent;
class QWidget;

namespace vl::kit::ui {

// Scroll areas and lists follow a dragging pointer, the mouse included (touch and pen arrive as mouse events
// too). A press still reaches the widget under it, so clicks work as before; once the pointer moves past the
// drag distance the gesture becomes a scroll and the widget's press is cancelled. Text that can be selected,
// editors, sliders and views whose drag selects or starts drag-and-drop keep the gesture.
class DragScroll : public QObject {
    Q_OBJECT
public:
    // Installs one filter for the whole application (a second call returns the first).
    static DragScroll* install(QCoreApplication* app);

    bool isDragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DragScroll(QObject* parent) : QObject(parent) {}
    bool onPress(QWidget* target, QMouseEvent* event);
    bool onMove(QWidget* target, QMouseEvent* event);
    bool onRelease(QWidget* target, QMouseEvent* event);
    void reset();

    QPointer<QWidget> target_;
    QPointer<QAbstractScrollArea> area_;
    QPoint pressGlobal_;
    QPoint lastGlobal_;
    int pendingX_ = 0;
    int pendingY_ = 0;
    bool dragging_ = false;
};

// The scroll area whose viewport holds `widget` and accepts drag scrolling from it, or null.
QAbstractScrollArea* dragScrollAreaFor(QWidget* widget);

} // namespace vl::kit::ui

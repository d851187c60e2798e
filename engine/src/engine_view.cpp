#include "engine_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace vl::engine {

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    // Focus given to the view goes on to the root. The view is no stop of its own (assistive tools would list
    // it as an unnamed, focusable filler), nor the root's proxy (both would then report the focus).
    setFocusPolicy(Qt::NoFocus);
}

void EngineView::setRoot(QWidget* root) {
    if (root == root_)
        return;
    if (root_) {
        layout()->removeWidget(root_);
        delete root_.data();
    }
    root_ = root;
    if (root_) {
        layout()->addWidget(root_);
        if (hasFocus())
            root_->setFocus();
    }
}

void EngineView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (root_)
        root_->setFocus(event->reason());
}

void EngineView::setNextFrameCallback(std::function<void()> callback) {
    nextFrame_ = std::move(callback);
    watchWindow();
}

void EngineView::forceRedraw() {
    watchWindow();
    if (isVisible()) {
        update();
        return;
    }
    if (offscreenQueued_)
        return;
    offscreenQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            offscreenQueued_ = false;
            if (isVisible()) {
                update();
                return;
            }
            // Rendering runs the same paint path as the screen (including the root and its children).
            QPixmap frame(size().expandedTo(QSize(1, 1)));
            render(&frame);
            framePainted();
        },
        Qt::QueuedConnection);
}

void EngineView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    framePainted();
}

bool EngineView::eventFilter(QObject* watched, QEvent* event) {
    // Opaque children can cover the whole view, so its own paintEvent may never run: the window's
    // backing-store sync is the frame.
    if (watched == this && event->type() == QEvent::ParentChange)
        watchWindow();
    if (watched == window() && event->type() == QEvent::UpdateRequest && isVisible())
        framePainted();
    return QWidget::eventFilter(watched, event);
}

void EngineView::watchWindow() { window()->installEventFilter(this); }

void EngineView::framePainted() {
    if (!nextFrame_)
        return;
    // Run after the paint has finished (and the backing store was flushed), never from inside it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!nextFrame_)
                return;
            auto callback = std::exchange(nextFrame_, nullptr);
            callback();
        },
        Qt::QueuedConnection);
}

} // namespace vl::engine

#include "kit/ui/first_frame_watch.h"

#include "kit/async/first_frame.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vl::kit::ui {
namespace {

// Watches the top-level widget until it is shown (the host shows its window only once the first
// frame was drawn), then its native window until that is exposed.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* top, FirstFrame& gate, int fallbackMs) : QObject(top), top_(top), gate_(&gate) {
        top->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { release(); });
        if (top->isVisible())
            watchWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == top_ && event->type() == QEvent::Show) {
            watchWindow();
        } else if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            // The expose is painted and flushed while it is handled: let the gate go on the next turn.
            QMetaObject::invokeMethod(
                this, [this] { release(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void watchWindow() {
        QWindow* handle = top_->windowHandle();
        if (handle == nullptr || handle == window_)
            return;
        window_ = handle;
        handle->installEventFilter(this);
        if (handle->isExposed())
            QMetaObject::invokeMethod(
                this, [this] { release(); }, Qt::QueuedConnection);
    }

    void release() {
        if (done_)
            return;
        done_ = true;
        gate_->open();
        deleteLater();
    }

    QWidget* top_;
    QPointer<QWindow> window_;
    FirstFrame* gate_;
    bool done_ = false;
};

} // namespace

void openOnFirstFrame(QWidget* root, FirstFrame& gate, int fallbackMs) {
    new FirstFrameWatch(root->window(), gate, fallbackMs);
}

} // namespace vl::kit::ui

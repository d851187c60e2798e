// The engine's view: a plain widget that hosts the application's root widget and reports drawn frames.
#ifndef VELMORA_ENGINE_ENGINE_VIEW_H_
#define VELMORA_ENGINE_ENGINE_VIEW_H_

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vl::engine {

class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);

    // Takes ownership; a previous root is deleted.
    void setRoot(QWidget* root);
    QWidget* root() const { return root_; }

    // `callback` runs once, queued, after the view has painted.
    void setNextFrameCallback(std::function<void()> callback);
    // Paints soon; while the view is not on screen it is rendered off screen, so a host can wait
    // for a first frame before it shows its window.
    void forceRedraw();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void framePainted();
    void watchWindow();

    QPointer<QWidget> root_;
    std::function<void()> nextFrame_;
    bool offscreenQueued_ = false;
};

} // namespace vl::engine

#endif // VELMORA_ENGINE_ENGINE_VIEW_H_

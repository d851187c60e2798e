#pragma once

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class ChatFileImage;

// Holds a chat file's full image fitted inside, to zoom (the wheel, + and -, 1x to 5x) and pan (a drag of a
// zoomed image). Object name "chat_image_full".
class ChatImagePanZoom final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 5.0;

    ChatImagePanZoom(kit::ProviderContainer& container, const QString& messageId, QWidget* parent = nullptr);

    ChatFileImage* image() const { return image_; }
    double zoom() const { return zoom_; }
    QPoint pan() const { return pan_; }
    void zoomBy(double factor);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void place();

    ChatFileImage* image_;
    double zoom_ = 1.0;
    QPoint pan_;
    QPoint dragFrom_;
};

// A chat file's full image over the whole window on black, with download and close at the top right and
// snack bars of its own (the download reports there). Completes when closed (the close button or Esc).
// Object names "chat_image_viewer", "viewer_download", "viewer_close".
QCoro::Task<> showChatImageViewer(QWidget* context, kit::ProviderContainer& container, QString messageId);

} // namespace vl

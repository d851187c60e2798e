#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// A chat file's full image over the whole window on black, with download and close at the top right and
// snack bars of its own (the download reports there). The image is fitted inside and zooms (the wheel, + and
// -, 1x to 5x) and pans (a drag of a zoomed image). Completes when closed (the close button or Esc).
// Object names "chat_image_viewer", "chat_image_full" (the zoom and pan area), "viewer_download",
// "viewer_close".
QCoro::Task<> showChatImageViewer(QWidget* context, kit::ProviderContainer& container, QString messageId);

} // namespace vl

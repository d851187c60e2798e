#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// A chat image over the window on black, with download and close at the top right and its own snack bars.
QCoro::Task<> showChatImageViewer(QWidget* context, kit::ProviderContainer& container, QString messageId);
// A chat video played over the window; the only player of the list while it is open.
QCoro::Task<> showChatVideoPlayer(QWidget* context, kit::ProviderContainer& container, QString messageId);

} // namespace vl

#pragma once

#include <QString>

class QWidget;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// Saves a chat file into the chosen download folder and reports it in a snack bar of the context,
// falling back to the external browser when the folder cannot be written; `failureText` on any failure.
void launchChatFileDownload(QWidget* context, kit::ProviderContainer& container, const QString& fileId,
                            const QString& failureText);

} // namespace vl

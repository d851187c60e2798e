#pragma once

#include "app/api/dto/message_dto.h"

#include <QString>

#include <optional>

namespace vl {

// "image", "video", "audio", "application" or the major type of the file's MIME text.
QString inferMimePrefix(const MessageDto& message);
// "1.5 KB", "1.0 MB"; the empty text for none.
QString formatFileSize(std::optional<qint64> size);

} // namespace vl

/*
 * Reads a file's download address together with its expiry; a missing address throws before the
 * expiry is read.
 */
#include "app/api/dto/chat_file_url_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

ChatFileUrlDto ChatFileUrlDto::fromJson(const kit::JsonReader& json) {
    ChatFileUrlDto file;
    file.url = dto::requiredText(json, "url");
    file.expiresAt = dto::requiredDateTime(json, "expiresAt");
    return file;
}

} // namespace vl

/*
 * Reads the details of a chat attachment, with the struct's generic type as fallback for "mime";
 * width and height are read but not stored.
 */
#include "app/api/dto/chat_file_info_dto.h"

namespace vl {

ChatFileInfoDto ChatFileInfoDto::fromJson(const kit::JsonReader& json) {
    ChatFileInfoDto file;
    file.name = json.text("name");
    file.mime = json.text("mime", file.mime);
    file.size = json.integer("size");
    file.hasThumbnail = json.flag("hasThumbnail");
    (void)json.optNumber("width");
    (void)json.optNumber("height");
    return file;
}

} // namespace vl

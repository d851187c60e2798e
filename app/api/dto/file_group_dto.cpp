/*
 * Reads a group of stored files and makes sure it has a title to show.
 */
#include "app/api/dto/file_group_dto.h"

#include "app/api/dto/board_reading.h"

namespace vl {

FileGroupDto FileGroupDto::fromJson(const kit::JsonReader& json) {
    FileGroupDto group;
    group.category = json.textForm("category");
    group.identifier = json.textForm("identifier");
    group.title =
        dto::pickTextForm(json, {"formTitle", "form_title", "viewerTitle", "viewer_title"}).value_or(QString());
    // Tests for emptiness, not absence, so a title sent as "" is replaced too. Category and
    // identifier must be read before this: "form" and "12" give "form · 12".
    if (group.title.isEmpty())
        group.title = group.category + QStringLiteral(" \u00B7 ") + group.identifier;
    group.fileCount = dto::pickNumber(json, {"fileCount", "file_count"}).value_or(0);
    return group;
}

} // namespace vl

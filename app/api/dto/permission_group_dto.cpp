/*
 * Reads one role, or a whole roles answer, from JSON, with the list reader handing each element of
 * "roles" to the single-role reader.
 */
#include "app/api/dto/permission_group_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

PermissionGroupDto PermissionGroupDto::fromJson(const kit::JsonReader& json) {
    PermissionGroupDto group;
    group.id = dto::requiredStrictInteger(json, "id");
    group.name = dto::requiredText(json, "name");
    group.isSystem = json.flag("isSystem");
    group.isDefault = json.flag("isDefault");
    // Checked for its kind but not kept, as are the two timestamps below; a new field must be
    // added to the struct before it can be used.
    dto::checkStrictInteger(json, "sortOrder");
    group.permissions = json.textList("permissions");
    dto::checkText(json, "createdAt");
    dto::checkText(json, "updatedAt");
    return group;
}

PermissionGroupsResponse PermissionGroupsResponse::fromJson(const kit::JsonReader& json) {
    return {json.objectList("roles", [](const kit::JsonReader& role) { return PermissionGroupDto::fromJson(role); })};
}

} // namespace vl

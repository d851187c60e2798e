/*
 * Reads the entries of the member directory and writes one back as JSON. An entry needs only its
 * id; the directory reader passes each element of "users" to the entry reader.
 */
#include "app/api/dto/user_list_item_dto.h"

#include "app/api/dto/dto_reading.h"
#include "kit/json/json_writer.h"

namespace vl {

namespace {
// Gives an explicit null for an unset text, so the member stays in the written object instead of
// being left out.
boost::json::value textOrNull(const std::optional<QString>& text) {
    return text ? kit::toJson(*text) : boost::json::value(nullptr);
}
} // namespace

UserListItemDto UserListItemDto::fromJson(const kit::JsonReader& json) {
    UserListItemDto user;
    user.id = dto::requiredInteger(json, "id");
    user.name = json.text("name");
    user.email = json.text("email");
    user.phone = json.text("phone");
    user.profileImage = json.optText("profileImage");
    user.isEmailVerified = json.flag("isEmailVerified");
    user.isOwner = json.flag("isOwner");
    user.isDeputy = json.flag("isDeputy");
    user.createdAt = json.text("createdAt");
    user.isReqUser = json.flag("isReqUser");
    user.isDeleted = json.flag("isDeleted");
    // Trimmed on reading, so code that tests for a role need not handle a name of blanks.
    user.roleName = json.trimmedText("roleName");
    return user;
}

// Uses the same member names as the reader above; a field added to one has to be added to the
// other to survive a write and a read.
boost::json::object UserListItemDto::toJson() const {
    return kit::JsonObjectBuilder()
        .set("id", id)
        .set("name", name)
        .set("email", email)
        .set("phone", phone)
        .set("profileImage", textOrNull(profileImage))
        .set("isEmailVerified", isEmailVerified)
        .set("isOwner", isOwner)
        .set("isDeputy", isDeputy)
        .set("createdAt", createdAt)
        .set("isReqUser", isReqUser)
        .set("isDeleted", isDeleted)
        .set("roleName", textOrNull(roleName))
        .take();
}

GetUsersResponseDto GetUsersResponseDto::fromJson(const kit::JsonReader& json) {
    GetUsersResponseDto response;
    response.users =
        json.objectList("users", [](const kit::JsonReader& user) { return UserListItemDto::fromJson(user); });
    return response;
}

} // namespace vl

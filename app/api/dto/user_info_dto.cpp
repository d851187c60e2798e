/*
 * Reads the signed-in member and answers who may lead or manage users. The tests combine the
 * member's own flags and permission keys with the account's policy.
 */
#include "app/api/dto/user_info_dto.h"

#include "app/api/dto/account_info_dto.h"
#include "app/api/dto/dto_reading.h"

namespace vl {

UserInfoDto UserInfoDto::fromJson(const kit::JsonReader& json) {
    UserInfoDto user;
    user.id = dto::requiredInteger(json, "id");
    user.name = dto::requiredText(json, "name");
    user.email = dto::requiredText(json, "email");
    user.phone = json.text("phone");
    user.profileImage = json.optText("profileImage");
    user.isOwner = json.flag("isOwner");
    user.consentRequired = json.flag("consentRequired");
    user.consentReason = json.optText("consentReason");
    user.isDeputy = json.flag("isDeputy");
    user.roleId = json.optInteger("roleId");
    user.permissions = json.textList("permissions");
    dto::checkFlag(json, "isEmailVerified");
    dto::checkFlag(json, "isApproved");
    dto::checkText(json, "roleName");
    dto::checkText(json, "createdAt");
    return user;
}

// The member's own flags decide first, so the account may be null; it matters only for someone who
// is neither owner nor deputy.
bool UserLeadership::isLeaderIn(const UserInfoDto& user, const AccountInfoDto* account) {
    if (user.isOwner || user.isDeputy)
        return true;
    return account && account->accessPolicy.allAdmin;
}

// The "user_manage" permission is enough by itself; without it, any leader still passes.
bool UserLeadership::canManageUsersIn(const UserInfoDto& user, const AccountInfoDto* account) {
    return user.permissions.contains(QStringLiteral("user_manage")) || isLeaderIn(user, account);
}

} // namespace vl

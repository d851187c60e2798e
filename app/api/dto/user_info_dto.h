#pragma once

#include "kit/json/json_reader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vl {

struct AccountInfoDto;

// The signed-in member as the sign-in answers carry it.
struct UserInfoDto {
    std::int64_t id = 0;
    QString name;
    QString email;
    QString phone;
    std::optional<QString> profileImage;
    bool isOwner = false;
    bool consentRequired = false;
    std::optional<QString> consentReason;
    bool isDeputy = false;
    std::optional<std::int64_t> roleId;
    QStringList permissions;

    static UserInfoDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const UserInfoDto&, const UserInfoDto&) = default;
};

// Leadership tests used by the route guards, the inbox and the profile menu.
struct UserLeadership {
    // Owner or deputy; otherwise the company's all-admin policy; false without an account.
    static bool isLeaderIn(const UserInfoDto& user, const AccountInfoDto* account);
    static bool canManageUsersIn(const UserInfoDto& user, const AccountInfoDto* account);
};

} // namespace vl

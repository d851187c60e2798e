#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// One member of the company's directory.
struct UserListItemDto {
    std::int64_t id = 0;
    QString name;
    QString email;
    QString phone;
    std::optional<QString> profileImage;
    bool isEmailVerified = false;
    bool isOwner = false;
    bool isDeputy = false;
    QString createdAt;
    bool isReqUser = false;
    bool isDeleted = false;
    // Trimmed; a blank name is none.
    std::optional<QString> roleName;

    static UserListItemDto fromJson(const kit::JsonReader& json);
    // The twelve members in the order above; an absent text is written as null.
    boost::json::object toJson() const;
    friend bool operator==(const UserListItemDto&, const UserListItemDto&) = default;
};

// The member directory answer.
struct GetUsersResponseDto {
    QList<UserListItemDto> users;

    static GetUsersResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl

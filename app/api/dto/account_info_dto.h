#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/value.hpp>

#include <QString>

#include <optional>

namespace vl {

// Only "allAdmin" matters to the client; anything but a map with "allAdmin": true reads as all false.
struct AccessPolicyDto {
    bool allAdmin = false;

    static AccessPolicyDto fromJson(const boost::json::value* json);
    friend bool operator==(const AccessPolicyDto&, const AccessPolicyDto&) = default;
};

// The company's own display titles for the owner and deputy roles.
struct LeaderTitlesDto {
    std::optional<QString> owner;
    std::optional<QString> deputy;

    static LeaderTitlesDto fromJson(const boost::json::value* json);
    friend bool operator==(const LeaderTitlesDto&, const LeaderTitlesDto&) = default;
};

// The signed-in member's company.
struct AccountInfoDto {
    QString companyId;
    QString companyName;
    AccessPolicyDto accessPolicy;
    LeaderTitlesDto titles;

    static AccountInfoDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const AccountInfoDto&, const AccountInfoDto&) = default;
};

} // namespace vl

/*
 * Holds a role with its permission keys and the list answer that carries such roles; both are
 * plain values filled by their readers.
 */
#pragma once

#include "kit/json/json_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl {

// A role with its permission keys.
struct PermissionGroupDto {
    std::int64_t id = 0;
    QString name;
    bool isSystem = false;
    bool isDefault = false;
    QStringList permissions;

    static PermissionGroupDto fromJson(const kit::JsonReader& json);
    // Compares members in order, permissions included, so the same keys in another order make two
    // groups unequal.
    friend bool operator==(const PermissionGroupDto&, const PermissionGroupDto&) = default;
};

// The roles list answer.
struct PermissionGroupsResponse {
    QList<PermissionGroupDto> roles;

    static PermissionGroupsResponse fromJson(const kit::JsonReader& json);
};

} // namespace vl

#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <optional>

namespace vl {

// What the three member lists share. "id" is required and must be an integer, though not kept.
struct EmployeeDto {
    QString name;
    QString email;
    QString phone;

    static EmployeeDto fromJson(const kit::JsonReader& json);
    friend bool operator==(const EmployeeDto&, const EmployeeDto&) = default;
};

// A member who waits for approval.
struct PendingEmployeeDto : EmployeeDto {
    static PendingEmployeeDto fromJson(const kit::JsonReader& json) { return {EmployeeDto::fromJson(json)}; }
};

// A member whose request was turned down.
struct RejectedEmployeeDto : EmployeeDto {
    static RejectedEmployeeDto fromJson(const kit::JsonReader& json) { return {EmployeeDto::fromJson(json)}; }
};

// An approved member with their role and standing.
struct ApprovedEmployeeDto : EmployeeDto {
    std::optional<QString> roleName;
    bool isActive = true;
    bool isOwner = false;
    bool isDeputy = false;

    static ApprovedEmployeeDto fromJson(const kit::JsonReader& json);
};

// A role a member can be given; only its name is kept.
struct RoleOptionDto {
    QString name;

    static RoleOptionDto fromJson(const kit::JsonReader& json);
};

} // namespace vl

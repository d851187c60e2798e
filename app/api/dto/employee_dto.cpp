/*
 * Reads member list entries and role options. EmployeeDto::fromJson handles the shared members
 * first, and ApprovedEmployeeDto builds on its result, so an entry that fails there never reaches
 * the role and standing.
 */
#include "app/api/dto/employee_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

EmployeeDto EmployeeDto::fromJson(const kit::JsonReader& json) {
    EmployeeDto employee;
    // Called for its check alone: a missing id, or one written as 7.0, fails the entry.
    dto::requiredStrictInteger(json, "id");
    employee.name = dto::requiredText(json, "name");
    employee.email = dto::requiredText(json, "email");
    employee.phone = json.text("phone");
    dto::checkText(json, "profileImage");
    dto::checkText(json, "createdAt");
    return employee;
}

ApprovedEmployeeDto ApprovedEmployeeDto::fromJson(const kit::JsonReader& json) {
    ApprovedEmployeeDto employee{EmployeeDto::fromJson(json)};
    dto::checkStrictInteger(json, "roleId");
    employee.roleName = json.optText("roleName");
    // An absent flag counts as active, matching the field's default.
    employee.isActive = json.flag("isActive", true);
    dto::checkText(json, "approvedAt");
    employee.isOwner = json.flag("isOwner");
    employee.isDeputy = json.flag("isDeputy");
    return employee;
}

RoleOptionDto RoleOptionDto::fromJson(const kit::JsonReader& json) {
    dto::requiredStrictInteger(json, "id");
    return {dto::requiredText(json, "name")};
}

} // namespace vl

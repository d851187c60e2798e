/*
 * Converts answers about verification codes, tenants, password resets and withdrawals into small
 * value types. Members that are not stored still go through the dto check functions, so a wrong
 * kind fails the read. Two of the types are empty: for them, fromJson returning normally is the
 * whole result.
 */
#include "app/api/dto/auth_response_dtos.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

SendVerificationCodeResponseDto SendVerificationCodeResponseDto::fromJson(const kit::JsonReader& json) {
    SendVerificationCodeResponseDto answer;
    // Stays empty when absent, so a caller can tell an unstated lifetime from one of 0 seconds.
    answer.expiresIn = json.optInteger("expiresIn");
    dto::checkText(json, "message");
    return answer;
}

VerifyEmailResponseDto VerifyEmailResponseDto::fromJson(const kit::JsonReader& json) { return {json.flag("verified")}; }

TenantInfoDto TenantInfoDto::fromJson(const kit::JsonReader& json) {
    TenantInfoDto tenant;
    tenant.companyId = dto::requiredText(json, "companyId");
    tenant.companyName = dto::requiredText(json, "companyName");
    for (const auto key : {"logoUrl", "subdomain", "defaultProfileImage"})
        dto::checkText(json, key);
    return tenant;
}

CheckCompanyIdResponseDto CheckCompanyIdResponseDto::fromJson(const kit::JsonReader& json) {
    return {json.flag("available")};
}

ConfirmPasswordResetResponseDto ConfirmPasswordResetResponseDto::fromJson(const kit::JsonReader& json) {
    dto::checkText(json, "message");
    return {};
}

WithdrawResponseDto WithdrawResponseDto::fromJson(const kit::JsonReader& json) {
    for (const auto key : {"companyId", "deletedAt", "withdrawType"})
        dto::checkText(json, key);
    dto::checkInteger(json, "userId");
    return {};
}

// Every value other than company yields "personal", so a new enumerator would need its own branch
// here.
QString expectedType(WithdrawType type) {
    return type == WithdrawType::company ? QStringLiteral("company") : QStringLiteral("personal");
}

} // namespace vl

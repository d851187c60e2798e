#pragma once

#include "kit/json/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

struct SendVerificationCodeResponseDto {
    std::optional<std::int64_t> expiresIn; // seconds until the code expires
    static SendVerificationCodeResponseDto fromJson(const kit::JsonReader& json);
};

struct VerifyEmailResponseDto {
    bool verified = false;
    static VerifyEmailResponseDto fromJson(const kit::JsonReader& json);
};

struct TenantInfoDto {
    QString companyId;
    QString companyName;
    static TenantInfoDto fromJson(const kit::JsonReader& json);
};

struct CheckCompanyIdResponseDto {
    bool available = false;
    static CheckCompanyIdResponseDto fromJson(const kit::JsonReader& json);
};

struct ConfirmPasswordResetResponseDto {
    static ConfirmPasswordResetResponseDto fromJson(const kit::JsonReader& json);
};

struct WithdrawResponseDto {
    static WithdrawResponseDto fromJson(const kit::JsonReader& json);
};

// Which kind of account deletion the member asks for; the service refuses a mismatch with
// "WITHDRAW_TYPE_MISMATCH".
enum class WithdrawType { company, personal };
QString expectedType(WithdrawType type);

} // namespace vl

#pragma once

#include "app/api/dto/signin_response_dto.h"

#include <QString>

#include <optional>

namespace vl {

// The session as every part of the application sees it. Only two shapes occur: signed out (with an
// optional reason after an expiry) and signed in, built from a sign-in answer.
struct AuthState {
    std::optional<UserInfoDto> user;
    std::optional<AccountInfoDto> account;
    std::optional<QString> companyId;
    bool isAuthenticated = false;
    std::optional<QString> reason;
    bool consentRequired = false;
    std::optional<QString> consentReason;

    static AuthState signedOutState(std::optional<QString> reason = std::nullopt);
    static AuthState signedIn(const SigninResponseDto& answer);

    AuthState copyWith(bool consentRequired) const;

    friend bool operator==(const AuthState&, const AuthState&) = default;
};

} // namespace vl

#pragma once

#include "app/api/dto/signin_response_dto.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vl {

// The member's own values that the account screens change in place.
enum class ProfileField { name, phone };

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
    // Changes sent whose outcome is not known yet: `user` holds the value sent, and every screen marks it until
    // the profile is read again.
    QList<ProfileField> unconfirmed;
    // Changes that the profile read again showed not stored: the field and the value typed, offered again where
    // the member typed it until a screen has done so.
    QList<QPair<ProfileField, QString>> notStored;

    bool isUnconfirmed(ProfileField field) const { return unconfirmed.contains(field); }

    static AuthState signedOutState(std::optional<QString> reason = std::nullopt);
    static AuthState signedIn(const SigninResponseDto& answer);

    AuthState copyWith(bool consentRequired) const;

    friend bool operator==(const AuthState&, const AuthState&) = default;
};

} // namespace vl

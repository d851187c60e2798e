#pragma once

#include "app/api/dto/account_info_dto.h"
#include "app/api/dto/user_info_dto.h"

#include <boost/json/value.hpp>

#include <QString>

namespace vl {

// The answer of every successful sign-in (e-mail, automatic, social, sign-up).
struct SigninResponseDto {
    AccountInfoDto account;
    UserInfoDto user;
    QString accessToken;

    // Reads the root member "auth" of a sign-in answer (never under "data"). Throws
    // MissingAuthDataException when "auth", its token, user or account is missing, and JsonDecodeError
    // when one of them has another kind.
    static SigninResponseDto fromSigninBody(const boost::json::value& body);
    // The same, given the "auth" object itself.
    static SigninResponseDto fromAuthObject(const boost::json::object& auth);

    friend bool operator==(const SigninResponseDto&, const SigninResponseDto&) = default;
};

} // namespace vl

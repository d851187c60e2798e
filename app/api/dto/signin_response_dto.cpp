/*
 * Reads a sign-in answer in two steps: the body is searched for its "auth" object, which is then
 * split into token, user and account.
 */
#include "app/api/dto/signin_response_dto.h"

#include "app/api/auth_exceptions.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

namespace vl {

SigninResponseDto SigninResponseDto::fromAuthObject(const boost::json::object& auth) {
    const kit::JsonReader reader(auth, QStringLiteral("auth"));
    const auto token = reader.optText("accessToken");
    const auto user = reader.optReader("user");
    const auto account = reader.optReader("account");
    // All three are tested before any is decoded, so a missing one is reported as missing data
    // even if another is malformed.
    if (!token || !user || !account)
        throw MissingAuthDataException();
    SigninResponseDto answer;
    answer.account = AccountInfoDto::fromJson(*account);
    answer.user = UserInfoDto::fromJson(*user);
    answer.accessToken = *token;
    return answer;
}

SigninResponseDto SigninResponseDto::fromSigninBody(const boost::json::value& body) {
    if (!body.is_object())
        throw MissingAuthDataException();
    const auto& object = body.get_object();
    const auto it = object.find("auth");
    // A null "auth" counts as missing, while a text or number there is a decoding error.
    if (it == object.end() || it->value().is_null())
        throw MissingAuthDataException();
    if (!it->value().is_object())
        throw kit::JsonDecodeError(QStringLiteral("auth"), QStringLiteral("object"), kit::jsonKindName(it->value()));
    return fromAuthObject(it->value().get_object());
}

} // namespace vl

/*
 * Reads the answers to account and profile changes. Four of them are only checked and return an
 * empty value, so success means that the reading did not fail. The password check alone carries a
 * result.
 */
#include "app/api/dto/user_change_response_dtos.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

UpdateUserResponseDto UpdateUserResponseDto::fromJson(const kit::JsonReader& json) {
    dto::requiredInteger(json, "userId");
    dto::checkText(json, "field");
    dto::checkText(json, "value");
    return {};
}

VerifyPasswordResponseDto VerifyPasswordResponseDto::fromJson(const kit::JsonReader& json) {
    // The kind is checked first, because the test below asks only whether the value is false and
    // an absent member leaves verified true.
    dto::checkFlag(json, "verified");
    VerifyPasswordResponseDto answer;
    answer.verified = json.isNotFalse("verified");
    return answer;
}

UpdatePasswordResponseDto UpdatePasswordResponseDto::fromJson(const kit::JsonReader& json) {
    dto::requiredInteger(json, "userId");
    dto::checkText(json, "message");
    return {};
}

UploadProfileImageResponseDto UploadProfileImageResponseDto::fromJson(const kit::JsonReader& json) {
    dto::requiredInteger(json, "userId");
    dto::checkText(json, "profileImage");
    return {};
}

DeleteProfileImageResponseDto DeleteProfileImageResponseDto::fromJson(const kit::JsonReader& json) {
    dto::requiredInteger(json, "userId");
    dto::checkText(json, "message");
    return {};
}

} // namespace vl

#pragma once

#include "kit/json/json_reader.h"

namespace vl {

// Answers of the account changes, read only for their shape: a member of the wrong kind (or a
// missing "userId") fails the call, nothing is kept.
struct UpdateUserResponseDto {
    static UpdateUserResponseDto fromJson(const kit::JsonReader& json);
};

struct VerifyPasswordResponseDto {
    bool verified = true; // only an explicit false refuses
    static VerifyPasswordResponseDto fromJson(const kit::JsonReader& json);
};

struct UpdatePasswordResponseDto {
    static UpdatePasswordResponseDto fromJson(const kit::JsonReader& json);
};

struct UploadProfileImageResponseDto {
    static UploadProfileImageResponseDto fromJson(const kit::JsonReader& json);
};

struct DeleteProfileImageResponseDto {
    static DeleteProfileImageResponseDto fromJson(const kit::JsonReader& json);
};

} // namespace vl

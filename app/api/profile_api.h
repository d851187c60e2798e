#pragma once

#include "app/api/dto/user_change_response_dtos.h"
#include "kit/http/form_data.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The signed-in member's profile image. The caller prepares the file (cropped, encoded, named);
// it travels as the form's one part "image", and a repeat after a token refresh sends it afresh.
class ProfileApi {
public:
    explicit ProfileApi(kit::http::HttpClient* client = nullptr);
    virtual ~ProfileApi() = default;

    virtual QCoro::Task<UploadProfileImageResponseDto> uploadProfileImage(kit::http::MultipartFile file);
    virtual QCoro::Task<UploadProfileImageResponseDto> updateProfileImage(kit::http::MultipartFile file);
    virtual QCoro::Task<DeleteProfileImageResponseDto> deleteProfileImage();

protected:
    kit::http::HttpClient& client();

private:
    QCoro::Task<UploadProfileImageResponseDto> sendImage(QByteArray method, kit::http::MultipartFile file);

    kit::http::HttpClient* client_;
};

std::shared_ptr<ProfileApi> profileApi();
void setProfileApi(std::shared_ptr<ProfileApi> api);

} // namespace vl

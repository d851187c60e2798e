#pragma once

#include "app/api/dto/user_change_response_dtos.h"
#include "app/api/dto/user_list_item_dto.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The company's member directory and the signed-in member's own name, phone, e-mail and password.
// Every call fails with the client's HttpError, or JsonDecodeError when the answer has the wrong shape.
class UserApi {
public:
    // Uses `client` (the process-wide apiClient when none is given) for every request.
    explicit UserApi(kit::http::HttpClient* client = nullptr);
    virtual ~UserApi() = default;

    virtual QCoro::Task<GetUsersResponseDto> getUserList();
    // Success means the password was accepted.
    virtual QCoro::Task<VerifyPasswordResponseDto> verifyPassword(QString password);
    // `code` is the one sent through AuthApi::sendVerificationCode without a purpose.
    virtual QCoro::Task<UpdateUserResponseDto> updateEmail(QString email, QString code);
    virtual QCoro::Task<UpdatePasswordResponseDto> updatePassword(QString email, QString currentPassword,
                                                                  QString newPassword);
    virtual QCoro::Task<UpdateUserResponseDto> updatePhone(QString phone);
    virtual QCoro::Task<UpdateUserResponseDto> updateName(QString name);

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

// The process-wide instance over apiClient, created on first use.
std::shared_ptr<UserApi> userApi();
// Test seam: replaces the process-wide instance (nullptr goes back to the default).
void setUserApi(std::shared_ptr<UserApi> api);

} // namespace vl

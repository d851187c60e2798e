#pragma once

#include "app/api/auth_exceptions.h"
#include "app/api/dto/auth_response_dtos.h"
#include "app/api/dto/signin_response_dto.h"
#include "kit/http/response.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vl::kit::http {
class HttpClient;
class HttpError;
} // namespace vl::kit::http

namespace vl {

// The service's authentication endpoints under "/api/auth/". Every call but logout fails with the
// client's HttpError, or JsonDecodeError when a member has the wrong kind.
class AuthApi {
public:
    explicit AuthApi(kit::http::HttpClient& client) : client_(&client) {}

    kit::http::HttpClient& client() const { return *client_; }

    // The refresh cookie travels through the cookie jar.
    QCoro::Task<SigninResponseDto> autoSignin();
    // Throws EvictConfirmRequired at the session limit when its candidates can be read.
    QCoro::Task<SigninResponseDto> signin(QString email, QString password, bool rememberMe,
                                          std::optional<QString> tenantCompanyId = std::nullopt,
                                          std::optional<QStringList> confirmEvictSessionIds = std::nullopt);
    // Waits for the request's end and never fails.
    QCoro::Task<void> logout();
    QCoro::Task<SendVerificationCodeResponseDto> sendVerificationCode(QString email,
                                                                      std::optional<QString> purpose = std::nullopt);
    QCoro::Task<void> reactivate(QString email, std::optional<QString> password, std::optional<QString> code);
    QCoro::Task<VerifyEmailResponseDto> verifyEmail(QString email, QString code);
    QCoro::Task<TenantInfoDto> getTenantInfo(QString companyId);
    QCoro::Task<CheckCompanyIdResponseDto> checkCompanyId(QString companyId);
    QCoro::Task<void> recordConsent();
    QCoro::Task<ConfirmPasswordResetResponseDto> confirmPasswordReset(QString email, QString code, QString newPassword);
    QCoro::Task<WithdrawResponseDto> withdraw(QString email, std::optional<QString> password, QString code,
                                              WithdrawType type);

private:
    QCoro::Task<kit::http::Response> postJson(QString path, boost::json::object body);

    kit::http::HttpClient* client_;
};

// The process-wide AuthApi over apiClient().
AuthApi& authApi();

// The sessions a 409 "SESSION_LIMIT_CONFIRM" answer would end, in the service's order; none when the
// error is not that answer or a candidate cannot be read.
std::optional<QList<EvictCandidate>> parseEvictConfirm(const kit::http::HttpError& error);

} // namespace vl

#pragma once

#include "app/api/dto/auth_response_dtos.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_state.h"
#include "kit/async/async_value.h"
#include "kit/async/subscription.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class AuthApi;
class SocialAuthApi;

// What the sign-up, consent, password reset and reactivation screens use beyond themselves: the two
// authentication APIs, the session and the web application's address. The application gives the one
// over the session controller; tests give one over a loopback service.
class AuthFlowServices {
public:
    using Value = kit::AsyncValue<AuthState>;
    virtual ~AuthFlowServices() = default;

    virtual AuthApi& authApi() = 0;
    virtual SocialAuthApi& socialApi() = 0;

    virtual Value sessionValue() const = 0;
    [[nodiscard]] virtual kit::Subscription listen(std::function<void(const Value&)> callback) = 0;
    // Completes once the outcome is published; never fails.
    virtual QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm) = 0;
    virtual QCoro::Task<void> openSocialSession(SigninResponseDto answer) = 0;
    virtual QCoro::Task<void> acceptConsent() = 0;
    virtual QCoro::Task<void> logout() = 0;
    virtual QCoro::Task<void> requestResetCode(QString email) = 0;
    virtual QCoro::Task<void> confirmPasswordReset(QString email, QString code, QString newPassword) = 0;

    // The web application's base address, without a trailing slash.
    virtual QString webBaseUrl() const = 0;
};

// The services of authControllerProvider in the container, which must outlive the result.
std::shared_ptr<AuthFlowServices> controllerAuthFlowServices(kit::ProviderContainer& container);

// Opens a page of the web application ("/terms", "/privacy") in the external browser; false when the
// platform did not open it.
QCoro::Task<bool> openWebPage(QString webBaseUrl, QString path);

} // namespace vl

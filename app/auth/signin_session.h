#pragma once

#include "app/api/dto/auth_response_dtos.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_state.h"
#include "kit/async/async_value.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

// What the signed-out screens use of the session: its value, a sign-in, a restore and the workspace
// look-up. The application gives the one over authControllerProvider; tests give a fake.
class SigninSession {
public:
    using Value = kit::AsyncValue<AuthState>;
    virtual ~SigninSession() = default;

    virtual Value value() const = 0;
    // Every later change of the value, until the subscription ends.
    [[nodiscard]] virtual kit::Subscription listen(std::function<void(const Value&)> callback) = 0;
    // Completes once the outcome is published; never fails.
    virtual QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm,
                                     bool rememberMe, std::optional<QString> tenantCompanyId) = 0;
    // Runs the restore again.
    virtual void reload() = 0;
    virtual QCoro::Task<TenantInfoDto> tenantInfo(QString companyId) = 0;
    // The API service's base address (company logos are read from it).
    virtual QString apiBaseUrl() const = 0;
};

// The session of authControllerProvider in the container, which must outlive the result.
std::shared_ptr<SigninSession> controllerSigninSession(kit::ProviderContainer& container);

} // namespace vl

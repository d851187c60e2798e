/*
 * Gives the signed-out screens their session by passing calls on to authControllerProvider in one
 * container, and to the API for the workspace look-up. It keeps no session state of its own: the
 * value is read from the container at each call, and later changes come through the subscription.
 */
#include "app/auth/signin_session.h"

#include "app/api/auth_api.h"
#include "app/config/app_config.h"
#include "kit/state/provider_container.h"

namespace vl {
namespace {

class ControllerSigninSession final : public SigninSession {
public:
    explicit ControllerSigninSession(kit::ProviderContainer& container) : container_(container) {}

    Value value() const override {
        try {
            return container_.read(authControllerProvider);
        } catch (...) {
            // A throwing read becomes an error value, so the caller handles it like any other
            // failed session.
            return Value::error(std::current_exception());
        }
    }
    kit::Subscription listen(std::function<void(const Value&)> callback) override {
        return container_.listen(authControllerProvider,
                                 [callback = std::move(callback)](const Value*, const Value& next) { callback(next); });
    }
    QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm, bool rememberMe,
                             std::optional<QString> tenantCompanyId) override {
        return container_.notifier(authControllerProvider)
            .signin(std::move(email), std::move(password), std::move(onEvictConfirm), rememberMe,
                    std::move(tenantCompanyId));
    }
    void reload() override { container_.invalidate(authControllerProvider); }
    QCoro::Task<TenantInfoDto> tenantInfo(QString companyId) override { return authApi().getTenantInfo(companyId); }
    // The vl:: is needed: without it the name would find this member first and call itself without
    // end.
    QString apiBaseUrl() const override { return vl::apiBaseUrl(); }

private:
    kit::ProviderContainer& container_;
};

} // namespace

std::shared_ptr<SigninSession> controllerSigninSession(kit::ProviderContainer& container) {
    return std::make_shared<ControllerSigninSession>(container);
}

} // namespace vl

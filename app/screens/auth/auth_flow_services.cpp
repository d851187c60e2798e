/*
 * Connects the signed-out screens to the session controller held in a provider container. Session
 * calls look the controller up at the moment of the call and forward to it, the state is read and
 * watched through the same provider, and the two APIs and the web address come from
 * application-wide functions. Opening a web page stands apart and needs only the platform's URL
 * launcher.
 */
#include "app/screens/auth/auth_flow_services.h"

#include "app/api/auth_api.h"
#include "app/api/social_auth_api.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "kit/state/provider_container.h"

#include "velmora/services/url_launcher.h"

#include <QUrl>

namespace vl {
namespace {

class ControllerAuthFlowServices final : public AuthFlowServices {
public:
    explicit ControllerAuthFlowServices(kit::ProviderContainer& container) : container_(container) {}

    AuthApi& authApi() override { return vl::authApi(); }
    SocialAuthApi& socialApi() override { return vl::socialAuthApi(); }

    // A read that throws becomes an error value, so callers handle one kind of result and need no
    // try block of their own.
    Value sessionValue() const override {
        try {
            return container_.read(authControllerProvider);
        } catch (...) {
            return Value::error(std::current_exception());
        }
    }
    kit::Subscription listen(std::function<void(const Value&)> callback) override {
        // The provider reports the previous and the next value; the screens get only the next one.
        return container_.listen(authControllerProvider,
                                 [callback = std::move(callback)](const Value*, const Value& next) { callback(next); });
    }
    QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm) override {
        return controller().signin(std::move(email), std::move(password), std::move(onEvictConfirm), true);
    }
    QCoro::Task<void> openSocialSession(SigninResponseDto answer) override {
        return controller().openSocialSession(std::move(answer));
    }
    QCoro::Task<void> acceptConsent() override { return controller().acceptFirstLoginConsent(); }
    QCoro::Task<void> logout() override { return controller().logout(); }
    QCoro::Task<void> requestResetCode(QString email) override {
        // Awaited here instead of returned, so that whatever the controller's task yields is
        // dropped and the caller sees a plain void task; an exception still reaches the caller.
        auto task = controller().requestVerificationCode(std::move(email));
        co_await std::move(task);
    }
    QCoro::Task<void> confirmPasswordReset(QString email, QString code, QString newPassword) override {
        auto task = controller().confirmPasswordReset(std::move(email), std::move(code), std::move(newPassword));
        co_await std::move(task);
    }
    QString webBaseUrl() const override { return vl::webBaseUrl(); }

private:
    AuthController& controller() { return container_.notifier(authControllerProvider); }

    // Held by reference and not owned.
    kit::ProviderContainer& container_;
};

} // namespace

std::shared_ptr<AuthFlowServices> controllerAuthFlowServices(kit::ProviderContainer& container) {
    return std::make_shared<ControllerAuthFlowServices>(container);
}

// The strings are taken by value because the coroutine may be suspended after the caller's own
// strings are gone.
QCoro::Task<bool> openWebPage(QString webBaseUrl, QString path) {
    // Plain concatenation: the base ends without a slash and the path brings its own, as in
    // "/terms".
    const QUrl url(webBaseUrl + path);
    services::UrlLauncher* launcher = PlatformServices::urlLauncher();
    // Without a launcher or with a malformed address nothing is attempted and the answer is false.
    if (!launcher || !url.isValid())
        co_return false;
    auto task = launcher->launch(url);
    const bool opened = co_await std::move(task);
    co_return opened;
}

} // namespace vl

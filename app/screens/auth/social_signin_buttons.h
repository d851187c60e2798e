#pragma once

#include "app/api/auth_exceptions.h"
#include "app/api/dto/auth_response_dtos.h"
#include "kit/async/life_guard.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace kit::router {
class Router;
} // namespace kit::router

class AppLocalizations;
class SocialAuthApi;

// Opens the session a social sign-in produced (the session controller's openSocialSession).
using OpenSocialSession = std::function<QCoro::Task<void>(SigninResponseDto)>;

// What the social flows need beyond the screen: the API, the session opener and the router.
struct SocialSigninContext {
    SocialAuthApi* api = nullptr;
    OpenSocialSession openSession;
    kit::router::Router* router = nullptr;
};

// The session controller of the container, the process-wide social API and the router.
SocialSigninContext socialSigninContext(kit::ProviderContainer& container, kit::router::Router* router);

// Acts on a social outcome: opens the session, hands a sign-up to the wizard, asks to link an
// existing account, or does nothing when the identity was linked.
QCoro::Task<void> handleSocialResult(QWidget* context, SocialSigninContext social, SocialResult result,
                                     std::optional<QString> tenantCompanyId);

// The Google and Apple buttons under a sign-in form. Where the platform has no native account picker
// (this desktop client) it is an empty box of zero size and never asks for the providers.
class SocialSigninButtons : public QWidget {
    Q_OBJECT
public:
    SocialSigninButtons(std::optional<QString> tenantCompanyId, std::function<bool()> rememberMe,
                        SocialSigninContext social, QWidget* parent = nullptr);
    ~SocialSigninButtons() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool isBusy() const { return busy_; }
    // The line under the buttons in the current language; empty when there is none.
    QString errorText() const;

private:
    enum class Step { Google, Apple };
    void loadProviders();
    void refresh();
    void startStep(Step step);
    QCoro::Task<void> runStep(Step step);
    QCoro::Task<std::optional<SocialResult>> googleStep();
    QCoro::Task<std::optional<SocialResult>> appleStep();

    std::optional<QString> tenantCompanyId_;
    std::function<bool()> rememberMe_;
    SocialSigninContext social_;
    QStringList providers_;
    bool busy_ = false;
    bool loadFailed_ = false;
    std::function<QString(const AppLocalizations&)> errorText_;
    QWidget* retryRow_;
    QLabel* retryLabel_;
    QPushButton* retry_;
    QPushButton* apple_;
    QPushButton* google_;
    QLabel* error_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl

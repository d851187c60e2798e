#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/auth/signin_session.h"
#include "app/screens/auth/social_signin_buttons.h"
#include "kit/async/life_guard.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QStackedLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace kit::router {
class Router;
} // namespace kit::router

class AuthSignupPrompt;
class ProgressRing;
class SigninForm;
class TenantHeader;

// The e-mail and password sign-in bound to one workspace, named by the route's "tenant" parameter.
// It looks the workspace up first; an unknown or missing one sends the member to the general sign-in.
class CompanySigninScreen : public AuthScreen {
    Q_OBJECT
public:
    CompanySigninScreen(kit::ProviderContainer& container, kit::router::Router* router, QWidget* parent = nullptr);
    CompanySigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router, QWidget* parent = nullptr);
    CompanySigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router, SocialSigninContext social,
                        QWidget* parent = nullptr);
    ~CompanySigninScreen() override;

    bool isLoading() const { return loading_; }
    // Set once the look-up succeeded.
    const QString& tenant() const { return tenant_; }
    const QString& companyName() const { return companyName_; }
    // Null while the workspace is looked up.
    SigninForm* form() const { return form_; }
    TenantHeader* header() const { return header_; }

signals:
    // The look-up finished (either way).
    void lookupSettled();

private:
    QCoro::Task<void> lookUp();
    void showReady();
    void leaveForGeneralSignin();

    std::shared_ptr<SigninSession> session_;
    kit::router::Router* router_;
    SocialSigninContext social_;
    bool loading_ = true;
    QString companyName_;
    QString tenant_;
    QStackedLayout* stack_;
    ProgressRing* ring_;
    QWidget* page_ = nullptr;
    TenantHeader* header_ = nullptr;
    SigninForm* form_ = nullptr;
    AuthSignupPrompt* prompt_ = nullptr;
    QPushButton* goGeneral_ = nullptr;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl

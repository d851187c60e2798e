#pragma once

#include "app/auth/signin_session.h"
#include "kit/async/life_guard.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vl {

namespace kit::router {
class Router;
} // namespace kit::router

class AuthRememberRow;
class AuthTextField;
class BusyButton;
class AppLocalizations;
namespace kit::ui {
class Binding;
} // namespace kit::ui

// The e-mail and password form both sign-in screens share: field rules, the failure message with the
// reactivation offer, remember-me and the main button. One submission at a time: while a sign-in runs,
// neither the button nor Enter in a field starts another.
class SigninForm : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> tenantCompanyId;
        // The general sign-in tells why the member was signed out; the workspace one does not.
        bool showLogoutReason = true;
    };

    SigninForm(std::shared_ptr<SigninSession> session, kit::router::Router* router, Options options,
               QWidget* parent = nullptr);
    ~SigninForm() override;

    AuthTextField* emailField() const { return email_; }
    AuthTextField* passwordField() const { return password_; }
    BusyButton* submitButton() const { return submit_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* reactivateButton() const { return reactivate_; }
    AuthRememberRow* rememberRow() const { return remember_; }
    bool rememberMe() const { return rememberMe_; }
    bool isSubmitting() const;

    void submit();
    // Shows the sign-out reason of the current value once (on arrival).
    void showArrivalReason();

private:
    QCoro::Task<void> runSignin(QString email, QString password, bool rememberMe);
    void onSessionValue(const SigninSession::Value& value);
    void setError(std::function<QString(const AppLocalizations&)> text, bool offerReactivation);
    void clearError();
    void refreshBusy();
    void toggleHidden();

    std::shared_ptr<SigninSession> session_;
    kit::router::Router* router_;
    Options options_;
    kit::Subscription subscription_;
    AuthTextField* email_;
    AuthTextField* password_;
    QPushButton* eye_;
    QLabel* error_;
    QPushButton* reactivate_;
    AuthRememberRow* remember_;
    BusyButton* submit_;
    std::function<QString(const AppLocalizations&)> errorSource_;
    kit::ui::Binding* errorBinding_;
    kit::ui::Binding* eyeStyle_;
    bool offerReactivation_ = false;
    bool rememberMe_ = true;
    bool passwordHidden_ = true;
    bool running_ = false;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl

#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/screens/auth/auth_flow_services.h"
#include "kit/async/life_guard.h"

#include <QWidget>

#include <functional>
#include <memory>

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
class AuthTextField;
class BusyButton;

// The reactivation text of a failed reactivation or code request.
QString reactivationErrorText(const AppLocalizations& l10n, const std::exception_ptr& error);

// Brings back an account withdrawn less than 30 days ago, proven by its password (then signs in at
// once) or by a mailed code (then the member signs in on the sign-in screen).
class ReactivateScreen : public AuthScreen {
    Q_OBJECT
public:
    ReactivateScreen(kit::ProviderContainer& container, kit::router::Router* router, QString email,
                     QWidget* parent = nullptr);
    ReactivateScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router, QString email,
                     QWidget* parent = nullptr);
    ~ReactivateScreen() override;

    bool useCode() const { return useCode_; }
    bool codeSent() const { return codeSent_; }
    bool isBusy() const { return busy_; }
    bool isReady() const;
    QString errorText() const;
    AuthTextField* emailField() const { return email_; }
    AuthTextField* passwordField() const { return password_; }
    AuthTextField* codeField() const { return code_; }

    void sendCode();
    void submit();
    void switchWay();

private:
    QCoro::Task<void> runSendCode(QString email);
    QCoro::Task<void> runSubmit(QString email, bool useCode, QString password, QString code);
    void setError(std::function<QString(const AppLocalizations&)> text);
    void refresh();
    void restyle();

    std::shared_ptr<AuthFlowServices> services_;
    kit::router::Router* router_;
    bool useCode_ = false;
    bool codeSent_ = false;
    bool busy_ = false;
    std::function<QString(const AppLocalizations&)> error_;
    QPushButton* back_;
    QLabel* title_;
    QLabel* explanation_;
    AuthTextField* email_;
    QPushButton* sendCode_;
    AuthTextField* code_;
    AuthTextField* password_;
    QPushButton* switch_;
    QLabel* errorLabel_;
    BusyButton* submit_;
    QPushButton* backToSignin_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl

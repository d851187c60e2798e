#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/screens/auth/auth_flow_services.h"
#include "kit/async/life_guard.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace kit::router {
class Router;
} // namespace kit::router

class AuthTextField;
class BusyButton;

// Numbered circles joined by lines: the steps done, the current one and those to come.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    StepIndicator(int current, int count, QWidget* parent = nullptr);

    void setCurrent(int current);
    int current() const { return current_; }
    QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int current_;
    int count_;
    qreal shown_;                  // the step as drawn, moving towards current_
    QVariantAnimation* animation_; // 200 ms between two looks
};

// Resets a forgotten password: a code is mailed to the address, then the code and the new password
// set it. The member signs in afterwards on the sign-in screen.
class ForgotPasswordScreen : public AuthScreen {
    Q_OBJECT
public:
    ForgotPasswordScreen(kit::ProviderContainer& container, kit::router::Router* router, QWidget* parent = nullptr);
    ForgotPasswordScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router,
                         QWidget* parent = nullptr);
    ~ForgotPasswordScreen() override;

    int step() const { return step_; }
    bool isBusy() const { return busy_; }
    AuthTextField* emailField() const { return email_; }
    AuthTextField* codeField() const { return code_; }
    AuthTextField* passwordField() const { return password_; }
    AuthTextField* confirmField() const { return confirm_; }

    void submitEmail();
    void submitReset();
    void reenterEmail();

private:
    QCoro::Task<void> runSendCode(QString email);
    QCoro::Task<void> runReset(QString email, QString code, QString password);
    void refresh();
    void restyle();
    void goToSignin();

    std::shared_ptr<AuthFlowServices> services_;
    kit::router::Router* router_;
    int step_ = 1;
    bool busy_ = false;
    bool passwordHidden_ = true;
    bool confirmHidden_ = true;
    QPushButton* back_;
    QLabel* appTitle_;
    StepIndicator* indicator_;
    QStackedWidget* pages_;
    QLabel* heading1_;
    QLabel* heading2_;
    QLabel* sentMessage_;
    AuthTextField* email_;
    AuthTextField* code_;
    AuthTextField* password_;
    AuthTextField* confirm_;
    QPushButton* passwordEye_;
    QPushButton* confirmEye_;
    BusyButton* send_;
    BusyButton* reset_;
    QPushButton* reenter_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl

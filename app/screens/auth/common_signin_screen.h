#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/auth/signin_session.h"

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace kit::router {
class Router;
} // namespace kit::router

class AuthSignupPrompt;
class BusyButton;
class SigninForm;

// The e-mail and password sign-in that is bound to no workspace; it also tells the member why they
// were signed out.
class CommonSigninScreen : public AuthScreen {
    Q_OBJECT
public:
    CommonSigninScreen(kit::ProviderContainer& container, kit::router::Router* router, QWidget* parent = nullptr);
    CommonSigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router, QWidget* parent = nullptr);

    SigninForm* form() const { return form_; }

private:
    kit::router::Router* router_;
    QLabel* title_;
    QLabel* subtitle_;
    SigninForm* form_;
    AuthSignupPrompt* prompt_;
};

// The signed-out screens' page: the auth background, scrollable content 28 px from the side edges.
QWidget* makeAuthPage(QWidget* screen, QWidget* content);

// The signed-out screens' 56 px bar with a round back button (focus ring, named for tests); the screen fills
// the row after the button.
struct AuthAppBar {
    QWidget* bar;
    QHBoxLayout* row;
    QPushButton* back;
};
AuthAppBar makeAuthAppBar(QWidget* screen, const QString& backName, int rightMargin = 16);

// The signed-out screens' main button: 48 px high, rounded, with the focus ring.
BusyButton* makeAuthSubmitButton(QWidget* parent, const QString& name);

} // namespace vl

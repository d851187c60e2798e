#pragma once

#include "app/screens/me/account_dialog.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

namespace me {
class PasswordField;
} // namespace me

// Changes the member's e-mail in three steps: the current password, the new address (a code is mailed
// to it), the code. Success reloads the session and closes with true.
// Object names: "changeEmailPassword" (field "changeEmailPasswordInput", eye
// "changeEmailPasswordToggle"), "changeEmailNewEmail", "changeEmailCode", "changeEmailReenter", "changeEmailResend",
// and the frame's "changeEmailTitle", "changeEmailError", "changeEmailCancel", "changeEmailSubmit".
class ChangeEmailDialog : public AccountDialog {
    Q_OBJECT
public:
    ChangeEmailDialog(QWidget* context, kit::ProviderContainer& container);
    ~ChangeEmailDialog() override;

    int step() const { return step_; }
    // What the action button does on the current step; resolves when its request has ended.
    QCoro::Task<void> next();
    void reenterEmail();

private:
    QCoro::Task<void> verifyPassword();
    // Sends the code to the address typed; from step 3 it is the resend.
    QCoro::Task<void> sendCode();
    QCoro::Task<void> verifyAndChange();
    void setError(std::function<QString(const AppLocalizations&)> error);
    void refresh();

    kit::ProviderContainer& container_;
    int step_ = 1;
    bool working_ = false;
    std::function<QString(const AppLocalizations&)> error_;
    // Addresses a code went to, or may have gone to, while the dialog is open.
    QStringList codeOut_;
    // The last send's code may be out although it failed: step 3 offers "Resend Code".
    bool codeInDoubt_ = false;
    QLabel* text_;
    me::PasswordField* password_;
    QLineEdit* email_;
    QLineEdit* code_;
    QPushButton* reenter_;
    QPushButton* resend_;
};

// Opens the dialog; true once the address was changed.
QCoro::Task<bool> showChangeEmailDialog(QWidget* context, kit::ProviderContainer& container);

} // namespace vl

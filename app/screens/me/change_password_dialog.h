#pragma once

#include "app/screens/me/account_dialog.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QLabel;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

namespace me {
class PasswordField;
} // namespace me

// The rules a new password must pass, on the texts exactly as typed.
struct PasswordRules {
    static bool canSubmit(const QString& current, const QString& next, const QString& confirm);
    // A rule message only once all three fields hold text; none when every rule holds.
    static std::optional<QString> validationError(const AppLocalizations& l10n, const QString& current,
                                                  const QString& next, const QString& confirm);
};

// Changes the member's password; the rules follow every keystroke and "Change" is enabled only when
// they all hold. Closes with true on success. Object names: "changePasswordCurrent", "changePasswordNew",
// "changePasswordConfirm" (fields "<name>Input", eyes "<name>Toggle"), and the frame's
// "changePasswordTitle", "changePasswordError", "changePasswordCancel", "changePasswordSubmit".
class ChangePasswordDialog : public AccountDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(QWidget* context, kit::ProviderContainer& container);
    ~ChangePasswordDialog() override;

    me::PasswordField* currentField() const { return current_; }
    me::PasswordField* newField() const { return new_; }
    me::PasswordField* confirmField() const { return confirm_; }
    QCoro::Task<void> submit();

private:
    void refresh();

    kit::ProviderContainer& container_;
    bool working_ = false;
    // The passwords of a change whose answer was lost: it may have gone through, so a refusal of the same
    // change again most likely means the new password holds already.
    std::optional<std::pair<QString, QString>> unsureChange_;
    std::function<QString(const AppLocalizations&)> serviceError_;
    me::PasswordField* current_;
    me::PasswordField* new_;
    me::PasswordField* confirm_;
};

QCoro::Task<bool> showChangePasswordDialog(QWidget* context, kit::ProviderContainer& container);

} // namespace vl

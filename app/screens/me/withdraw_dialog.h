#pragma once

#include "app/screens/me/account_dialog.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class ProgressRing;

namespace me {
class PasswordField;
} // namespace me

// The message for a refused account deletion, by the service's error code.
QString withdrawErrorText(const AppLocalizations& l10n, const std::optional<QString>& code);

// Deletes the member's account after the password (none for an account without one) and a code mailed
// for the purpose "withdraw". Whether the member is the owner is taken once, at opening, and tells the
// service which deletion was shown. Success signs out and closes the dialog. Object names: "withdrawNotice",
// "withdrawOwnerHint", "withdrawGoogleOnly", "withdrawPassword" (field "withdrawPasswordInput"),
// "withdrawEmail", "withdrawSendCode", "withdrawCode", "withdrawVerify", "withdrawResend", "withdrawVerified",
// and the frame's "withdrawTitle", "withdrawError", "withdrawCancel", "withdrawSubmit".
class WithdrawDialog : public AccountDialog {
    Q_OBJECT
public:
    WithdrawDialog(QWidget* context, kit::ProviderContainer& container);
    ~WithdrawDialog() override;

    bool isOwnerAtOpen() const { return ownerAtOpen_; }
    bool isNoPasswordAccount() const { return noPassword_; }
    bool isEmailVerified() const { return verified_; }
    // Resolve when their request has ended (tests await them).
    QCoro::Task<void> checkLoginMethods();
    QCoro::Task<void> sendCode();
    QCoro::Task<void> verifyCode();
    QCoro::Task<void> withdraw();

private:
    QString userEmail() const;
    void refresh();

    kit::ProviderContainer& container_;
    bool ownerAtOpen_ = false;
    bool noPassword_ = false;
    bool codeSent_ = false;
    bool verified_ = false;
    bool sending_ = false;
    bool verifying_ = false;
    bool withdrawing_ = false;
    std::optional<QString> verifiedCode_;
    std::function<QString(const AppLocalizations&)> error_;
    QLabel* notice_;
    QLabel* noticeText_;
    QLabel* ownerHint_;
    QLabel* googleOnly_;
    me::PasswordField* password_;
    QLabel* verificationTitle_;
    QLabel* email_;
    QPushButton* send_;
    ProgressRing* sendRing_;
    QWidget* codeRow_;
    QLineEdit* code_;
    BusyButton* verify_;
    QPushButton* resend_;
    QWidget* verifiedRow_;
};

QCoro::Task<void> showWithdrawDialog(QWidget* context, kit::ProviderContainer& container);

} // namespace vl

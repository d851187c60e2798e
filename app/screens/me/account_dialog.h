#pragma once

#include "app/l10n/bind_text.h"
#include "kit/async/life_guard.h"
#include "kit/ui/modal_overlay.h"

#include <QCoro/QCoroTask>
#include <QRgb>
#include <QString>

#include <exception>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vl {

class BusyButton;

namespace me {
class ErrorBox;
} // namespace me

// The frame the account dialogs share: an icon and a title, a body, an error box, and two buttons of
// equal width, outlined "Cancel" and a filled action that shows progress while a request runs.
// Object names: "<name>Title", "<name>Error" (text "<name>ErrorText"), "<name>Cancel", "<name>Submit".
class AccountDialog : public kit::ui::ModalOverlay {
    Q_OBJECT
public:
    QLabel* titleLabel() const { return title_; }
    me::ErrorBox* errorBox() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    BusyButton* submitButton() const { return submit_; }
    // The error box's text, empty when hidden.
    QString errorText() const;

protected:
    // `danger`: the title icon and the action button in the error colour, and the action is not the default.
    AccountDialog(QWidget* context, const QString& name, const char* icon, bool danger);

    QVBoxLayout* body() const { return body_; }
    // The title, told to a reader at once: a step that moves the focus after it is heard under its own name.
    void setTitle(const QString& title);
    // Busy: no dismissal, "Cancel" disabled, the action shows progress. When it ends, the focus settles.
    void setWorking(bool working, bool submitEnabled);
    // After a request: the focus goes to the error when one shows, so a reader hears it; else, when the work
    // left it on the panel, to the first control. A dialog that moves on to a next field puts it there after.
    void settleFocus();
    // Fits the panel to lines that came or went.
    void relayout();
    void showEvent(QShowEvent* event) override;

    kit::LifeGuard guard_;

private:
    // Tells a reader the dialog's name when its title changed (a next step), before the focus moves on.
    void tellTitle();

    QLabel* icon_;
    QLabel* title_;
    QString toldTitle_;
    QVBoxLayout* body_;
    me::ErrorBox* error_;
    QPushButton* cancel_;
    BusyButton* submit_;
};

namespace me {

// The e-mail code step two account dialogs share: a code mailed to `address` for `purpose`, then checked.
// Failures come back as values, logged under `what`, so each dialog only words them.
// A send can fail and the code still be out: the answer was lost after the request went, or the service refuses
// a send this soon after one to the same address (429) while a code went there (`codeOut`) or may have gone.
struct EmailCodeSend {
    enum class Doubt { none, answerLost, sentRecently };
    std::exception_ptr failure; // null once the code is on its way
    Doubt doubt = Doubt::none;  // for a failure: whether the code may be out all the same
};
QCoro::Task<EmailCodeSend> requestEmailCode(QString address, std::optional<QString> purpose, QString what,
                                            bool codeOut = false);
// Whether the service blocks codes for the address after too many wrong ones ("EMAIL_BLOCKED", a 429 that
// says nothing of a code sent).
bool codeBlocked(const std::exception_ptr& failure);
// The failure of a code send or check: the block as the sign-up flow words it, else failureText.
QString codeFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure, const QString& refusal);
// What the member is told of a code that may be out; none when the send simply failed or succeeded.
std::optional<QString> codeDoubtText(const AppLocalizations& l10n, EmailCodeSend::Doubt doubt);
struct EmailCodeCheck {
    bool verified = false;
    std::exception_ptr failure;
};
QCoro::Task<EmailCodeCheck> checkEmailCode(QString address, QString code, QString what);

} // namespace me

} // namespace vl

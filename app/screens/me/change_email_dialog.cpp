/*
 * Walks the member through an e-mail change in one dialog whose visible fields follow step_: the
 * password, then the new address, then the mailed code. The submit button and Enter lead to
 * next(), which runs the coroutine of the current step. Each coroutine sets working_, clears the
 * error, redraws through refresh(), awaits its request and writes the outcome back into step_,
 * error_ or codeInDoubt_. After an await it checks a life token before touching members, since the
 * dialog may have closed meanwhile. The last step sends the change, invalidates the auth provider
 * and finishes with true.
 */
#include "app/screens/me/change_email_dialog.h"
#include "app/api/write_shapes.h"

#include "app/api/auth_api.h"
#include "app/api/error_messages.h"
#include "app/api/user_api.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/me_ui.h"
#include "app/auth/auth_controller.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/plain_label.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

// Builds the fields of all three steps at once and lets refresh() show those of the current one.
// The hidden address field therefore still holds its text when step 3 reads it.
ChangeEmailDialog::ChangeEmailDialog(QWidget* context, kit::ProviderContainer& container)
    : AccountDialog(context, QStringLiteral("changeEmail"), "mail", false), container_(container) {
    text_ = kit::ui::makePlainLabel({}, panel());
    text_->setObjectName(QStringLiteral("changeEmailText"));
    text_->setWordWrap(true);
    text_->setProperty("textRole", "bodyMedium");
    body()->addWidget(text_);
    password_ = new me::PasswordField(
        "changeEmailPassword", [](const AppLocalizations& l) { return l.mePasswordHint(); }, panel());
    body()->addWidget(password_);
    email_ = new QLineEdit(panel());
    email_->setObjectName(QStringLiteral("changeEmailNewEmail"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    bindText(
        email_, [](const AppLocalizations& l) { return l.meNewEmailHint(); },
        [this](const QString& t) {
            email_->setPlaceholderText(t);
            email_->setAccessibleName(t);
        });
    body()->addWidget(email_);
    code_ = new QLineEdit(panel());
    code_->setObjectName(QStringLiteral("changeEmailCode"));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    bindText(
        code_, [](const AppLocalizations& l) { return l.meCodeHint(); },
        [this](const QString& t) {
            code_->setPlaceholderText(t);
            code_->setAccessibleName(t);
        });
    body()->addWidget(code_);
    reenter_ = me::makeButton(
        "changeEmailReenter", "text", [](const AppLocalizations& l) { return l.meReenterEmail(); }, panel());
    body()->addWidget(reenter_, 0, Qt::AlignLeft);
    resend_ = me::makeButton(
        "changeEmailResend", "text", [](const AppLocalizations& l) { return l.meResendCode(); }, panel());
    body()->addWidget(resend_, 0, Qt::AlignLeft);
    // Resend calls sendCode() directly, because next() on step 3 would check the code instead of
    // sending a new one.
    connect(resend_, &QPushButton::clicked, this, [this] {
        if (!working_)
            kit::startDetached("me", sendCode());
    });

    connect(reenter_, &QPushButton::clicked, this, [this] { reenterEmail(); });
    connect(submitButton(), &QPushButton::clicked, this, [this] { kit::startDetached("me", next()); });
    for (QLineEdit* field : {password_->edit(), email_, code_})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!working_)
                kit::startDetached("me", next());
        });
    // Title, text and button label depend on step_ as well as on the language, so they are bound
    // as a whole through refresh() rather than one by one.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

ChangeEmailDialog::~ChangeEmailDialog() = default;

// Derives what the dialog shows from step_, working_, error_ and codeInDoubt_. The other methods
// change those fields first and then call this; a change without the call stays unseen.
void ChangeEmailDialog::refresh() {
    const auto& l = currentLocalizations();
    switch (step_) {
    case 1:
        setTitle(l.meEmailStep1Title());
        text_->setText(l.meEmailStep1Text());
        break;
    case 2:
        setTitle(l.meEmailStep2Title());
        text_->setText(l.meEmailStep2Text());
        break;
    case 3:
        setTitle(l.meEmailStep3Title());
        text_->setText(l.meEmailStep3Text(email_->text().trimmed()));
        break;
    default:
        setTitle(l.meChangeEmail());
        break;
    }
    password_->setVisible(step_ == 1);
    email_->setVisible(step_ == 2);
    code_->setVisible(step_ == 3);
    reenter_->setVisible(step_ == 3);
    reenter_->setEnabled(!working_);
    // After a send that surely worked codeInDoubt_ is false and the button stays hidden on step 3;
    // it appears when the send failed but the code may be out all the same.
    resend_->setVisible(step_ == 3 && codeInDoubt_);
    resend_->setEnabled(!working_);
    submitButton()->setText(step_ == 3 ? l.meChange() : l.meNext());
    submitButton()->setAccessibleName(submitButton()->text());
    // error_ builds its text from the localizations passed in, so a message already on screen
    // follows a change of language.
    errorBox()->setMessage(error_ ? std::optional<QString>(error_(l)) : std::nullopt);
    setWorking(working_, true);
    relayout();
}

// Only stores the message builder; the text appears with the next refresh().
void ChangeEmailDialog::setError(std::function<QString(const AppLocalizations&)> error) { error_ = std::move(error); }

// Goes back to step 2 with the old address still in its field, ready to be corrected. The typed
// code and the doubt belong to the previous send and are dropped, while codeOut_ is kept, so a new
// send to the same address is still passed on as a repeat.
void ChangeEmailDialog::reenterEmail() {
    if (working_)
        return;
    step_ = 2;
    code_->clear();
    error_ = {};
    codeInDoubt_ = false;
    refresh();
    // Comes after refresh(), because the field is hidden until step 2 is drawn.
    email_->setFocus();
}

// Runs one step per call: step_ is tested in a single chain, so a password that moves it to 2 does
// not go on to send a code at once.
QCoro::Task<void> ChangeEmailDialog::next() {
    if (working_)
        co_return;
    if (step_ == 1) {
        auto running = verifyPassword();
        co_await std::move(running);
    } else if (step_ == 2) {
        auto running = sendCode();
        co_await std::move(running);
    } else if (step_ == 3) {
        auto running = verifyAndChange();
        co_await std::move(running);
    }
}

// An empty password ends it with no request and no message. Otherwise there are four outcomes:
// verified goes to step 2, PASSWORD_NOT_SET has its own text, another exception is logged and
// shown, and an answer that is simply not verified reads as an incorrect password.
QCoro::Task<void> ChangeEmailDialog::verifyPassword() {
    const kit::LifeToken alive = guard_.token();
    const QString password = password_->edit()->text().trimmed();
    if (password.isEmpty())
        co_return;
    working_ = true;
    error_ = {};
    refresh();
    std::shared_ptr<UserApi> api = userApi();
    // The exception is kept instead of being handled in the catch block, so the life check below
    // comes first on both paths and the message can be built from it later.
    std::exception_ptr failure;
    bool verified = false;
    try {
        auto request = api->verifyPassword(password);
        const VerifyPasswordResponseDto answer = co_await std::move(request);
        verified = answer.verified;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (verified) {
        step_ = 2;
    } else if (failure && serverErrorCode(failure) == QStringLiteral("PASSWORD_NOT_SET")) {
        setError([](const AppLocalizations& l) { return l.meNoPassword(); });
    } else if (failure) {
        qWarning().noquote() << "[me] password check failure:" << errorMessage(currentLocalizations(), failure);
        setError([failure](const AppLocalizations& l) { return me::failureText(l, failure, l.meIncorrectPassword()); });
    } else {
        setError([](const AppLocalizations& l) { return l.meIncorrectPassword(); });
    }
    working_ = false;
    refresh();
    if (step_ == 2)
        email_->setFocus();
}

// Goes to step 3 on success and also when the failure leaves open whether the code went out. A
// failure without such doubt stays on the current step and shows an error.
QCoro::Task<void> ChangeEmailDialog::sendCode() {
    const kit::LifeToken alive = guard_.token();
    const QString address = email_->text().trimmed();
    if (address.isEmpty())
        co_return;
    working_ = true;
    error_ = {};
    refresh();
    // Kept because step_ is overwritten below: the code field takes the focus after a first send
    // from step 2, not after a resend from step 3.
    const int from = step_;
    // The last argument tells whether a code went, or may have gone, to this address earlier in
    // this dialog.
    auto request = me::requestEmailCode(address, std::nullopt, QStringLiteral("e-mail"), codeOut_.contains(address));
    const me::EmailCodeSend sent = co_await std::move(request);
    const std::exception_ptr failure = sent.failure;
    if (!alive)
        co_return;
    const me::EmailCodeSend::Doubt doubt = sent.doubt;
    if (!failure || doubt != me::EmailCodeSend::Doubt::none) {
        // Lost on its way back, or refused as too soon after one: the code is most likely in the mailbox.
        if (!codeOut_.contains(address))
            codeOut_.append(address);
        step_ = 3;
        codeInDoubt_ = bool(failure);
        if (failure)
            setError([doubt](const AppLocalizations& l) { return me::codeDoubtText(l, doubt).value_or(QString()); });
    } else {
        setError(
            [failure](const AppLocalizations& l) { return me::codeFailureText(l, failure, l.meSendCodeFailed()); });
    }
    working_ = false;
    refresh();
    // Moved on with the code surely out: its field. Otherwise the focus is on what was said.
    if (step_ == 3 && from == 2 && !failure)
        code_->setFocus();
}

// Sends two requests in a row with the same address and code: the check, then the update, which is
// made only when the check verified the code. A failure of either one stays on step 3 with the
// code still in its field.
QCoro::Task<void> ChangeEmailDialog::verifyAndChange() {
    const kit::LifeToken alive = guard_.token();
    const QString code = code_->text().trimmed();
    const QString address = email_->text().trimmed();
    if (code.isEmpty() || address.isEmpty())
        co_return;
    working_ = true;
    error_ = {};
    refresh();
    auto checking = me::checkEmailCode(address, code, QStringLiteral("e-mail"));
    const me::EmailCodeCheck check = co_await std::move(checking);
    if (!alive)
        co_return;
    std::exception_ptr failure = check.failure;
    if (!check.verified) {
        // Not verified without an exception means the service answered and did not accept the
        // code, so there is no failure to describe and the plain text is used.
        setError([failure](const AppLocalizations& l) {
            return failure ? me::codeFailureText(l, failure, l.meEmailCodeFailed()) : l.meEmailCodeFailed();
        });
        working_ = false;
        refresh();
        co_return;
    }
    std::shared_ptr<UserApi> api = userApi();
    try {
        auto request = api->updateEmail(address, code);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        qWarning().noquote() << "[me] e-mail change failure:" << errorMessage(currentLocalizations(), failure);
        setError([failure](const AppLocalizations& l) {
            // Both sides of the comparison below come from the same l, so it works in whatever
            // language the message is drawn.
            const QString message = errorMessage(l, failure);
            // The generic sentence says nothing here; the code is the likely cause.
            return writeFailureText(l, failure, message == l.errorGeneric() ? l.meEmailCodeFailed() : message);
        });
        working_ = false;
        refresh();
        co_return;
    }
    // The auth state was loaded with the old address, so it is invalidated before the dialog
    // closes.
    container_.invalidate(authControllerProvider);
    working_ = false;
    setWorking(false, true);
    finish(true);
}

// A null context gives false without opening anything, and so does a dialog closed without a
// result.
QCoro::Task<bool> showChangeEmailDialog(QWidget* context, kit::ProviderContainer& container) {
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return false;
    auto* dialog = new ChangeEmailDialog(screen, container);
    auto asking = dialog->execFor<bool>();
    const std::optional<bool> result = co_await std::move(asking);
    co_return result.value_or(false);
}

} // namespace vl

/*
 * Changes the password from a single form and checks the rules locally before anything is sent.
 * Typing in a field runs refresh(), which takes the button's state from canSubmit() and the
 * message from validationError(), unless a service error is being held. submit() copies the texts,
 * sends them and either finishes with true or stores the failure as a message builder for
 * refresh(). It also remembers a change whose answer was lost, so that a later refusal of the same
 * change can be explained differently.
 */
#include "app/screens/me/change_password_dialog.h"
#include "app/api/write_shapes.h"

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
#include <QVBoxLayout>

namespace vl {

namespace {
// Compared with QString::size(), which counts UTF-16 units: "abcdefg" with 7 is too short,
// "abcdefgh" with 8 passes.
constexpr int kMinLength = 8;
} // namespace

// The confirmation needs no test for empty: it must equal a new password of at least 8 units.
bool PasswordRules::canSubmit(const QString& current, const QString& next, const QString& confirm) {
    return !current.isEmpty() && next.size() >= kMinLength && next != current && confirm == next;
}

// Reports one broken rule at a time, in the order length, sameness, match. With "abc" as current
// and new password and "x" as confirmation all three are broken, but 3 < 8 is found first and only
// the length message appears.
std::optional<QString> PasswordRules::validationError(const AppLocalizations& l10n, const QString& current,
                                                      const QString& next, const QString& confirm) {
    if (current.isEmpty() || next.isEmpty() || confirm.isEmpty())
        return std::nullopt;
    if (next.size() < kMinLength)
        return l10n.mePasswordTooShort();
    if (next == current)
        return l10n.mePasswordSame();
    if (confirm != next)
        return l10n.mePasswordMismatch();
    return std::nullopt;
}

ChangePasswordDialog::ChangePasswordDialog(QWidget* context, kit::ProviderContainer& container)
    : AccountDialog(context, QStringLiteral("changePassword"), "lock", false), container_(container) {
    auto* rule = kit::ui::makePlainLabel({}, panel());
    rule->setObjectName(QStringLiteral("changePasswordRule"));
    rule->setProperty("textRole", "bodySmall");
    rule->setWordWrap(true);
    bindText(rule, [](const AppLocalizations& l) { return l.mePasswordRule(); });
    body()->addWidget(rule);
    current_ = new me::PasswordField(
        "changePasswordCurrent", [](const AppLocalizations& l) { return l.meCurrentPasswordHint(); }, panel());
    new_ = new me::PasswordField(
        "changePasswordNew", [](const AppLocalizations& l) { return l.meNewPasswordHint(); }, panel());
    confirm_ = new me::PasswordField(
        "changePasswordConfirm", [](const AppLocalizations& l) { return l.meConfirmPasswordHint(); }, panel());
    for (me::PasswordField* field : {current_, new_, confirm_}) {
        body()->addWidget(field);
        connect(field->edit(), &QLineEdit::textChanged, this, [this] { refresh(); });
        // Enter follows the button's enabled state, and submit() tests the rules and working_ once
        // more by itself.
        connect(field->edit(), &QLineEdit::returnPressed, this, [this] {
            if (submitButton()->isEnabled())
                kit::startDetached("me", submit());
        });
    }
    connect(submitButton(), &QPushButton::clicked, this, [this] { kit::startDetached("me", submit()); });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

ChangePasswordDialog::~ChangePasswordDialog() = default;

void ChangePasswordDialog::refresh() {
    const auto& l = currentLocalizations();
    setTitle(l.meChangePassword());
    submitButton()->setText(l.meChange());
    submitButton()->setAccessibleName(l.meChange());
    const QString current = current_->edit()->text();
    const QString next = new_->edit()->text();
    const QString confirm = confirm_->edit()->text();
    // Marked as soon as the confirmation holds text that differs, so also while a correct one is
    // half typed, and while another field is still empty and validationError() says nothing.
    confirm_->setError(!confirm.isEmpty() && confirm != next);
    // A service error stays until the next attempt; typing does not clear it.
    errorBox()->setMessage(serviceError_ ? std::optional<QString>(serviceError_(l))
                                         : PasswordRules::validationError(l, current, next, confirm));
    setWorking(working_, PasswordRules::canSubmit(current, next, confirm));
    relayout();
}

// The texts are copied before the first suspension, so typing during the request changes neither
// what is sent nor the pair remembered for a repeat. They go out as typed, without trimming.
QCoro::Task<void> ChangePasswordDialog::submit() {
    const kit::LifeToken alive = guard_.token();
    const QString current = current_->edit()->text();
    const QString next = new_->edit()->text();
    if (working_ || !PasswordRules::canSubmit(current, next, confirm_->edit()->text()))
        co_return;
    // Stays empty when the provider throws or holds no user; the request is made all the same.
    QString email;
    try {
        const auto value = container_.read(authControllerProvider);
        if (const AuthState* state = value.valueOrNull(); state && state->user)
            email = state->user->email;
    } catch (...) {}
    working_ = true;
    // The old message goes with the new attempt, but unsureChange_ stays, since the outcome is
    // compared with it below.
    serviceError_ = {};
    refresh();
    std::shared_ptr<UserApi> api = userApi();
    std::exception_ptr failure;
    try {
        auto request = api->updatePassword(email, current, next);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    working_ = false;
    if (!failure) {
        setWorking(false, true);
        finish(true);
        co_return;
    }
    qWarning().noquote() << "[me] password change failure:" << errorMessage(currentLocalizations(), failure);
    const std::pair<QString, QString> change{current, next};
    // Must be worked out before unsureChange_ is overwritten. If a change from A to B loses its
    // answer, {A, B} is stored; a second try from A to B that is refused then says the new
    // password may already hold. A try from A to C does not match the pair and gets the ordinary
    // failure text.
    const bool repeatOfUnsure = unsureChange_ == change && me::isRefusal(failure);
    // A failure that leaves no doubt does not clear the earlier pair, so it still explains a later
    // repeat.
    if (mayHaveBeenDone(failure))
        unsureChange_ = change;
    if (serverErrorCode(failure) == QStringLiteral("PASSWORD_NOT_SET"))
        serviceError_ = [](const AppLocalizations& l) { return l.meNoPassword(); };
    else if (repeatOfUnsure)
        serviceError_ = [](const AppLocalizations& l) { return l.mePasswordMayAlreadyHold(); };
    else
        serviceError_ = [failure](const AppLocalizations& l) {
            // Unanswered: it may be changed, and nothing tells which password holds now.
            return writeFailureText(l, failure, me::failureText(l, failure, l.mePasswordChangeFailed()));
        };
    refresh();
}

// Gives false for a null context and for a dialog closed without a result.
QCoro::Task<bool> showChangePasswordDialog(QWidget* context, kit::ProviderContainer& container) {
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return false;
    auto* dialog = new ChangePasswordDialog(screen, container);
    auto asking = dialog->execFor<bool>();
    const std::optional<bool> result = co_await std::move(asking);
    co_return result.value_or(false);
}

} // namespace vl

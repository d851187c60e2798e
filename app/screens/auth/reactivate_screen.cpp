/*
 * Lets a member prove ownership of a closed account with a password or a mailed code and asks the
 * service to reactivate it. Input changes and button presses alter a few flags (useCode_,
 * codeSent_, busy_, error_), and refresh() then redraws every text, visibility and enabled state
 * from them. The requests run as detached coroutines, which check a life token after each wait
 * because the screen may be gone by then. With a password the member is signed in straight after
 * the reactivation; with a code the way ends at the sign-in screen.
 */
#include "app/screens/auth/reactivate_screen.h"
#include "app/api/write_shapes.h"

#include "app/api/auth_api.h"
#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/evict_confirm_dialog.h"
#include "app/auth/signin_failure.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {
constexpr char32_t kReactivateBackIcon = 0xE048;
} // namespace

// Tests run from special to general, and an error that matches none of them, or carries no server
// code, ends at the general failure text.
QString reactivationErrorText(const AppLocalizations& l10n, const std::exception_ptr& error) {
    // Comes before the server codes, so an error accepted here gets the write failure text
    // whatever code it carries.
    if (mayHaveBeenDone(error))
        return writeFailureText(l10n, error);
    QString code = serverErrorCode(error).value_or(QString());
    // Only the part before the first colon is compared: "EMAIL_BLOCKED:60" is cut to
    // "EMAIL_BLOCKED" and matches below. A code without a colon gives -1 and stays whole.
    if (const int colon = code.indexOf(QLatin1Char(':')); colon >= 0)
        code = code.left(colon);
    if (code == QLatin1String("REACTIVATION_PERIOD_EXPIRED"))
        return l10n.reactivatePeriodExpired();
    // The prefix test gathers the whole CODE_ family under one text, so a new code with that
    // prefix needs no change here.
    if (code.startsWith(QLatin1String("CODE_")) || code == QLatin1String("VERIFICATION_NOT_FOUND"))
        return l10n.reactivateCodeWrong();
    if (code == QLatin1String("EMAIL_BLOCKED"))
        return l10n.reactivateCodeBlocked();
    return l10n.reactivateFailed();
}

ReactivateScreen::ReactivateScreen(kit::ProviderContainer& container, kit::router::Router* router, QString email,
                                   QWidget* parent)
    : ReactivateScreen(controllerAuthFlowServices(container), router, std::move(email), parent) {}

// Builds the widgets from top to bottom, then connects them and binds texts and styles. refresh()
// and restyle() use nearly all the widget pointers, which have no initial values, so a new widget
// must be created before the bindings at the end.
ReactivateScreen::ReactivateScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router,
                                   QString email, QWidget* parent)
    : AuthScreen(parent), services_(std::move(services)), router_(router) {
    setObjectName(QStringLiteral("reactivateScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto [bar, barRow, back] = makeAuthAppBar(this, QStringLiteral("reactivate-back"));
    back_ = back;
    barRow->addWidget(back_);
    barRow->addStretch(1);
    outer->addWidget(bar);

    auto* body = new QWidget(this);
    AuthStepPage content(new QWidget, QMargins(24, 8, 24, 24));
    title_ = content.text(8);
    explanation_ = content.text(24);

    AuthTextFieldOptions emailOptions;
    emailOptions.keyboard = AuthKeyboard::Email;
    emailOptions.autofillHints = {QStringLiteral("email")};
    emailOptions.maxLength = 254;
    emailOptions.onChanged = [this](const QString&) {
        // A code was sent to the previous address only.
        codeSent_ = false;
        // With codeSent_ cleared, the button offers a first code again, and in the code way
        // isReady() stays false until runSendCode() succeeds for the new address.
        refresh();
    };
    email_ = content.field(std::move(emailOptions), QStringLiteral("reactivate-email"), 12);
    sendCode_ = content.button(QStringLiteral("reactivate-send-code"), {}, 12);
    styleOutlinedButton(sendCode_);
    AuthTextFieldOptions codeOptions = oneTimeCodeOptions();
    codeOptions.onChanged = [this](const QString&) { refresh(); };
    codeOptions.onSubmitted = [this](const QString&) { submit(); };
    code_ = content.field(std::move(codeOptions), QStringLiteral("reactivate-code"));
    AuthTextFieldOptions passwordOptions;
    passwordOptions.hideText = true;
    passwordOptions.autofillHints = {QStringLiteral("password")};
    passwordOptions.inputAction = AuthInputAction::Done;
    passwordOptions.onChanged = [this](const QString&) { refresh(); };
    passwordOptions.onSubmitted = [this](const QString&) { submit(); };
    password_ = content.field(std::move(passwordOptions), QStringLiteral("reactivate-password"), 8);
    switch_ = content.button(QStringLiteral("reactivate-switch"), Qt::AlignLeft, 4);
    errorLabel_ = content.text(16);
    errorLabel_->setObjectName(QStringLiteral("reactivate-error"));
    submit_ = content.submit(QStringLiteral("reactivate-submit"), 8);
    backToSignin_ = content.button(QStringLiteral("reactivate-back-to-signin"), Qt::AlignHCenter);
    content.finish();
    makeAuthPage(body, content.page());
    outer->addWidget(body, 1);

    email_->setText(email);
    // Goes back to the page below if there is one; when this screen is the first on the stack, it
    // opens the sign-in screen instead. Without a router the press does nothing.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (!router_)
            return;
        if (router_->canPop())
            router_->pop();
        else
            router_->go(QStringLiteral("/auth/signin"));
    });
    connect(sendCode_, &QPushButton::clicked, this, [this] { sendCode(); });
    connect(switch_, &QPushButton::clicked, this, [this] { switchWay(); });
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    connect(backToSignin_, &QPushButton::clicked, this, [this] {
        if (router_)
            router_->go(QStringLiteral("/auth/signin"));
    });
    // refresh() sets all the texts, the error line included, so a change of language needs no
    // other handler.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
    refresh();
}

ReactivateScreen::~ReactivateScreen() = default;

// Decides whether submit() may run and whether its button is enabled. In the code way "a@b" with
// "12345" is refused for its length, and "123456" passes only once a code was sent; in the
// password way one character is enough.
bool ReactivateScreen::isReady() const {
    if (!email_->text().contains(QLatin1Char('@')))
        return false;
    if (useCode_)
        return codeSent_ && code_->text().size() == 6;
    return !password_->text().isEmpty();
}

// error_ holds a function instead of a finished sentence, so each call gives the text in the
// current language.
QString ReactivateScreen::errorText() const { return error_ ? error_(AppLocalizations::of(this)) : QString(); }

void ReactivateScreen::restyle() {
    QFont titleFont = font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
    styleNote(explanation_, authInk2Of(this), 14);
    styleNote(errorLabel_, currentColor(&kit::theme::ColorScheme::error), 13);
    styleTextButton(switch_, authInk2Of(this));
    styleTextButton(backToSignin_, authInk3Of(this));
    // The icon is made in a fixed colour, so it has to be made anew whenever the theme changes.
    back_->setIcon(kit::ui::IconFont::instance().icon(kReactivateBackIcon, authInk1Of(this), 22));
    back_->setIconSize(QSize(22, 22));
    back_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
    styleAuthSubmitButton(submit_, this);
    update();
}

// Derives the whole view from the flags and the fields, so code that changes one of them only has
// to call this afterwards. It changes no flag itself and can be called repeatedly.
void ReactivateScreen::refresh() {
    const auto& l = AppLocalizations::of(this);
    title_->setText(l.reactivateTitle());
    explanation_->setText(l.reactivateExplanation());
    email_->setLabel(l.reactivateEmailLabel());
    code_->setLabel(l.reactivateCodeLabel());
    password_->setLabel(l.reactivatePasswordLabel());
    back_->setAccessibleName(l.reactivateBackToSignin());
    sendCode_->setText(codeSent_ ? l.reactivateResend() : l.reactivateGetCode());
    switch_->setText(useCode_ ? l.reactivateUsePassword() : l.reactivateUseCode());
    submit_->setText(l.reactivateSubmit());
    submit_->setAccessibleName(l.reactivateSubmit());
    backToSignin_->setText(l.reactivateBackToSignin());
    // The fields of the other way are only hidden and keep their text, so switching back and forth
    // loses nothing that was typed.
    sendCode_->setVisible(useCode_);
    code_->setVisible(useCode_);
    password_->setVisible(!useCode_);
    sendCode_->setEnabled(email_->text().contains(QLatin1Char('@')) && !busy_);
    errorLabel_->setText(errorText());
    errorLabel_->setVisible(static_cast<bool>(error_));
    submit_->setBusy(busy_);
    // While a request runs, the enabled state is left to setBusy(); afterwards it follows
    // isReady() again.
    if (!busy_)
        submit_->setEnabled(isReady());
}

void ReactivateScreen::setError(std::function<QString(const AppLocalizations&)> text) {
    error_ = std::move(text);
    refresh();
}

// Clears the error because it belongs to the attempt made the other way. codeSent_ stays, so a
// code already sent can still be used after switching back.
void ReactivateScreen::switchWay() {
    useCode_ = !useCode_;
    error_ = {};
    refresh();
}

void ReactivateScreen::sendCode() {
    // Repeats the condition that enables the button, since this method is public and can be called
    // without a press.
    if (busy_ || !email_->text().contains(QLatin1Char('@')))
        return;
    kit::startDetached("auth", runSendCode(email_->text().trimmed()));
}

void ReactivateScreen::submit() {
    // Every trigger (button, Enter) is ignored while a request runs or before the form is ready.
    if (busy_ || !isReady())
        return;
    // Copies of the fields and of the chosen way go into the coroutine, so typing or switching
    // during the request does not change what is sent.
    kit::startDetached("auth", runSubmit(email_->text().trimmed(), useCode_, password_->text(), code_->text()));
}

// Runs up to its first wait at once, as QCoro tasks do, so busy_ is set before sendCode() returns
// and a second press is refused.
QCoro::Task<void> ReactivateScreen::runSendCode(QString email) {
    const kit::LifeToken alive = guard_.token();
    // An own reference keeps the services alive through the wait even if the screen is destroyed
    // meanwhile.
    const std::shared_ptr<AuthFlowServices> services = services_;
    busy_ = true;
    error_ = {};
    refresh();
    std::exception_ptr failure;
    try {
        const QString purpose = QStringLiteral("reactivate");
        auto task = services->authApi().sendVerificationCode(email, purpose);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must stand before any use of a member: after the wait the screen may have been deleted, and
    // only locals may be touched then.
    if (!alive)
        co_return;
    busy_ = false;
    // The exception itself is kept, so refresh() can word it again in another language. codeSent_
    // is not touched on failure: when a resend fails, an earlier code can still be entered.
    if (failure)
        error_ = [failure](const AppLocalizations& l) { return reactivationErrorText(l, failure); };
    else if (email_->text().trimmed() == email)
        codeSent_ = true;
    refresh();
}

// Reactivates first and signs in second, as the sign-in needs an active account. Exceptions from
// either step end in the catch block, and the screen then stays open with the error line.
QCoro::Task<void> ReactivateScreen::runSubmit(QString email, bool useCode, QString password, QString code) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    kit::router::Router* router = router_;
    busy_ = true;
    error_ = {};
    refresh();
    std::exception_ptr failure;
    try {
        // Exactly one proof is sent: in the code way the password is nullopt even if its hidden
        // field still holds text, and the reverse holds for the code.
        const std::optional<QString> sentPassword = useCode ? std::nullopt : std::optional<QString>(password);
        const std::optional<QString> sentCode = useCode ? std::optional<QString>(code) : std::nullopt;
        auto task = services->authApi().reactivate(email, sentPassword, sentCode);
        co_await std::move(task);
        if (!alive)
            co_return;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {AppLocalizations::of(this).reactivateSuccess(), 4000});
        // In the code way there is no password to sign in with, so this part is skipped and the
        // member goes on to the sign-in screen.
        if (!useCode) {
            // The window can close while the sign-in runs; the QPointer then turns null instead of
            // dangling.
            QPointer<QWidget> screen(window());
            EvictConfirmCallback confirm = [screen](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
                return showEvictConfirmDialog(screen.data(), std::move(candidates));
            };
            auto signin = services->signin(email, password, confirm);
            co_await std::move(signin);
            if (!alive)
                co_return;
            // The result of the sign-in is read from the session value. A loading, failed or empty
            // value gives a null state and leads to the sign-in screen below.
            const AuthFlowServices::Value value = services->sessionValue();
            const AuthState* state = value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
            if (state && state->isAuthenticated) {
                // Cleared before leaving, because without a router the screen stays and must
                // accept input again.
                busy_ = false;
                refresh();
                if (router)
                    router->go(QStringLiteral("/home"));
                co_return;
            }
            if (value.hasError()) {
                // The screen leaves for the sign-in screen below, so the reason goes with the snack bar, which
                // outlives it; an error line here would never be seen.
                const auto& l = AppLocalizations::of(this);
                kit::ui::showSnackBar(
                    QPointer<QWidget>(this),
                    {l.reactivateSuccess() + QLatin1Char('\n') + signinFailure(l, value.error()).message, 6000});
            }
        }
        busy_ = false;
        refresh();
        if (router)
            router->go(QStringLiteral("/auth/signin"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // The fields keep their text, so the member can correct one and submit again.
    busy_ = false;
    error_ = [failure](const AppLocalizations& l) { return reactivationErrorText(l, failure); };
    refresh();
}

} // namespace vl

/*
 * Shows the e-mail and password form and runs sign-ins through a shared session. submit()
 * validates the fields and starts runSignin(), which only starts the request and tracks that it
 * runs; the outcome comes back through the session listener, onSessionValue(), which opens the
 * home page or sets the error line. The error is stored as a function from language to text
 * together with a flag for the reactivation button, and a text binding draws both. That binding
 * has to be refreshed after each change of the two.
 */
#include "app/screens/auth/signin_form.h"

#include "app/screens/auth/auth_routes.h"
#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_remember_row.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/evict_confirm_dialog.h"
#include "app/auth/signin_failure.h"
#include "app/widgets/busy_button.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {
constexpr char32_t kSigninEyeHidden = 0xE0BB;
constexpr char32_t kSigninEyeShown = 0xE0BA;
} // namespace

// Creates the widgets first, then the bindings that fill them, and subscribes to the session last.
// The validators and handlers capture this and read the members only when they are called.
SigninForm::SigninForm(std::shared_ptr<SigninSession> session, kit::router::Router* router, Options options,
                       QWidget* parent)
    : QWidget(parent), session_(std::move(session)), router_(router), options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    AuthTextFieldOptions emailOptions;
    emailOptions.keyboard = AuthKeyboard::Email;
    emailOptions.autofillHints = {QStringLiteral("email")};
    emailOptions.inputAction = AuthInputAction::Next;
    emailOptions.maxLength = 254;
    // Returns the message for a bad address, or nullopt for an acceptable one: "  " counts as
    // missing, "bob" as invalid, and "a@b" passes. The text is looked up at validation time, so it
    // is in the language then in use.
    emailOptions.validator = [this](const QString& text) -> std::optional<QString> {
        const auto& l10n = AppLocalizations::of(this);
        if (text.trimmed().isEmpty())
            return l10n.signinEmailMissing();
        if (!text.contains(QLatin1Char('@')))
            return l10n.signinEmailInvalid();
        return std::nullopt;
    };
    email_ = new AuthTextField(std::move(emailOptions), this);
    email_->setObjectName(QStringLiteral("signin-email"));
    column->addWidget(email_);
    column->addSpacing(16);

    // Created ahead of the password field because it is handed over in that field's options as the
    // suffix.
    eye_ = new QPushButton;
    eye_->setObjectName(QStringLiteral("signin-password-visibility"));
    eye_->setFlat(true);
    eye_->setFocusPolicy(Qt::StrongFocus);
    kit::ui::drawFocusRing(eye_, 16);
    eye_->setCursor(Qt::PointingHandCursor);
    eye_->setFixedSize(32, 32);
    AuthTextFieldOptions passwordOptions;
    passwordOptions.hideText = true;
    passwordOptions.autofillHints = {QStringLiteral("password")};
    passwordOptions.inputAction = AuthInputAction::Done;
    passwordOptions.maxLength = 255;
    passwordOptions.suffix = eye_;
    passwordOptions.validator = [this](const QString& text) -> std::optional<QString> {
        // Not trimmed, unlike the e-mail address: spaces can be part of a password, so a single
        // space passes here and is sent as typed.
        if (text.isEmpty())
            return AppLocalizations::of(this).signinPasswordMissing();
        return std::nullopt;
    };
    passwordOptions.onSubmitted = [this](const QString&) { submit(); };
    password_ = new AuthTextField(std::move(passwordOptions), this);
    password_->setObjectName(QStringLiteral("signin-password"));
    column->addWidget(password_);
    connect(eye_, &QPushButton::clicked, this, [this] { toggleHidden(); });

    column->addSpacing(12);
    // Failure texts may quote the service; never read as markup.
    error_ = kit::ui::makePlainLabel({}, this);
    error_->setObjectName(QStringLiteral("signin-error"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    reactivate_ = new QPushButton(this);
    reactivate_->setObjectName(QStringLiteral("signin-reactivate"));
    reactivate_->setFlat(true);
    reactivate_->setCursor(Qt::PointingHandCursor);
    kit::ui::drawFocusRing(reactivate_);
    reactivate_->hide();
    column->addWidget(reactivate_, 0, Qt::AlignLeft);
    connect(reactivate_, &QPushButton::clicked, this, [this] {
        if (!router_)
            return;
        // Takes the typed address along, so that it need not be entered again. It may be empty or
        // incomplete, since no validation runs here.
        kit::startDetached("auth", reactivateRoute.push(*router_, email_->text().trimmed()));
    });

    column->addSpacing(8);
    // The row reports its changes through the callback, and submit() reads rememberMe_ at the
    // moment of sending.
    remember_ = new AuthRememberRow(
        router_, rememberMe_, [this](bool on) { rememberMe_ = on; }, this);
    column->addWidget(remember_);
    column->addSpacing(20);

    submit_ = makeAuthSubmitButton(this, QStringLiteral("signin-submit"));
    column->addWidget(submit_);
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });

    bindText(
        email_, [](const AppLocalizations& l) { return l.signinEmailLabel(); },
        [this](const QString& text) { email_->setLabel(text); });
    bindText(
        password_, [](const AppLocalizations& l) { return l.signinPasswordLabel(); },
        [this](const QString& text) { password_->setLabel(text); });
    bindText(submit_, [](const AppLocalizations& l) { return l.signinTitle(); });
    bindText(reactivate_, [](const AppLocalizations& l) { return l.signinReactivate(); });
    // The binding is kept in a member because it has two triggers: a change of language, and
    // setError() or clearError(), which refresh it by hand.
    errorBinding_ = bindTexts(error_, [this](const AppLocalizations& l10n) {
        // No source means no error: the empty text then also wipes the accessible descriptions set
        // for an earlier failure.
        const QString error = errorSource_ ? errorSource_(l10n) : QString();
        error_->setText(error);
        error_->setVisible(static_cast<bool>(errorSource_));
        // A reader hears the sentence (why the session ended, why the sign-in failed) where the focus is: the
        // e-mail field the screen opens in, the password field left with Return, or the button that was pressed.
        for (QWidget* control : {static_cast<QWidget*>(email_->input()), static_cast<QWidget*>(password_->input()),
                                 static_cast<QWidget*>(submit_)})
            control->setAccessibleDescription(error);
        // Needs both an error and the flag, so the button cannot stay behind once the error is
        // cleared.
        reactivate_->setVisible(errorSource_ && offerReactivation_);
    });
    // Kept so that toggleHidden() can run it again: icon, tooltip and accessible name depend on
    // passwordHidden_ as well as on the theme. The name tells what a press will do, so a hidden
    // password gives the "show" text.
    eyeStyle_ = bindStyle(eye_, [this](const kit::theme::ThemeData&) {
        eye_->setIcon(kit::ui::IconFont::instance().icon(passwordHidden_ ? kSigninEyeHidden : kSigninEyeShown,
                                                         authInk3Of(this), 18));
        eye_->setIconSize(QSize(18, 18));
        eye_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
        const auto& l10n = AppLocalizations::of(this);
        const QString name = passwordHidden_ ? l10n.signinShowPassword() : l10n.signinHidePassword();
        eye_->setToolTip(name);
        eye_->setAccessibleName(name);
    });
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        QFont errorFont = font();
        errorFont.setPixelSize(13);
        errorFont.setWeight(QFont::Medium);
        error_->setFont(errorFont);
        error_->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(authCss(QColor::fromRgba(theme.colors.error))));
        reactivate_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                                  "padding: 6px 0px; font-weight: 600; outline: none; }")
                                       .arg(authCss(authInk1Of(this))));
        styleAuthSubmitButton(submit_, this);
    });
    // Comes after the bindings because onSessionValue() uses submit_ and errorBinding_, which must
    // exist before a value arrives.
    subscription_ = session_->listen([this](const SigninSession::Value& value) { onSessionValue(value); });
    // Covers a session that is already loading when the form is built, for which no new value may
    // arrive soon.
    refreshBusy();
}

SigninForm::~SigninForm() = default;

// running_ covers the form's own request until its coroutine resumes; the session's loading state
// also covers a sign-in that something else started on the same session.
bool SigninForm::isSubmitting() const { return running_ || session_->value().isLoading(); }

void SigninForm::submit() {
    // A sign-in that is still running is never sent again, whether from the button or from Enter.
    if (isSubmitting())
        return;
    // Both results are taken before either is tested. Joined in one && expression, a bad address
    // would keep the password validator from running.
    const bool emailValid = email_->validate();
    const bool passwordValid = password_->validate();
    if (!emailValid || !passwordValid)
        return;
    // Removes the last failure before the new attempt, so an old message does not stand beside a
    // running sign-in.
    clearError();
    kit::startDetached("auth", runSignin(email_->text().trimmed(), password_->text(), rememberMe_));
}

// Takes its arguments by value, since the fields may be edited or destroyed while it waits. It
// does not read the outcome: success and failure are handled in onSessionValue().
QCoro::Task<void> SigninForm::runSignin(QString email, QString password, bool rememberMe) {
    const kit::LifeToken alive = guard_.token();
    // Holds the session for the length of the call, even if the form and its own reference go away
    // first.
    const std::shared_ptr<SigninSession> session = session_;
    running_ = true;
    refreshBusy();
    // The dialog may be asked for long after this point; a QPointer gives null if the window has
    // closed by then.
    QPointer<QWidget> screen(window());
    EvictConfirmCallback confirm = [screen](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
        return showEvictConfirmDialog(screen.data(), std::move(candidates));
    };
    const std::optional<QString> tenant = options_.tenantCompanyId;
    co_await session->signin(email, password, confirm, rememberMe, tenant);
    // The listener may already have opened the home page and the form may be gone, so no member is
    // touched before this check.
    if (!alive)
        co_return;
    running_ = false;
    refreshBusy();
}

// Handles the states in a fixed order: loading, failure, no state, signed in, and last signed out
// with a possible reason. The busy look is updated first because every kind of value can change
// it.
void SigninForm::onSessionValue(const SigninSession::Value& value) {
    refreshBusy();
    if (value.isLoading())
        return;
    if (value.hasError()) {
        const std::exception_ptr failure = value.error();
        // The message is worded again at each refresh of the binding, while the reactivation flag
        // is taken once, here. The lambda holds the exception, so it does not depend on the value
        // that was passed in.
        setError([failure](const AppLocalizations& l10n) { return signinFailure(l10n, failure).message; },
                 signinFailure(AppLocalizations::of(this), failure).offerReactivation);
        return;
    }
    const AuthState* state = value.valueOrNull();
    if (!state)
        return;
    if (state->isAuthenticated) {
        if (router_)
            router_->go(QStringLiteral("/home"));
        return;
    }
    if (!options_.showLogoutReason)
        return;
    // Copied because the lambda below outlives this call and must not refer to the state.
    const std::optional<QString> reason = state->reason;
    // A reason that has no message leaves the error line as it is, so an earlier error is not
    // replaced by an empty one.
    if (logoutReasonMessage(AppLocalizations::of(this), reason))
        setError(
            [reason](const AppLocalizations& l10n) { return logoutReasonMessage(l10n, reason).value_or(QString()); },
            false);
}

// Reads the value the session holds now instead of waiting for a change, for a logout that
// happened before the form subscribed. Unlike onSessionValue() it neither navigates nor shows a
// sign-in failure.
void SigninForm::showArrivalReason() {
    if (!options_.showLogoutReason)
        return;
    // Kept in a local so that it lives as long as the state pointer taken from it.
    const SigninSession::Value value = session_->value();
    const AuthState* state = value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
    if (!state)
        return;
    const std::optional<QString> reason = state->reason;
    if (logoutReasonMessage(AppLocalizations::of(this), reason))
        setError(
            [reason](const AppLocalizations& l10n) { return logoutReasonMessage(l10n, reason).value_or(QString()); },
            false);
}

// Both members are set before the refresh, because the binding reads them together.
void SigninForm::setError(std::function<QString(const AppLocalizations&)> text, bool offerReactivation) {
    errorSource_ = std::move(text);
    offerReactivation_ = offerReactivation;
    errorBinding_->refresh();
}

void SigninForm::clearError() {
    errorSource_ = {};
    offerReactivation_ = false;
    errorBinding_->refresh();
}

void SigninForm::refreshBusy() { submit_->setBusy(isSubmitting()); }

void SigninForm::toggleHidden() {
    passwordHidden_ = !passwordHidden_;
    password_->setHideText(passwordHidden_);
    // Comes after the flag has changed, since the style callback picks the icon and name from it.
    eyeStyle_->refresh();
}

} // namespace vl

/*
 * Shows the social sign-in buttons and carries a sign-in from the press to its outcome. The widget
 * asks which providers exist and shows itself according to the reply. A press goes through
 * startStep() to runStep(), which has googleStep() or appleStep() fetch a nonce, let the member
 * pick an account and send the credential to the service. handleSocialResult() then opens a
 * session, pushes the sign-up or shows the link dialog. busy_ blocks a second press while this
 * runs, and life tokens guard the members after waits.
 */
#include "app/screens/auth/social_signin_buttons.h"

#include "app/screens/auth/auth_routes.h"
#include "app/api/error_messages.h"
#include "app/api/social_auth_api.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/evict_confirm_dialog.h"
#include "app/screens/auth/social_link_dialog.h"
#include "app/auth/social_sign_in.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <any>

namespace vl {

namespace {

// The QPointer turns null if the screen is deleted before the question comes up, where a plain
// pointer would dangle. The lambda only passes on a task and is no coroutine, so it need not
// outlive the wait.
SocialEvictConfirm evictConfirmOver(QWidget* context) {
    QPointer<QWidget> screen(context);
    return [screen](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
        return showEvictConfirmDialog(screen.data(), std::move(candidates));
    };
}

} // namespace

// Bundles what the social flows need from the app. The context and its copies hold plain pointers
// to the API, the container and the router, so these must outlive them.
SocialSigninContext socialSigninContext(kit::ProviderContainer& container, kit::router::Router* router) {
    SocialSigninContext social;
    social.api = &socialAuthApi();
    kit::ProviderContainer* owner = &container;
    social.openSession = [owner](SigninResponseDto answer) -> QCoro::Task<void> {
        return owner->notifier(authControllerProvider).openSocialSession(std::move(answer));
    };
    social.router = router;
    return social;
}

// Acts on one outcome. The context, result and company ID come by value, so they live in the
// coroutine frame even if the buttons that started it are gone.
QCoro::Task<void> handleSocialResult(QWidget* context, SocialSigninContext social, SocialResult result,
                                     std::optional<QString> tenantCompanyId) {
    if (auto* session = std::get_if<SocialSession>(&result)) {
        // The route table leaves the sign-in screen once the session is signed in.
        if (social.openSession) {
            const SigninResponseDto answer = session->session;
            co_await social.openSession(answer);
        }
        co_return;
    }
    if (auto* signup = std::get_if<SocialSignupRequired>(&result)) {
        if (!social.router)
            co_return;
        SocialSignupArgs args{signup->signupTicket, signup->name, signup->email, signup->emailVerified,
                              tenantCompanyId};
        // Not awaited: the caller goes on once the push is started, so runStep() can free the
        // buttons. The link dialog below is awaited instead, which keeps them busy until it
        // closes.
        kit::startDetached("auth", signupRoute.push(*social.router, SignupExtra(std::move(args))));
        co_return;
    }
    if (auto* link = std::get_if<SocialLinkRequired>(&result)) {
        const SocialLinkRequired outcome = *link;
        co_await showSocialLinkDialog(context, outcome, social);
        co_return;
    }
    // Linked: nothing more to do.
}

SocialSigninButtons::SocialSigninButtons(std::optional<QString> tenantCompanyId, std::function<bool()> rememberMe,
                                         SocialSigninContext social, QWidget* parent)
    : QWidget(parent),
      tenantCompanyId_(std::move(tenantCompanyId)),
      rememberMe_(std::move(rememberMe)),
      social_(std::move(social)) {
    setObjectName(QStringLiteral("socialSigninButtons"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    retryRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(retryRow_);
    row->setContentsMargins(0, 0, 0, 0);
    retryLabel_ = kit::ui::makePlainLabel({}, retryRow_);
    retryLabel_->setWordWrap(true);
    row->addWidget(retryLabel_, 1);
    retry_ = new QPushButton(retryRow_);
    retry_->setObjectName(QStringLiteral("social-providers-retry"));
    retry_->setFlat(true);
    retry_->setProperty("variant", "text");
    row->addWidget(retry_);
    column->addWidget(retryRow_);
    connect(retry_, &QPushButton::clicked, this, [this] { loadProviders(); });

    apple_ = new QPushButton(this);
    apple_->setObjectName(QStringLiteral("apple-signin-button"));
    apple_->setFixedHeight(48);
    column->addWidget(apple_);
    column->addSpacing(8);
    connect(apple_, &QPushButton::clicked, this, [this] { startStep(Step::Apple); });

    google_ = new QPushButton(this);
    google_->setObjectName(QStringLiteral("google-signin-button"));
    google_->setFixedHeight(48);
    column->addWidget(google_);
    connect(google_, &QPushButton::clicked, this, [this] { startStep(Step::Google); });

    column->addSpacing(6);
    // Failure texts may quote the service: plain text.
    error_ = kit::ui::makePlainLabel({}, this);
    error_->setObjectName(QStringLiteral("social-signin-error"));
    error_->setWordWrap(true);
    column->addWidget(error_);

    bindText(retryLabel_, [](const AppLocalizations& l) { return l.socialProvidersLoadFailed(); });
    bindText(retry_, [](const AppLocalizations& l) { return l.socialProvidersRetry(); });
    bindText(apple_, [](const AppLocalizations& l) { return l.socialContinueWithApple(); });
    bindText(google_, [](const AppLocalizations& l) { return QStringLiteral("G  ") + l.socialContinueWithGoogle(); });
    bindText(error_, [this](const AppLocalizations& l) { return errorText_ ? errorText_(l) : QString(); });
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        const bool dark = theme.isDark();
        QFont small = font();
        small.setPixelSize(12);
        retryLabel_->setFont(small);
        error_->setFont(small);
        error_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                  .arg(QColor::fromRgba(theme.colors.error).name(QColor::HexArgb)));
        apple_->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                           "font-weight: 600; }")
                .arg(dark ? QStringLiteral("#ffffff") : QStringLiteral("#000000"),
                     dark ? QStringLiteral("#000000") : QStringLiteral("#ffffff")));
        // Qt does not restyle a widget when a dynamic property changes; unpolish and polish make
        // the style sheet rules for the variant apply.
        google_->setProperty("variant", "outlined");
        google_->style()->unpolish(google_);
        google_->style()->polish(google_);
    });
    loadProviders();
    // Sets the first state itself, since loadProviders() returns early where native sign-in is
    // unavailable. Otherwise the buttons stay hidden as long as providers_ does not list google.
    refresh();
}

SocialSigninButtons::~SocialSigninButtons() = default;

// The condition groups as (available or loadFailed_) before the choice. With all rows hidden the
// layout would still ask for its fixed gaps, 8 + 6 = 14 pixels, so the size is forced to 0 when
// neither holds.
QSize SocialSigninButtons::sizeHint() const {
    return isNativeSocialSigninAvailable() || loadFailed_ ? QWidget::sizeHint() : QSize(0, 0);
}

QSize SocialSigninButtons::minimumSizeHint() const {
    return isNativeSocialSigninAvailable() || loadFailed_ ? QWidget::minimumSizeHint() : QSize(0, 0);
}

QString SocialSigninButtons::errorText() const {
    return errorText_ ? errorText_(AppLocalizations::of(this)) : QString();
}

// Also the retry action. A failed load keeps the old providers_ but sets loadFailed_, which hides
// the buttons and shows the retry row; the next success clears it.
void SocialSigninButtons::loadProviders() {
    if (!isNativeSocialSigninAvailable() || !social_.api)
        return;
    // self is a plain pointer, so after the wait it may be used only once the token has been
    // checked; both the success and the failure path do so.
    auto run = [](SocialSigninButtons* self, SocialAuthApi* api, kit::LifeToken alive) -> QCoro::Task<void> {
        const QString client = QStringLiteral("android");
        try {
            const QStringList providers = co_await api->providers(client);
            if (!alive)
                co_return;
            self->providers_ = providers;
            self->loadFailed_ = false;
        } catch (const std::exception& error) {
            if (!alive)
                co_return;
            qWarning("[auth] social providers load failure: %s", error.what());
            self->loadFailed_ = true;
        }
        self->refresh();
    };
    kit::startDetached("auth", run(this, social_.api, guard_.token()));
}

// Redraws from loadFailed_, providers_, busy_ and errorText_. With native sign-in available,
// google in the list and no failure, the Google button appears; after a failed load only the retry
// row does, even if the list still names google. The Apple button also needs its own native
// support.
void SocialSigninButtons::refresh() {
    const bool available = isNativeSocialSigninAvailable();
    const bool hasGoogle = providers_.contains(QStringLiteral("google"));
    const bool showButtons = !loadFailed_ && available && hasGoogle;
    retryRow_->setVisible(loadFailed_);
    apple_->setVisible(showButtons && isNativeAppleSigninAvailable());
    google_->setVisible(showButtons);
    apple_->setEnabled(!busy_);
    google_->setEnabled(!busy_);
    error_->setVisible(showButtons && errorText_);
    error_->setText(errorText());
    if (!available && !loadFailed_) {
        setFixedSize(0, 0);
    } else {
        // Undoes setFixedSize(0, 0), which sets both limits and would otherwise keep the widget at
        // nothing once it has something to show.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // The size hints depend on loadFailed_, so the parent layout must be told to ask again.
    updateGeometry();
}

void SocialSigninButtons::startStep(Step step) {
    if (busy_)
        return;
    kit::startDetached("auth", runStep(step));
}

// Runs one press from start to end. busy_ is set before the first wait, so a second press returns
// early in startStep(). The old error is cleared here and not at the end, which lets a message set
// by googleStep() stay visible.
QCoro::Task<void> SocialSigninButtons::runStep(Step step) {
    const kit::LifeToken alive = guard_.token();
    busy_ = true;
    errorText_ = {};
    refresh();
    try {
        const std::optional<SocialResult> result = step == Step::Google ? co_await googleStep() : co_await appleStep();
        if (result && alive) {
            const SocialResult outcome = *result;
            const std::optional<QString> tenant = tenantCompanyId_;
            const SocialSigninContext social = social_;
            co_await handleSocialResult(window(), social, outcome, tenant);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!alive)
            co_return;
        // No server code becomes an empty string, which fails the prefix test. A code only has to
        // begin with the prefix, so one with a suffix also leads to reactivation.
        const QString code = serverErrorCode(failure).value_or(QString());
        if (code.startsWith(QLatin1String("ACCOUNT_DEACTIVATED"))) {
            if (social_.router) {
                const QString location = QStringLiteral("/auth/reactivate");
                // C++ allows no co_await inside a handler, so the push is started detached.
                kit::startDetached("auth", social_.router->push(location));
            }
        } else {
            // The captured exception_ptr keeps the exception alive after the handler ends, so the
            // text can be made again for other localizations.
            errorText_ = [failure](const AppLocalizations& l10n) { return socialErrorText(l10n, failure); };
        }
    }
    if (!alive)
        co_return;
    busy_ = false;
    refresh();
}

QCoro::Task<std::optional<SocialResult>> SocialSigninButtons::googleStep() {
    const kit::LifeToken alive = guard_.token();
    SocialAuthApi* api = social_.api;
    const QString provider = QStringLiteral("google");
    const QString nonce = co_await api->nonce(provider);
    const std::optional<QString> idToken = co_await GoogleSigninService::instance().pickIdToken();
    if (!idToken) {
        if (alive) {
            errorText_ = [](const AppLocalizations& l10n) { return l10n.socialSigninCancelled(); };
            refresh();
        }
        co_return std::nullopt;
    }
    if (!alive)
        co_return std::nullopt; // the buttons went away while the account was picked
    // Read after the picker closed, so the choice at that moment counts; without a callback it is
    // true.
    const bool remember = rememberMe_ ? rememberMe_() : true;
    const std::optional<QString> tenant = tenantCompanyId_;
    const QString token = *idToken;
    // The outer lambda hands copies to the inner coroutine, whose frame then owns them. Its
    // captures stay intact, so another call would send the same token and nonce.
    SocialStep socialStep = [api, token, nonce, remember, tenant]() -> QCoro::Task<std::optional<SocialResult>> {
        return [](SocialAuthApi* api, QString token, QString nonce, bool remember,
                  std::optional<QString> tenant) -> QCoro::Task<std::optional<SocialResult>> {
            SocialResult result = co_await api->native(token, nonce, remember, tenant);
            co_return result;
        }(api, token, nonce, remember, tenant);
    };
    SocialEvictConfirm confirm = evictConfirmOver(window());
    co_return co_await resolveSocialWithEvictConfirm(socialStep, confirm);
}

// Follows googleStep() with two differences in the picking: the nonce also goes to the picker, and
// a pick without a credential ends without a message.
QCoro::Task<std::optional<SocialResult>> SocialSigninButtons::appleStep() {
    const kit::LifeToken alive = guard_.token();
    SocialAuthApi* api = social_.api;
    const QString provider = QStringLiteral("apple");
    const QString nonce = co_await api->nonce(provider);
    const std::optional<AppleCredential> credential = co_await AppleSigninService::instance().pick(nonce);
    if (!credential || !alive)
        co_return std::nullopt;
    const bool remember = rememberMe_ ? rememberMe_() : true;
    const std::optional<QString> tenant = tenantCompanyId_;
    const AppleCredential picked = *credential;
    SocialStep socialStep = [api, picked, nonce, remember, tenant]() -> QCoro::Task<std::optional<SocialResult>> {
        return [](SocialAuthApi* api, AppleCredential picked, QString nonce, bool remember,
                  std::optional<QString> tenant) -> QCoro::Task<std::optional<SocialResult>> {
            SocialResult result = co_await api->nativeApple(picked.identityToken, picked.authorizationCode, nonce,
                                                            picked.givenName, picked.familyName, remember, tenant);
            co_return result;
        }(api, picked, nonce, remember, tenant);
    };
    SocialEvictConfirm confirm = evictConfirmOver(window());
    const std::optional<SocialResult> result = co_await resolveSocialWithEvictConfirm(socialStep, confirm);
    // Runs only after the service gave a result; an exception or an empty result skips it, so what
    // the store holds stays for the next attempt. No token check is needed, since this touches no
    // member.
    if (result)
        co_await AppleNameStore::instance().clear();
    co_return result;
}

} // namespace vl

/*
 * Builds the consent form, keeps the three agreements as plain flags, and passes the acceptance or
 * the sign-out to the auth services. A click on a row writes the flags and calls refresh(), which
 * copies flags, busy state and session value into the widgets, so the flags and not the check rows
 * hold the truth. Requests run as detached coroutines that carry a LifeToken and leave the screen
 * alone once it is gone. Nothing here navigates after a successful acceptance.
 */
#include "app/screens/auth/consent_screen.h"
#include "app/api/write_shapes.h"

#include "app/l10n/bind_text.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

ConsentScreen::ConsentScreen(kit::ProviderContainer& container, QWidget* parent)
    : ConsentScreen(controllerAuthFlowServices(container), parent) {}

ConsentScreen::ConsentScreen(std::shared_ptr<AuthFlowServices> services, QWidget* parent)
    : AuthScreen(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("consentScreen"));
    AuthStepPage content(new QWidget, QMargins(24, 24, 24, 24));
    notice_ = content.text(12);
    notice_->setObjectName(QStringLiteral("consent-reconsent-notice"));
    title_ = content.text(16);

    all_ = content.add(new AuthCheckRow(content.page()));
    all_->setObjectName(QStringLiteral("consent-all"));
    all_->setBoldTitle(true);
    divider_ = content.add(new QWidget(content.page()));
    divider_->setFixedHeight(1);
    termsRow_ = new AuthCheckRow(content.page());
    termsRow_->setObjectName(QStringLiteral("consent-terms"));
    privacyRow_ = new AuthCheckRow(content.page());
    privacyRow_->setObjectName(QStringLiteral("consent-privacy"));
    ageRow_ = new AuthCheckRow(content.page());
    ageRow_->setObjectName(QStringLiteral("consent-age14"));
    content.add(termsRow_);
    content.add(privacyRow_);
    content.add(ageRow_);

    auto* links = new QHBoxLayout;
    termsLink_ = new QPushButton(content.page());
    termsLink_->setObjectName(QStringLiteral("consent-terms-link"));
    privacyLink_ = new QPushButton(content.page());
    privacyLink_->setObjectName(QStringLiteral("consent-privacy-link"));
    links->addWidget(termsLink_);
    links->addWidget(privacyLink_);
    links->addStretch(1);
    content.addLayout(links, 24);

    submit_ = content.submit(QStringLiteral("consent-submit"), 8);
    logout_ = content.button(QStringLiteral("consent-logout"), Qt::AlignHCenter);
    content.finish();
    makeAuthPage(this, content.page());

    // clicked fires for a press and not for setChecked(), so refresh() can set the rows without
    // coming back here. With terms and privacy on and age off this row shows unchecked; a press
    // then passes on = true and sets all three, and the next press clears all three.
    connect(all_, &QAbstractButton::clicked, this, [this](bool on) {
        terms_ = privacy_ = age_ = on;
        refresh();
    });
    connect(termsRow_, &QAbstractButton::clicked, this, [this](bool on) {
        terms_ = on;
        refresh();
    });
    connect(privacyRow_, &QAbstractButton::clicked, this, [this](bool on) {
        privacy_ = on;
        refresh();
    });
    connect(ageRow_, &QAbstractButton::clicked, this, [this](bool on) {
        age_ = on;
        refresh();
    });
    connect(termsLink_, &QPushButton::clicked, this, [this] { openDocument(QStringLiteral("/terms")); });
    connect(privacyLink_, &QPushButton::clicked, this, [this] { openDocument(QStringLiteral("/privacy")); });
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    connect(logout_, &QPushButton::clicked, this, [this] {
        // Asks nothing of its own, but a sign-out that would lose a recording's audio still asks.
        kit::startDetached(
            "auth", [](QPointer<QWidget> screen, std::shared_ptr<AuthFlowServices> services) -> QCoro::Task<void> {
                // Screen and services come in as parameters because a coroutine copies those into
                // its frame. Captures would live in the lambda object, which is gone while this
                // body still waits for the answer.
                auto asking = askBeforeSignOut(screen, {});
                const bool yes = co_await std::move(asking);
                if (!yes)
                    co_return;
                // Needs only the shared services, nothing of the screen.
                auto ending = services->logout();
                co_await std::move(ending);
            }(this, services_));
    });

    // The widget pointers have no initial value in the header, so all of them must be assigned
    // before the bindings, the session listener and the first refresh(), whose code dereferences
    // them.
    bindTexts(this, [this](const AppLocalizations& l) {
        notice_->setText(l.consentReconsentNotice());
        title_->setText(l.consentTitle());
        all_->setTexts(l.consentAgreeAll());
        termsRow_->setTexts(l.consentTermsRow());
        privacyRow_->setTexts(l.consentPrivacyRow());
        ageRow_->setTexts(l.consentAgeRow());
        termsLink_->setText(l.consentTermsLink());
        privacyLink_->setText(l.consentPrivacyLink());
        submit_->setText(l.consentSubmit());
        submit_->setAccessibleName(l.consentSubmit());
        logout_->setText(l.consentLogout());
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
    // A session change can alter the reason for asking, so the notice is worked out again each
    // time.
    subscription_ = services_->listen([this](const AuthFlowServices::Value&) { refresh(); });
    refresh();
}

ConsentScreen::~ConsentScreen() = default;

// Both fonts start from the screen's own font(), so the family carries over and just size and
// weight are set here.
void ConsentScreen::restyle() {
    QFont noticeFont = font();
    noticeFont.setPixelSize(14);
    notice_->setFont(noticeFont);
    notice_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
    QFont titleFont = font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(authCss(authFieldRuleOf(this))));
    divider_->setAttribute(Qt::WA_StyledBackground);
    styleTextButton(termsLink_, authInk1Of(this));
    styleTextButton(privacyLink_, authInk1Of(this));
    styleTextButton(logout_, authInk3Of(this));
    styleAuthSubmitButton(submit_, this);
    update();
}

// Must follow any change of terms_, privacy_, age_ or busy_, since nothing else updates the rows
// and the submit button. Repeating it does no harm.
void ConsentScreen::refresh() {
    const AuthFlowServices::Value value = services_->sessionValue();
    // A loading or failed session counts as no state, which hides the notice.
    const AuthState* state = value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
    notice_->setVisible(state && state->consentReason == QStringLiteral("version_changed"));
    all_->setChecked(terms_ && privacy_ && age_);
    termsRow_->setChecked(terms_);
    privacyRow_->setChecked(privacy_);
    ageRow_->setChecked(age_);
    // The enabled state is left alone during a request; the refresh() after it sets it from the
    // three flags again.
    submit_->setBusy(busy_);
    if (!busy_)
        submit_->setEnabled(terms_ && privacy_ && age_);
}

// Public, so it tests the flags itself and does not lean on the button being disabled.
void ConsentScreen::submit() {
    // A second press while the request runs is ignored.
    if (!(terms_ && privacy_ && age_) || busy_)
        return;
    kit::startDetached("auth", runSubmit());
}

QCoro::Task<void> ConsentScreen::runSubmit() {
    // Taken before the first wait: after it the screen may be destroyed, and this local token is
    // how the coroutine finds out.
    const kit::LifeToken alive = guard_.token();
    // This copy keeps the services alive until the request ends, even if the screen and its
    // services_ go first.
    const std::shared_ptr<AuthFlowServices> services = services_;
    busy_ = true;
    refresh();
    std::exception_ptr failure;
    try {
        auto task = services->acceptConsent();
        co_await std::move(task);
    } catch (...) {
        // Kept for later, so that success and failure both pass the life check and both clear
        // busy_ before a message is shown.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    busy_ = false;
    refresh();
    if (failure) {
        const AppLocalizations& l = AppLocalizations::of(this);
        kit::ui::showSnackBar(QPointer<QWidget>(this), {writeFailureText(l, failure, l.consentNotSaved()), 4000});
    }
}

void ConsentScreen::openDocument(const QString& path) { kit::startDetached("auth", runOpen(path)); }

// Takes the path by value: the coroutine can outlast the call, and a reference to the caller's
// temporary string would dangle after the wait.
QCoro::Task<void> ConsentScreen::runOpen(QString path) {
    const kit::LifeToken alive = guard_.token();
    const QString base = services_->webBaseUrl();
    auto task = openWebPage(base, path);
    const bool opened = co_await std::move(task);
    // The life check comes before any use of the screen. No busy state is involved, so the links
    // also work during a submit.
    if (!opened && alive)
        kit::ui::showSnackBar(QPointer<QWidget>(this), {AppLocalizations::of(this).consentDocumentNotOpened(), 4000});
}

} // namespace vl

/*
 * Shows a progress ring while it looks up the workspace named in the current location, then swaps
 * in a sign-in page for that workspace. A missing workspace or a failed look-up leads to the
 * general sign-in instead, after a message in the case of a failure. The look-up is a coroutine
 * that can outlast the screen, so it checks a life token before it uses members again. The page is
 * built only after the look-up succeeds, since its header needs the company name.
 */
#include "app/screens/auth/company_signin_screen.h"

#include "app/screens/auth/auth_routes.h"
#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_signup_prompt.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/signin_form.h"
#include "app/screens/auth/signup_entry.h"
#include "app/screens/auth/tenant_header.h"
#include "app/widgets/progress_ring.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/router/location.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

CompanySigninScreen::CompanySigninScreen(kit::ProviderContainer& container, kit::router::Router* router,
                                         QWidget* parent)
    : CompanySigninScreen(controllerSigninSession(container), router, socialSigninContext(container, router), parent) {}

// Without a container, the social sign-in context carries only the router.
CompanySigninScreen::CompanySigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router,
                                         QWidget* parent)
    : CompanySigninScreen(std::move(session), router, SocialSigninContext{nullptr, {}, router}, parent) {}

CompanySigninScreen::CompanySigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router,
                                         SocialSigninContext social, QWidget* parent)
    : AuthScreen(parent), session_(std::move(session)), router_(router), social_(std::move(social)) {
    setObjectName(QStringLiteral("companySigninScreen"));
    // The first widget added to a stacked layout becomes the current one, so the ring shows until
    // showReady switches pages.
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    auto* loadingPage = new QWidget(this);
    loadingPage->setObjectName(QStringLiteral("companySigninLoading"));
    auto* centre = new QVBoxLayout(loadingPage);
    ring_ = new ProgressRing(36, 3, loadingPage);
    centre->addWidget(ring_, 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);

    bindStyle(this, [this](const kit::theme::ThemeData&) {
        // The loading page stays in the stack after the switch, so ring_ remains valid when this
        // callback runs later.
        ring_->setColor(authInk1Of(this));
        update();
    });
    // The look-up starts after the first frame, so the route is in place and the screen is shown. The timer
    // is the screen's, so it never fires into a removed screen.
    QTimer::singleShot(0, this, [this] { kit::startDetached("auth", lookUp()); });
}

CompanySigninScreen::~CompanySigninScreen() = default;

QCoro::Task<void> CompanySigninScreen::lookUp() {
    // Taken before the first co_await, while the screen surely exists. Both this and the session
    // copy live in the coroutine, so they can be used even after the screen is gone.
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<SigninSession> session = session_;
    const QString location = router_ ? router_->currentLocation() : QString();
    // "/auth/company/signin?tenant=acme" gives "acme". A missing parameter, or no router at all,
    // gives an empty string and ends the look-up below.
    const QString tenant =
        kit::router::Location::parse(location).queryParameter(QStringLiteral("tenant")).value_or(QString());
    if (tenant.isEmpty()) {
        leaveForGeneralSignin();
        emit lookupSettled();
        co_return;
    }
    try {
        const TenantInfoDto info = co_await session->tenantInfo(tenant);
        // The screen may have been destroyed during the wait, and the lines below write to its
        // members.
        if (!alive)
            co_return;
        companyName_ = info.companyName;
        tenant_ = tenant;
        loading_ = false;
        // Needs companyName_ and tenant_, so it comes after they are set. It runs inside the try,
        // so an exception from building the page is handled like a failed look-up.
        showReady();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The request can also fail after the screen is gone; then there is nowhere to show the
        // message.
        if (!alive)
            co_return;
        kit::ui::SnackBarOptions options;
        options.text = errorMessage(AppLocalizations::of(this), failure);
        options.durationMs = 4000;
        // Shown before the navigation, while this screen can still serve as the anchor.
        kit::ui::showSnackBar(QPointer<QWidget>(this), options);
        leaveForGeneralSignin();
        // Navigating away may destroy this screen, so the token is checked again before the signal
        // is emitted.
        if (!alive)
            co_return;
    }
    emit lookupSettled();
}

void CompanySigninScreen::leaveForGeneralSignin() {
    // Without a router the screen simply stays as it is.
    if (router_)
        router_->go(QStringLiteral("/auth/signin"));
}

void CompanySigninScreen::showReady() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("authContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 40, 28, 32);
    column->setSpacing(0);

    header_ = new TenantHeader(companyName_, tenant_, session_->apiBaseUrl(), content);
    column->addWidget(header_);
    column->addSpacing(28);

    SigninForm::Options options;
    options.tenantCompanyId = tenant_;
    // This screen never calls showArrivalReason, unlike the general sign-in.
    options.showLogoutReason = false;
    form_ = new SigninForm(session_, router_, options, content);
    column->addWidget(form_);
    column->addSpacing(16);

    // The callback may outlive the form, so it holds a guarded pointer and answers true once the
    // form is gone.
    QPointer<SigninForm> form(form_);
    column->addWidget(new SocialSigninButtons(
        tenant_, [form] { return form ? form->rememberMe() : true; }, social_, content));
    column->addSpacing(24);

    prompt_ = new AuthSignupPrompt(
        {}, {},
        [this] {
            if (!router_)
                return;
            // The workspace travels as the SignupEntry alternative of the extra, which the sign-up
            // route unpacks and passes to its screen.
            kit::startDetached("auth", signupRoute.push(*router_, SignupExtra(SignupEntry{tenant_})));
        },
        content);
    column->addWidget(prompt_);
    column->addSpacing(8);
    goGeneral_ = new QPushButton(content);
    goGeneral_->setObjectName(QStringLiteral("company-signin-go-general"));
    goGeneral_->setFlat(true);
    goGeneral_->setCursor(Qt::PointingHandCursor);
    column->addWidget(goGeneral_, 0, Qt::AlignHCenter);
    connect(goGeneral_, &QPushButton::clicked, this, [this] { leaveForGeneralSignin(); });
    column->addStretch(1);

    // The page needs a widget of its own: makeAuthPage installs a layout on the widget it gets,
    // and this screen already has the stack as its layout.
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("companySigninPage"));
    makeAuthPage(page_, content);
    stack_->addWidget(page_);
    // Adding a page does not show it; the switch away from the ring happens here.
    stack_->setCurrentWidget(page_);
    bindTexts(prompt_, [this](const AppLocalizations& l) {
        prompt_->setTexts(l.companySigninSignupPrompt(), l.companySigninSignupAction());
    });
    bindText(goGeneral_, [](const AppLocalizations& l) { return l.companySigninGoGeneral() + QStringLiteral(" →"); });
    bindStyle(goGeneral_, [this](const kit::theme::ThemeData&) {
        // Starts from the screen's font and not the link's, so the size set on the link is not fed
        // back into it.
        QFont linkFont = font();
        linkFont.setPixelSize(13);
        goGeneral_->setFont(linkFont);
        goGeneral_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                                 "padding: 8px 4px; }")
                                      .arg(authCss(authInk3Of(this))));
    });
}

} // namespace vl

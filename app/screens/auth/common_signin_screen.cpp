/*
 * Builds the general sign-in screen and the helpers that the signed-out screens share: the
 * scrolling page, the top bar and the submit button. The screen fills a content widget with
 * wordmark, title, form and sign-up prompt, and then hands it to the page helper. Labels start
 * without text and get it from the localisation bindings, while fonts and colours come from the
 * style callback. The form does the sign-in work with the session passed to the constructor.
 */
#include "app/screens/auth/common_signin_screen.h"

#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_page_badge.h"
#include "app/screens/auth/auth_signup_prompt.h"
#include "app/screens/auth/auth_wordmark.h"
#include "app/screens/auth/signin_form.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

namespace {
constexpr char32_t kSigninIcon = 0xE19F;
} // namespace

// Installs a layout on `screen`, so `screen` must not have one yet. `content` should already have
// its own layout, since a scroll area does not show a widget whose layout is added after
// setWidget.
QWidget* makeAuthPage(QWidget* screen, QWidget* content) {
    auto* scroll = new QScrollArea(screen);
    scroll->setObjectName(QStringLiteral("authScroll"));
    // Tab goes to the fields; the area scrolls to whichever has focus and needs no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, so long texts wrap; this is needed because
    // the horizontal scroll bar is turned off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setAutoFillBackground(false);
    // The scroll area owns the content from here on.
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}

// The bar is a child of the screen but is not in a layout yet, and the button has neither an icon
// nor a click handler; the caller adds these.
AuthAppBar makeAuthAppBar(QWidget* screen, const QString& backName, int rightMargin) {
    auto* bar = new QWidget(screen);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, rightMargin, 0);
    auto* back = new QPushButton(bar);
    back->setObjectName(backName);
    back->setFlat(true);
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    back->setFocusPolicy(Qt::StrongFocus);
    // A radius of 20 is half of the 40 px side, which makes the ring a circle.
    kit::ui::drawFocusRing(back, 20);
    return {bar, row, back};
}

BusyButton* makeAuthSubmitButton(QWidget* parent, const QString& name) {
    auto* button = new BusyButton(parent);
    button->setObjectName(name);
    button->setFixedHeight(48);
    button->setRadius(10);
    // The ring uses the same radius as the button; change both together so that it keeps following
    // the corners.
    kit::ui::drawFocusRing(button, 10);
    return button;
}

// Takes the session from the container and leaves the rest to the other constructor, which needs
// no container.
CommonSigninScreen::CommonSigninScreen(kit::ProviderContainer& container, kit::router::Router* router, QWidget* parent)
    : CommonSigninScreen(controllerSigninSession(container), router, parent) {}

CommonSigninScreen::CommonSigninScreen(std::shared_ptr<SigninSession> session, kit::router::Router* router,
                                       QWidget* parent)
    : AuthScreen(parent), router_(router) {
    setObjectName(QStringLiteral("commonSigninScreen"));
    // Has no parent until makeAuthPage, further down, puts it in the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("authContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 40, 28, 32);
    column->setSpacing(0);

    column->addWidget(new AuthWordmark(content), 0, Qt::AlignHCenter);
    column->addSpacing(36);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(new AuthPageBadge(kSigninIcon, content));
    title_ = kit::ui::makePlainLabel({}, content);
    title_->setObjectName(QStringLiteral("signinTitle"));
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    column->addSpacing(6);
    subtitle_ = kit::ui::makePlainLabel({}, content);
    subtitle_->setObjectName(QStringLiteral("signinSubtitle"));
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
    column->addSpacing(28);

    form_ = new SigninForm(std::move(session), router_, SigninForm::Options{}, content);
    column->addWidget(form_);
    column->addSpacing(28);
    prompt_ = new AuthSignupPrompt(
        {}, {},
        [this] {
            // The screen also works without a router; the sign-up action then does nothing.
            if (!router_)
                return;
            const QString location = QStringLiteral("/auth/signup");
            // No extra is passed, so the sign-up route opens with neither a workspace nor a social
            // account. The click handler cannot wait for the push, so it runs detached.
            kit::startDetached("auth", router_->push(location));
        },
        content);
    column->addWidget(prompt_);
    column->addStretch(1);
    // Comes after the column is complete, because the content needs its layout before it goes into
    // the scroll area.
    makeAuthPage(this, content);

    bindText(title_, [](const AppLocalizations& l) { return l.signinTitle(); });
    bindText(subtitle_, [](const AppLocalizations& l) { return l.signinSubtitle(); });
    // Both texts are set in one call, so the prompt checks once whether they fit in a row.
    bindTexts(prompt_,
              [this](const AppLocalizations& l) { prompt_->setTexts(l.signinSignupPrompt(), l.signinSignupAction()); });
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        QFont titleFont = font();
        titleFont.setPixelSize(20);
        titleFont.setWeight(QFont::Bold);
        title_->setFont(titleFont);
        title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
        QFont subtitleFont = font();
        subtitleFont.setPixelSize(14);
        subtitle_->setFont(subtitleFont);
        subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
        // The background is painted by AuthScreen and not by a style sheet, so it needs an
        // explicit repaint.
        update();
    });
    // After the first frame, while still shown: why the member arrived here (an expiry's reason). The timer
    // is the screen's, so it never fires into a removed screen.
    QTimer::singleShot(0, this, [this] { form_->showArrivalReason(); });
}

} // namespace vl

/*
 * Resets a forgotten password in two steps: request a code for an e-mail address, then send the
 * code with a new password. Both pages live in one stacked widget for the whole life of the
 * screen, so the address typed on the first is still read on the second. step_ and busy_ are the
 * shared state, and refresh() turns them into the visible page, the indicator and the enabled
 * buttons. Each submit method validates and then starts a detached coroutine, which sets busy_,
 * waits for the services and moves on or reports the failure. StepIndicator paints the numbered
 * discs and animates between steps.
 */
#include "app/screens/auth/forgot_password_screen.h"
#include "app/api/write_shapes.h"

#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_step_page.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/theme/bind_style.h"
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
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace vl {

namespace {
// Code points from Unicode's private use area: they stand for a picture only in the icon font that
// draws them, so they must change together with that font.
constexpr char32_t kBackIcon = 0xE048;
constexpr char32_t kMailIcon = 0xE10F;
constexpr char32_t kKeyIcon = 0xE0FD;
constexpr char32_t kEyeHidden = 0xE0BB;
constexpr char32_t kEyeShown = 0xE0BA;

// Leaves icon, tooltip and accessible name unset; restyle() supplies them, as they depend on
// theme, language and whether the text is hidden.
QPushButton* makeEye(const QString& name) {
    auto* eye = new QPushButton;
    eye->setObjectName(name);
    eye->setFlat(true);
    eye->setFocusPolicy(Qt::StrongFocus);
    eye->setCursor(Qt::PointingHandCursor);
    eye->setFixedSize(32, 32);
    // The style sheet set in restyle() removes border and outline, so this ring is what shows
    // keyboard focus.
    kit::ui::drawFocusRing(eye, 16);
    return eye;
}
} // namespace

// Keeps two positions: current_ is the step asked for, shown_ is the fractional one being painted.
// Both start equal, so the first paint shows the step at rest.
StepIndicator::StepIndicator(int current, int count, QWidget* parent)
    : QWidget(parent), current_(current), count_(count), shown_(current), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("stepIndicator"));
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(200);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toReal();
        update();
    });
}

void StepIndicator::setCurrent(int current) {
    // refresh() calls this on every state change, so an unchanged step must not restart the
    // animation.
    if (current == current_)
        return;
    current_ = current;
    animation_->stop();
    // Starts from what is on screen, not from the old step. If a move from 1 to 2 is turned back
    // at 1.4, it runs from 1.4 to 1 without a jump.
    animation_->setStartValue(shown_);
    // The cast matters: QVariantAnimation interpolates only between two values of the same type,
    // and shown_ is a qreal.
    animation_->setEndValue(qreal(current));
    animation_->start();
}

namespace {
// Mixes each channel linearly, alpha included: red 0.2 to 0.6 at t = 0.5 gives 0.4. t must lie
// within 0 and 1, which the callers ensure by clamping.
QColor blend(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
} // namespace

// Turns shown_ into two fractions per disc: reached fills it, done swaps its number for a tick and
// colors the line after it. At shown_ = 1.4 the first disc has reached 1 and done 0.4, the second
// reached 0.4 and done 0, so the line and the second disc change in step.
void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = authInk1Of(this);
    const QColor outline = authFieldRuleOf(this);
    const QColor container = authPanelOf(this);
    const QColor onPrimary = authBgOf(this);
    const int circle = 28;
    // Spreads the discs over the full width: at 300 pixels and two steps the gap is 300 - 56 =
    // 244, putting the discs at 0 and 272. A single step has no gap, and the test avoids dividing
    // by zero.
    const qreal gap = count_ > 1 ? qreal(width() - count_ * circle) / (count_ - 1) : 0;
    for (int n = 1; n <= count_; ++n) {
        const qreal left = (n - 1) * (circle + gap);
        // Inset by half the 1.5 pen width, so the outline stays within the 28 pixel circle and is
        // not cut off at the widget's edge.
        const QRectF disc(left + 0.75, 0.75, circle - 1.5, circle - 1.5);
        // 0: still to come, 1: reached; in between while the look changes.
        const qreal reached = std::clamp(shown_ - n + 1, 0.0, 1.0);
        painter.setPen(QPen(blend(outline, primary, reached), 1.5));
        painter.setBrush(blend(container, primary, reached));
        painter.drawEllipse(disc);
        QFont numberFont = font();
        numberFont.setPixelSize(12);
        // The weight follows current_ and so changes at once, while the colors glide along with
        // shown_.
        numberFont.setWeight(n == current_ ? QFont::Bold : QFont::DemiBold);
        painter.setFont(numberFont);
        const qreal done = std::clamp(shown_ - n, 0.0, 1.0);
        // Number and tick are not blended; they swap halfway, for the first disc when shown_
        // passes 1.5.
        if (done > 0.5) {
            QPen tick(onPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(tick);
            QPainterPath mark;
            const QPointF c = disc.center();
            mark.moveTo(c.x() - 5, c.y());
            mark.lineTo(c.x() - 1.5, c.y() + 3.5);
            mark.lineTo(c.x() + 5, c.y() - 3.5);
            painter.drawPath(mark);
        } else {
            painter.setPen(blend(primary, onPrimary, reached));
            painter.drawText(disc, Qt::AlignCenter, QString::number(n));
        }
        if (n < count_) {
            // Leaves 6 pixels free at both ends. With a gap of 244 the line runs from 34 to 266,
            // between a disc ending at 28 and one starting at 272.
            const QRectF line(left + circle + 6, circle / 2.0 - 1, gap - 12, 2);
            QPainterPath bar;
            bar.addRoundedRect(line, 1, 1);
            painter.fillPath(bar, blend(outline, primary, done));
        }
    }
}

ForgotPasswordScreen::ForgotPasswordScreen(kit::ProviderContainer& container, kit::router::Router* router,
                                           QWidget* parent)
    : ForgotPasswordScreen(controllerAuthFlowServices(container), router, parent) {}

ForgotPasswordScreen::ForgotPasswordScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router,
                                           QWidget* parent)
    : AuthScreen(parent), services_(std::move(services)), router_(router) {
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto [bar, barRow, back] = makeAuthAppBar(this, QStringLiteral("forgot-back"));
    back_ = back;
    appTitle_ = kit::ui::makePlainLabel({}, bar);
    barRow->addWidget(back_);
    barRow->addWidget(appTitle_, 1);
    outer->addWidget(bar);

    auto* body = new QWidget(this);
    AuthStepPage content(new QWidget, QMargins(28, 24, 28, 32));
    indicator_ = content.add(new StepIndicator(1, 2, content.page()), 32);
    // The order of the two addWidget() calls on this stack matters: refresh() shows index step_ -
    // 1, so the address page has to go in first.
    pages_ = content.add(new QStackedWidget(content.page()), 32);
    content.finish();
    makeAuthPage(body, content.page());
    outer->addWidget(body, 1);

    // Step 1: the address.
    AuthStepPage page1(new QWidget);
    heading1_ = page1.heading(kMailIcon, 24);
    AuthTextFieldOptions emailOptions;
    emailOptions.keyboard = AuthKeyboard::Email;
    emailOptions.autofillHints = {QStringLiteral("email")};
    emailOptions.inputAction = AuthInputAction::Done;
    // Texts are looked up when the check runs, so an error appears in the language current at that
    // moment. An empty result means the input is fine; the check asks just for an "@", so "a@b"
    // passes and a blank field does not.
    emailOptions.validator = [this](const QString& text) -> std::optional<QString> {
        const auto& l = AppLocalizations::of(this);
        if (text.trimmed().isEmpty())
            return l.forgotEmailEmpty();
        if (!text.contains(QLatin1Char('@')))
            return l.forgotEmailInvalid();
        return std::nullopt;
    };
    emailOptions.onSubmitted = [this](const QString&) { submitEmail(); };
    email_ = page1.field(std::move(emailOptions), QStringLiteral("forgot-email"), 24);
    send_ = page1.submit(QStringLiteral("forgot-send-code"));
    page1.finish();
    pages_->addWidget(page1.page());

    // Step 2: the code and the new password.
    AuthStepPage page2(new QWidget);
    heading2_ = page2.heading(kKeyIcon, 16);
    sentMessage_ = page2.add(kit::ui::makePlainLabel({}, page2.page()), 24);
    sentMessage_->setObjectName(QStringLiteral("forgot-sent-message"));
    sentMessage_->setAlignment(Qt::AlignCenter);
    sentMessage_->setWordWrap(true);
    AuthTextFieldOptions codeOptions;
    codeOptions.keyboard = AuthKeyboard::Text;
    // Trims before counting, as submitReset() does before sending: six characters with a pasted
    // space around them pass and go out without the space.
    codeOptions.validator = [this](const QString& text) -> std::optional<QString> {
        const auto& l = AppLocalizations::of(this);
        if (text.trimmed().isEmpty())
            return l.forgotCodeEmpty();
        if (text.trimmed().size() != 6)
            return l.forgotCodeLength();
        return std::nullopt;
    };
    code_ = page2.field(std::move(codeOptions), QStringLiteral("forgot-code"), 12);
    // A hint to on-screen keyboards about which keys to offer; it does not take the validator's
    // place.
    code_->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    passwordEye_ = makeEye(QStringLiteral("forgot-password-visibility"));
    AuthTextFieldOptions passwordOptions;
    passwordOptions.hideText = true;
    passwordOptions.autofillHints = {QStringLiteral("newPassword")};
    passwordOptions.suffix = passwordEye_;
    // Not trimmed, neither here nor in submitReset(), because spaces are part of a password. Seven
    // characters are refused, eight are accepted.
    passwordOptions.validator = [this](const QString& text) -> std::optional<QString> {
        const auto& l = AppLocalizations::of(this);
        if (text.isEmpty())
            return l.forgotNewPasswordEmpty();
        if (text.size() < 8)
            return l.forgotNewPasswordShort();
        return std::nullopt;
    };
    password_ = page2.field(std::move(passwordOptions), QStringLiteral("forgot-new-password"), 12);
    confirmEye_ = makeEye(QStringLiteral("forgot-confirm-visibility"));
    AuthTextFieldOptions confirmOptions;
    confirmOptions.hideText = true;
    confirmOptions.autofillHints = {QStringLiteral("newPassword")};
    confirmOptions.inputAction = AuthInputAction::Done;
    confirmOptions.suffix = confirmEye_;
    confirmOptions.validator = [this](const QString& text) -> std::optional<QString> {
        const auto& l = AppLocalizations::of(this);
        if (text.isEmpty())
            return l.forgotConfirmEmpty();
        // Compares with the other field as it is when the check runs, so editing the first
        // password after the second is caught on the next submit.
        if (text != password_->text())
            return l.forgotConfirmMismatch();
        return std::nullopt;
    };
    confirmOptions.onSubmitted = [this](const QString&) { submitReset(); };
    confirm_ = page2.field(std::move(confirmOptions), QStringLiteral("forgot-confirm-password"), 24);
    reset_ = page2.submit(QStringLiteral("forgot-reset"), 12);
    reenter_ = page2.button(QStringLiteral("forgot-reenter-email"), Qt::AlignHCenter);
    page2.finish();
    pages_->addWidget(page2.page());

    connect(back_, &QPushButton::clicked, this, [this] { goToSignin(); });
    connect(send_, &QPushButton::clicked, this, [this] { submitEmail(); });
    connect(reset_, &QPushButton::clicked, this, [this] { submitReset(); });
    connect(reenter_, &QPushButton::clicked, this, [this] { reenterEmail(); });
    // Each eye has its own flag, so showing one password leaves the other hidden. restyle() has to
    // follow, since icon and tooltip depend on the flag.
    connect(passwordEye_, &QPushButton::clicked, this, [this] {
        passwordHidden_ = !passwordHidden_;
        password_->setHideText(passwordHidden_);
        restyle();
    });
    connect(confirmEye_, &QPushButton::clicked, this, [this] {
        confirmHidden_ = !confirmHidden_;
        confirm_->setHideText(confirmHidden_);
        restyle();
    });

    // Runs after all widgets exist, because the callback uses them on both pages.
    bindTexts(this, [this](const AppLocalizations& l) {
        appTitle_->setText(l.forgotTitle());
        back_->setAccessibleName(l.forgotBack());
        back_->setToolTip(l.forgotBack());
        heading1_->setText(l.forgotStep1Heading());
        heading2_->setText(l.forgotResetPassword());
        email_->setLabel(l.forgotEmailLabel());
        code_->setLabel(l.forgotCodeLabel());
        password_->setLabel(l.forgotNewPasswordLabel());
        confirm_->setLabel(l.forgotConfirmLabel());
        send_->setText(l.forgotSendCode());
        send_->setAccessibleName(l.forgotSendCode());
        reset_->setText(l.forgotResetPassword());
        reset_->setAccessibleName(l.forgotResetPassword());
        reenter_->setText(l.forgotReenterEmail());
        // Also set in refresh(): there for a changed address, here for a changed language.
        sentMessage_->setText(l.forgotCodeSent(email_->text().trimmed()));
        // The eye buttons take their translated names in restyle(), so a language change has to go
        // through it too.
        restyle();
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
    refresh();
}

ForgotPasswordScreen::~ForgotPasswordScreen() = default;

void ForgotPasswordScreen::restyle() {
    const QColor ink1 = authInk1Of(this);
    QFont titleFont = font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    appTitle_->setFont(titleFont);
    appTitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(ink1)));
    back_->setIcon(kit::ui::IconFont::instance().icon(kBackIcon, ink1, 22));
    back_->setIconSize(QSize(22, 22));
    back_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
    QFont headFont = font();
    headFont.setPixelSize(18);
    headFont.setWeight(QFont::Bold);
    for (QLabel* heading : {heading1_, heading2_}) {
        heading->setFont(headFont);
        heading->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(ink1)));
    }
    styleNote(sentMessage_, authInk2Of(this), 14);
    for (BusyButton* button : {send_, reset_})
        styleAuthSubmitButton(button, this);
    styleTextButton(reenter_, authInk3Of(this));
    const auto& l = AppLocalizations::of(this);
    // The icon shows the present state and the name tells what a press will do: while the text is
    // hidden, the icon is kEyeHidden and the name offers to show it.
    const auto styleEye = [this, &l](QPushButton* eye, bool hidden) {
        eye->setIcon(kit::ui::IconFont::instance().icon(hidden ? kEyeHidden : kEyeShown, authInk3Of(this), 18));
        eye->setIconSize(QSize(18, 18));
        eye->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
        const QString name = hidden ? l.forgotShowPassword() : l.forgotHidePassword();
        eye->setAccessibleName(name);
        eye->setToolTip(name);
    };
    styleEye(passwordEye_, passwordHidden_);
    styleEye(confirmEye_, confirmHidden_);
    update();
}

// Has to run after every change of step_ or busy_, as nothing else carries them to the widgets.
void ForgotPasswordScreen::refresh() {
    pages_->setCurrentIndex(step_ - 1);
    indicator_->setCurrent(step_);
    back_->setEnabled(!busy_);
    reenter_->setEnabled(!busy_);
    // Only the button of the current step shows as busy, but both are disabled during a request.
    // Field contents play no part here; they are checked on submit.
    send_->setBusy(busy_ && step_ == 1);
    send_->setEnabled(!busy_);
    reset_->setBusy(busy_ && step_ == 2);
    reset_->setEnabled(!busy_);
    sentMessage_->setText(AppLocalizations::of(this).forgotCodeSent(email_->text().trimmed()));
}

// Ignored during a request, as the back button is, and without a router there is nowhere to go.
void ForgotPasswordScreen::goToSignin() {
    if (busy_ || !router_)
        return;
    router_->go(QStringLiteral("/auth/signin"));
}

void ForgotPasswordScreen::submitEmail() {
    // Enter in the field is ignored like the button while a request runs.
    if (busy_ || step_ != 1 || !email_->validate())
        return;
    kit::startDetached("auth", runSendCode(email_->text().trimmed()));
}

void ForgotPasswordScreen::submitReset() {
    if (busy_ || step_ != 2)
        return;
    // Three separate calls, not one && chain: a chain would stop at the first bad field, while
    // this checks all of them on a single press.
    const bool codeOk = code_->validate();
    const bool passwordOk = password_->validate();
    const bool confirmOk = confirm_->validate();
    if (!codeOk || !passwordOk || !confirmOk)
        return;
    // The address comes from the first page's field, trimmed the same way as when the code was
    // requested.
    kit::startDetached("auth", runReset(email_->text().trimmed(), code_->text().trimmed(), password_->text()));
}

void ForgotPasswordScreen::reenterEmail() {
    if (busy_)
        return;
    // A code belongs to the address it was requested for, so it is dropped before another address
    // can be entered. The address itself stays, ready to be corrected.
    code_->setText({});
    step_ = 1;
    refresh();
}

// Takes its argument by value, since the frame must own the text while the request runs.
QCoro::Task<void> ForgotPasswordScreen::runSendCode(QString email) {
    const kit::LifeToken alive = guard_.token();
    // Holds the services for the length of the request, whatever happens to the screen.
    const std::shared_ptr<AuthFlowServices> services = services_;
    busy_ = true;
    refresh();
    std::exception_ptr failure;
    try {
        auto task = services->requestResetCode(email);
        co_await std::move(task);
    } catch (...) {
        // Storing the exception lets both outcomes share the life check and the reset of busy_
        // below.
        failure = std::current_exception();
    }
    // The screen may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!alive)
        co_return;
    busy_ = false;
    // A failure leaves step_ alone, so the member stays on the address page and can press again.
    // Success moves to the second page with an empty code field, and the refresh() below shows
    // either result.
    if (failure) {
        kit::ui::showSnackBar(QPointer<QWidget>(this), {errorMessage(AppLocalizations::of(this), failure), 4000});
    } else {
        step_ = 2;
        code_->setText({});
    }
    refresh();
}

// Follows the same pattern as runSendCode(): copy what is needed, wait, check that the screen
// lives, then report.
QCoro::Task<void> ForgotPasswordScreen::runReset(QString email, QString code, QString password) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    busy_ = true;
    refresh();
    std::exception_ptr failure;
    try {
        auto task = services->confirmPasswordReset(email, code, password);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    busy_ = false;
    // Comes before the message, so after a failure the buttons work again and the second page is
    // still open with the entries in place.
    refresh();
    if (failure) {
        kit::ui::showSnackBar(QPointer<QWidget>(this), {writeFailureText(AppLocalizations::of(this), failure), 4000});
        co_return;
    }
    // Shown before the route changes, while this screen is still there to be passed along. Without
    // a router the message appears and the page stays.
    kit::ui::showSnackBar(QPointer<QWidget>(this), {AppLocalizations::of(this).forgotSuccess(), 4000});
    if (router_)
        router_->go(QStringLiteral("/auth/signin"));
}

} // namespace vl

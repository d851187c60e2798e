/*
 * Walks a signed-in member through deleting the account: a code is requested by mail, checked, and
 * then sent with the password in the deletion request. The steps are coroutines started from the
 * buttons; they record their progress in flags and a message function, and refresh() derives the
 * visible widgets and texts from those. verifyCode() hands the accepted code to withdraw() through
 * verifiedCode_, and withdraw() sends nothing until that is set. A request can end after the
 * dialog is gone, which is why the coroutines take a life token before their first co_await.
 */
#include "app/screens/me/withdraw_dialog.h"
#include "app/api/write_shapes.h"

#include "app/api/auth_api.h"
#include "app/api/error_messages.h"
#include "app/api/social_auth_api.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/me_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_button.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

// An absent code equals none of the literals, so it ends in the general failure text, as an
// unknown code does.
QString withdrawErrorText(const AppLocalizations& l10n, const std::optional<QString>& code) {
    if (code == QStringLiteral("WITHDRAW_TYPE_MISMATCH"))
        return l10n.meWithdrawTypeMismatch();
    if (code == QStringLiteral("OWNER_MUST_TRANSFER_FIRST"))
        return l10n.meWithdrawOwnerMustTransfer();
    if (code == QStringLiteral("EMAIL_CODE_PURPOSE_MISMATCH"))
        return l10n.meWithdrawPurposeMismatch();
    return l10n.meWithdrawFailed();
}

// Creates the widgets of all steps at once; refresh() then shows those the current step needs. The
// first refresh() comes after the last widget is made, because it touches nearly all of them.
WithdrawDialog::WithdrawDialog(QWidget* context, kit::ProviderContainer& container)
    : AccountDialog(context, QStringLiteral("withdraw"), "triangle-alert", true), container_(container) {
    // Read once and kept, so that title, notice and the type sent by withdraw() agree even if the
    // role changes meanwhile. If the state cannot be read or holds no user, ownerAtOpen_ stays
    // false and the member wording is shown.
    try {
        const auto value = container_.read(authControllerProvider);
        if (const AuthState* state = value.valueOrNull(); state && state->user)
            ownerAtOpen_ = state->user->isOwner;
    } catch (...) {}

    notice_ = new QLabel(panel());
    notice_->setObjectName(QStringLiteral("withdrawNotice"));
    // The notice is itself a label used as a frame: the layout puts the icon and the text label
    // inside it.
    auto* noticeLayout = new QHBoxLayout(notice_);
    noticeLayout->setContentsMargins(12, 10, 12, 10);
    noticeLayout->setSpacing(8);
    auto* noticeIcon = new QLabel(notice_);
    noticeIcon->setFixedSize(18, 18);
    noticeLayout->addWidget(noticeIcon, 0, Qt::AlignTop);
    noticeText_ = kit::ui::makePlainLabel({}, notice_);
    noticeText_->setObjectName(QStringLiteral("withdrawNoticeText"));
    noticeText_->setWordWrap(true);
    noticeText_->setProperty("textRole", "bodySmall");
    noticeLayout->addWidget(noticeText_, 1);
    body()->addWidget(notice_);
    const bool owner = ownerAtOpen_;
    bindStyle(notice_, [this, noticeIcon, owner](const kit::theme::ThemeData& theme) {
        // Orange warning tones for the owner, the error colour for a member.
        const QColor ink = owner ? QColor(0xC2410C) : QColor::fromRgba(theme.colors.error);
        QColor fill = ink;
        fill.setAlphaF(0.1);
        // The rule with the object name outranks the general QLabel rule, so the frame keeps its
        // tinted fill while the icon and text inside stay transparent. HexArgb is needed to carry
        // the 0.1 alpha; the default name() would drop it and paint a solid block of the ink
        // colour.
        notice_->setStyleSheet(QStringLiteral("QLabel#withdrawNotice { background: %1; border-radius: 8px; }"
                                              "QLabel { color: %2; background: transparent; }")
                                   .arg(fill.name(QColor::HexArgb), ink.name()));
        // The colour is baked into the pixmap, so a theme change has to draw it again; the style
        // sheet does not reach it.
        noticeIcon->setPixmap(
            kit::ui::IconFont::instance().pixmap(QStringLiteral("info"), 18, ink, noticeIcon->devicePixelRatioF()));
    });

    ownerHint_ = kit::ui::makePlainLabel({}, panel());
    ownerHint_->setObjectName(QStringLiteral("withdrawOwnerHint"));
    ownerHint_->setWordWrap(true);
    ownerHint_->setProperty("textRole", "bodySmall");
    body()->addWidget(ownerHint_);
    googleOnly_ = kit::ui::makePlainLabel({}, panel());
    googleOnly_->setObjectName(QStringLiteral("withdrawGoogleOnly"));
    googleOnly_->setWordWrap(true);
    googleOnly_->setProperty("textRole", "bodyMedium");
    body()->addWidget(googleOnly_);
    password_ = new me::PasswordField(
        "withdrawPassword", [](const AppLocalizations& l) { return l.meWithdrawPasswordHint(); }, panel());
    body()->addWidget(password_);

    verificationTitle_ = kit::ui::makePlainLabel({}, panel());
    verificationTitle_->setProperty("textRole", "titleMedium");
    body()->addWidget(verificationTitle_);
    email_ = kit::ui::makePlainLabel({}, panel());
    email_->setObjectName(QStringLiteral("withdrawEmail"));
    email_->setProperty("textRole", "bodyMedium");
    body()->addWidget(email_);

    // Its text gives way to a progress ring while the code is being sent.
    send_ = new QPushButton(panel());
    send_->setObjectName(QStringLiteral("withdrawSendCode"));
    send_->setProperty("variant", "outlined");
    send_->setCursor(Qt::PointingHandCursor);
    send_->setMinimumHeight(40);
    kit::ui::drawFocusRing(send_);
    // A child of the button outside any layout, so refresh() has to place it by hand.
    sendRing_ = new ProgressRing(18, 2, send_);
    sendRing_->hide();
    bindStyle(sendRing_, [this](const kit::theme::ThemeData& theme) {
        sendRing_->setColor(QColor::fromRgba(theme.colors.primary));
    });
    body()->addWidget(send_);

    codeRow_ = new QWidget(panel());
    auto* codeLayout = new QHBoxLayout(codeRow_);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    code_ = new QLineEdit(codeRow_);
    code_->setObjectName(QStringLiteral("withdrawCode"));
    // A hint for on-screen keyboards, not a validator: letters can still be typed or pasted and
    // reach verifyCode().
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    bindText(
        code_, [](const AppLocalizations& l) { return l.meCodeHint(); },
        [this](const QString& t) {
            // The field has no label of its own, so the hint also serves as its accessible name.
            code_->setPlaceholderText(t);
            code_->setAccessibleName(t);
        });
    codeLayout->addWidget(code_, 1);
    verify_ = new BusyButton(codeRow_);
    verify_->setObjectName(QStringLiteral("withdrawVerify"));
    verify_->setMinimumSize(88, 36);
    verify_->setFocusPolicy(Qt::StrongFocus);
    bindText(verify_, [](const AppLocalizations& l) { return l.meConfirm(); });
    bindStyle(verify_, [this](const kit::theme::ThemeData& theme) {
        verify_->setColors(QColor::fromRgba(theme.colors.primary), QColor::fromRgba(theme.colors.onPrimary));
    });
    codeLayout->addWidget(verify_);
    body()->addWidget(codeRow_);
    resend_ = me::makeButton(
        "withdrawResend", "text", [](const AppLocalizations& l) { return l.meResendCode(); }, panel());
    body()->addWidget(resend_, 0, Qt::AlignLeft);

    verifiedRow_ = new QWidget(panel());
    verifiedRow_->setObjectName(QStringLiteral("withdrawVerified"));
    auto* verifiedLayout = new QHBoxLayout(verifiedRow_);
    verifiedLayout->setContentsMargins(0, 0, 0, 0);
    verifiedLayout->setSpacing(6);
    auto* check = new QLabel(verifiedRow_);
    check->setFixedSize(18, 18);
    check->setPixmap(kit::ui::IconFont::instance().pixmap(QStringLiteral("circle-check"), 18, QColor(0x16A34A),
                                                          check->devicePixelRatioF()));
    verifiedLayout->addWidget(check);
    auto* verifiedText = kit::ui::makePlainLabel({}, verifiedRow_);
    verifiedText->setStyleSheet(QStringLiteral("color: #16A34A;"));
    bindText(verifiedText, [](const AppLocalizations& l) { return l.meEmailVerified(); });
    verifiedLayout->addWidget(verifiedText, 1);
    body()->addWidget(verifiedRow_);

    // Both buttons run the same coroutine; codeSent_ tells it whether a code went out before.
    connect(send_, &QPushButton::clicked, this, [this] { kit::startDetached("me", sendCode()); });
    connect(resend_, &QPushButton::clicked, this, [this] { kit::startDetached("me", sendCode()); });
    connect(verify_, &QPushButton::clicked, this, [this] { kit::startDetached("me", verifyCode()); });
    // Enter in the field acts like the confirm button, which a running check marks busy.
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        if (!verifying_)
            kit::startDetached("me", verifyCode());
    });
    // Whether the account can be deleted depends on the password being filled in, so each edit has
    // to evaluate it again.
    connect(password_->edit(), &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(submitButton(), &QPushButton::clicked, this, [this] { kit::startDetached("me", withdraw()); });
    // refresh() writes plain strings into the labels, so it has to run again when the language
    // changes.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
    // Started last, since its answer calls refresh(). Until then the dialog assumes an account
    // with a password.
    kit::startDetached("me", checkLoginMethods());
}

WithdrawDialog::~WithdrawDialog() = default;

// Reads the address anew on each call; an unreadable state or a missing user gives an empty
// string. The coroutines copy it before they wait, so one request keeps one address.
QString WithdrawDialog::userEmail() const {
    try {
        const auto value = container_.read(authControllerProvider);
        if (const AuthState* state = value.valueOrNull(); state && state->user)
            return state->user->email;
    } catch (...) {}
    return {};
}

// Can be called at any time: it computes everything from the flags and changes none of them. After
// a sent code (codeSent_ true, verified_ false) the send button is hidden and the code row and
// resend button are shown; once verified_ is true these go too and the confirmation row takes
// their place.
void WithdrawDialog::refresh() {
    const auto& l = currentLocalizations();
    setTitle(ownerAtOpen_ ? l.meWithdrawOwnerTitle() : l.meWithdrawMemberTitle());
    noticeText_->setText(ownerAtOpen_ ? l.meWithdrawOwnerNotice() : l.meWithdrawMemberNotice());
    ownerHint_->setText(l.meWithdrawOwnerHint());
    ownerHint_->setVisible(ownerAtOpen_);
    googleOnly_->setText(l.meWithdrawGoogleOnly());
    googleOnly_->setVisible(noPassword_);
    password_->setVisible(!noPassword_);
    verificationTitle_->setText(l.meEmailVerification());
    email_->setText(userEmail());
    send_->setVisible(!codeSent_ && !verified_);
    send_->setEnabled(!sending_);
    send_->setText(sending_ ? QString() : l.meSendCode());
    // Set apart from the text, which is empty while sending; without it the button would have no
    // name for a screen reader during that time.
    send_->setAccessibleName(l.meSendCode());
    sendRing_->setVisible(sending_);
    // Centres the ring of 18 pixels: in a button of 300 by 40 it lands at (141, 11).
    sendRing_->move((send_->width() - 18) / 2, (send_->height() - 18) / 2);
    codeRow_->setVisible(codeSent_ && !verified_);
    resend_->setVisible(codeSent_ && !verified_);
    resend_->setEnabled(!sending_);
    verify_->setBusy(verifying_);
    verifiedRow_->setVisible(verified_);
    // error_ holds a function rather than a finished text, so a message already on show is
    // translated again when the language changes. An empty function means no message.
    errorBox()->setMessage(error_ ? std::optional<QString>(error_(l)) : std::nullopt);
    submitButton()->setText(l.meDeleteAccount());
    submitButton()->setAccessibleName(l.meDeleteAccount());
    const bool passwordGiven = noPassword_ || !password_->edit()->text().isEmpty();
    // Deleting needs both a verified code and a password, the latter waived for an account without
    // one.
    setWorking(withdrawing_, passwordGiven && verified_);
    relayout();
}

// Sets noPassword_ on a definite answer and never clears it; a failed lookup is not reported to
// the member.
QCoro::Task<void> WithdrawDialog::checkLoginMethods() {
    const kit::LifeToken alive = guard_.token();
    auto request = socialAuthApi().loginMethods();
    const std::optional<LoginMethods> methods = co_await std::move(request);
    if (!alive)
        co_return;
    // Unknown: the password field stays.
    if (methods && !methods->hasPassword) {
        noPassword_ = true;
        refresh();
    }
}

// Serves the first send and every resend. A plain failure leaves codeSent_ as it was, so a failed
// resend keeps the code row and an earlier code can still be entered.
QCoro::Task<void> WithdrawDialog::sendCode() {
    const kit::LifeToken alive = guard_.token();
    // Two buttons lead here, and the method is public, so the flag and not the disabled buttons
    // rules out overlapping sends.
    if (sending_)
        co_return;
    sending_ = true;
    error_ = {};
    refresh();
    const QString email = userEmail();
    // Remembered before the wait because codeSent_ may be set below; it separates the first send
    // from a resend when the focus is placed.
    const bool wasSent = codeSent_;
    auto request = me::requestEmailCode(email, QStringLiteral("withdraw"), QStringLiteral("withdraw"), codeSent_);
    const me::EmailCodeSend sent = co_await std::move(request);
    const std::exception_ptr failure = sent.failure;
    if (!alive)
        co_return;
    const me::EmailCodeSend::Doubt doubt = sent.doubt;
    // A failure in doubt moves on like a success but keeps a message: the code row appears
    // together with the text for that doubt, and the member can enter the code or ask for another.
    if (!failure || doubt != me::EmailCodeSend::Doubt::none) {
        // Lost on its way back, or refused as too soon after one: the code is most likely in the mailbox.
        codeSent_ = true;
        if (failure)
            error_ = [doubt](const AppLocalizations& l) { return me::codeDoubtText(l, doubt).value_or(QString()); };
    } else {
        error_ = [failure](const AppLocalizations& l) { return me::codeFailureText(l, failure, l.meSendCodeFailed()); };
    }
    sending_ = false;
    refresh();
    // After a first clean send the button that was pressed is hidden, so the focus moves to the
    // code field. After a resend or a failure it is left to settleFocus().
    if (codeSent_ && !wasSent && !failure)
        code_->setFocus();
    else
        settleFocus();
}

// Tells three outcomes apart: the check itself failed, the code was accepted, or the service
// answered that it is wrong. The last is no exception and has its own message.
QCoro::Task<void> WithdrawDialog::verifyCode() {
    const kit::LifeToken alive = guard_.token();
    const QString code = code_->text().trimmed();
    if (code.isEmpty() || verifying_)
        co_return;
    verifying_ = true;
    error_ = {};
    refresh();
    const QString email = userEmail();
    auto checking = me::checkEmailCode(email, code, QStringLiteral("withdraw"));
    const me::EmailCodeCheck check = co_await std::move(checking);
    if (!alive)
        co_return;
    if (const std::exception_ptr failure = check.failure) {
        error_ = [failure](const AppLocalizations& l) {
            return me::codeFailureText(l, failure, l.meVerifyCodeFailed());
        };
    } else if (check.verified) {
        verified_ = true;
        // Keeps the code that was checked, not what the field holds now: the text may have been
        // edited while the request ran, and withdraw() must send the accepted one.
        verifiedCode_ = code;
    } else {
        error_ = [](const AppLocalizations& l) { return l.meIncorrectCode(); };
    }
    verifying_ = false;
    refresh();
    settleFocus();
}

QCoro::Task<void> WithdrawDialog::withdraw() {
    const kit::LifeToken alive = guard_.token();
    const QString password = password_->edit()->text().trimmed();
    // Repeats the button's conditions, since the method is public and can be called without the
    // button. The test of verifiedCode_ also guards the dereference below.
    if (withdrawing_ || (password.isEmpty() && !noPassword_) || !verified_ || !verifiedCode_)
        co_return;
    withdrawing_ = true;
    error_ = {};
    refresh();
    const QString email = userEmail();
    // An account without a password sends no value at all, which differs from sending an empty
    // password.
    const std::optional<QString> sentPassword = noPassword_ ? std::nullopt : std::optional<QString>(password);
    const QString code = *verifiedCode_;
    const WithdrawType type = ownerAtOpen_ ? WithdrawType::company : WithdrawType::personal;
    std::exception_ptr failure;
    // Holds the deletion request alone, so an exception from the sign-out below is not mistaken
    // for a refused deletion.
    try {
        auto request = authApi().withdraw(email, sentPassword, code, type);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The dialog lies over the window, not over the screen that opened it: the screen's end on sign-out
        // leaves it standing over the sign-in screen, its Delete button on again. It closes as the session ends,
        // busy till then so that nothing in it is pressed again for an account that is gone.
        auto ending = container_.notifier(authControllerProvider).logout();
        co_await std::move(ending);
        if (alive)
            finish();
        co_return;
    }
    const std::optional<QString> errorCode = serverErrorCode(failure);
    qWarning().noquote() << "[me] withdraw failure:" << errorMessage(currentLocalizations(), failure);
    if (errorCode == QStringLiteral("WITHDRAW_TYPE_MISMATCH"))
        container_.invalidate(authControllerProvider);
    if (!alive)
        co_return;
    error_ = [failure, errorCode](const AppLocalizations& l) {
        return writeFailureText(l, failure, me::failureText(l, failure, withdrawErrorText(l, errorCode)));
    };
    // Ends the busy state so that Delete can be pressed again; the typed password and the verified
    // code are kept.
    withdrawing_ = false;
    refresh();
}

QCoro::Task<void> showWithdrawDialog(QWidget* context, kit::ProviderContainer& container) {
    // A null context opens nothing. Otherwise the task lasts as long as the dialog's exec(), so a
    // caller can await the closing.
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return;
    auto* dialog = new WithdrawDialog(screen, container);
    auto open = dialog->exec();
    co_await std::move(open);
}

} // namespace vl

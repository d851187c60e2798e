/*
 * Builds the linking dialog and runs its two requests, mailing a code and proving the account. The
 * widgets are drawn from a few members, chiefly useCode_ and errorText_, so a change of state is
 * followed by refresh(). confirm() starts runConfirm(), which sends the password or code, can ask
 * the member about evictions, opens the session and closes the dialog; a failure becomes text and
 * leaves it open. The dialog can be destroyed during a wait, so a life token is checked before
 * members are touched again.
 */
#include "app/screens/auth/social_link_dialog.h"

#include "app/api/error_messages.h"
#include "app/api/social_auth_api.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/auth/evict_confirm_dialog.h"
#include "app/auth/social_sign_in.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

// useCode_ reads link_, not the parameter, which has been moved from by then; link_ must therefore
// stay declared before it in the class.
SocialLinkDialog::SocialLinkDialog(QWidget* context, SocialLinkRequired link, SocialSigninContext social)
    : ModalOverlay(context), link_(std::move(link)), social_(std::move(social)), useCode_(!link_.hasPassword) {
    const auto& l10n = AppLocalizations::of(context);
    panel()->setObjectName(QStringLiteral("socialLinkDialog"));
    panel()->setProperty("variant", "dialog");
    panel()->setMinimumWidth(300);
    panel()->setMaximumWidth(400);
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(0);

    QLabel* title = kit::ui::makePlainLabel(l10n.socialLinkTitle(), panel());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(16);
    // The masked address comes from the service: plain text.
    QLabel* message = kit::ui::makePlainLabel(l10n.socialLinkMessage(link_.maskedEmail), panel());
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(12);

    label_ = kit::ui::makePlainLabel({}, panel());
    label_->setObjectName(QStringLiteral("socialLinkInputLabel"));
    layout->addWidget(label_);
    layout->addSpacing(6);
    input_ = new QLineEdit(panel());
    input_->setObjectName(QStringLiteral("socialLinkInput"));
    layout->addWidget(input_);
    layout->addSpacing(4);
    error_ = kit::ui::makePlainLabel({}, panel());
    error_->setObjectName(QStringLiteral("socialLinkError"));
    error_->setWordWrap(true);
    layout->addWidget(error_);
    getCode_ = new QPushButton(l10n.socialLinkGetCode(), panel());
    getCode_->setObjectName(QStringLiteral("socialLinkGetCode"));
    getCode_->setProperty("variant", "text");
    getCode_->setFlat(true);
    layout->addWidget(getCode_, 0, Qt::AlignLeft);
    layout->addSpacing(12);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    switch_ = new QPushButton(panel());
    switch_->setObjectName(QStringLiteral("socialLinkSwitch"));
    switch_->setProperty("variant", "text");
    switch_->setFlat(true);
    switch_->setVisible(link_.hasPassword);
    actions->addWidget(switch_);
    confirm_ = new QPushButton(l10n.socialLinkConfirm(), panel());
    confirm_->setObjectName(QStringLiteral("socialLinkConfirm"));
    confirm_->setProperty("variant", "filled");
    actions->addWidget(confirm_);
    layout->addLayout(actions);
    setDefaultButton(confirm_);

    connect(getCode_, &QPushButton::clicked, this, [this] { sendCode(); });
    connect(switch_, &QPushButton::clicked, this, [this] { flipWay(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(input_, &QLineEdit::returnPressed, this, [this] { confirm(); });
    bindStyle(error_, [this](const kit::theme::ThemeData& theme) {
        error_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                  .arg(QColor::fromRgba(theme.colors.error).name(QColor::HexArgb)));
    });
    refresh();
    // An account without a password can only be proven by a mailed code: send one at once.
    if (useCode_)
        sendCode();
}

SocialLinkDialog::~SocialLinkDialog() = default;

// Starts the request and returns without waiting for the reply. The lambda captures nothing and
// gets copies as parameters, which live in the coroutine frame; captures would be gone with the
// lambda when this method ends. It does not touch the dialog, so it needs no life token.
void SocialLinkDialog::sendCode() {
    if (!social_.api)
        return;
    auto run = [](SocialAuthApi* api, QString ticket) -> QCoro::Task<void> {
        // The member sees no mail and may ask again; nothing is shown.
        try {
            co_await api->linkSendCode(ticket);
        } catch (const std::exception& error) {
            qWarning("[auth] link code send failure: %s", error.what());
        }
    };
    kit::startDetached("auth", run(social_.api, link_.linkTicket));
}

void SocialLinkDialog::flipWay() {
    useCode_ = !useCode_;
    refresh();
}

// Redraws what depends on state. The switch names the other way: with useCode_ true the label asks
// for the code and the switch offers the password.
void SocialLinkDialog::refresh() {
    const auto& l10n = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    label_->setText(useCode_ ? l10n.socialLinkCode() : l10n.socialLinkPassword());
    switch_->setText(useCode_ ? l10n.socialLinkPassword() : l10n.socialLinkCode());
    input_->setEchoMode(useCode_ ? QLineEdit::Normal : QLineEdit::Password);
    input_->setInputMethodHints(useCode_ ? Qt::ImhDigitsOnly
                                         : Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    getCode_->setVisible(useCode_);
    error_->setText(errorText_ ? errorText_(l10n) : QString());
    error_->setVisible(static_cast<bool>(errorText_));
    confirm_->setEnabled(!isBusy());
    // Lines come and go (error, "Get code"): fit the panel to them again.
    panel()->layout()->activate();
    layoutPanel();
}

// Both the button and Return in the input lead here. runConfirm() sets the busy state before its
// first wait, so a second press finds isBusy() true and sends nothing.
void SocialLinkDialog::confirm() {
    if (isBusy() || !confirm_->isEnabled())
        return;
    kit::startDetached("auth", runConfirm());
}

QCoro::Task<void> SocialLinkDialog::runConfirm() {
    // Taken while the dialog surely exists. A dead token after a wait means the members are gone
    // and the coroutine must end without touching them.
    const kit::LifeToken alive = guard_.token();
    // No dismissal while the link runs: a link that went through must still open its session.
    setBusy(true);
    errorText_ = {};
    refresh();
    // A copy, so the value sent and the wrong-code or wrong-password text agree even if useCode_
    // changes during the wait.
    const bool byCode = useCode_;
    // A password is sent exactly as typed (spaces are part of it); a code is trimmed of stray spaces.
    const QString text = byCode ? input_->text().trimmed() : input_->text();
    SocialAuthApi* api = social_.api;
    const QString ticket = link_.linkTicket;
    // The outer lambda is no coroutine: it only calls the inner one, passing copies into its
    // frame, so the task does not depend on the lambda staying alive. The captures are copied, not
    // moved out, so a repeated call sends the same values.
    SocialStep step = [api, ticket, text, byCode]() -> QCoro::Task<std::optional<SocialResult>> {
        return [](SocialAuthApi* api, QString ticket, QString text,
                  bool byCode) -> QCoro::Task<std::optional<SocialResult>> {
            // Just one of the two is set. With byCode true and " 123456 " typed, text is "123456",
            // code holds it and password is empty.
            const std::optional<QString> password = byCode ? std::nullopt : std::optional<QString>(text);
            const std::optional<QString> code = byCode ? std::optional<QString>(text) : std::nullopt;
            SocialResult result = co_await api->link(ticket, password, code);
            co_return result;
        }(api, ticket, text, byCode);
    };
    QPointer<QWidget> screen(parentWidget());
    SocialEvictConfirm evict = [screen](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
        return showEvictConfirmDialog(screen.data(), std::move(candidates));
    };
    try {
        const std::optional<SocialResult> result = co_await resolveSocialWithEvictConfirm(step, evict);
        if (!alive)
            co_return;
        // An empty result, or one that is not a session, skips this block: the dialog drops its
        // busy state below and stays open without an error.
        if (result) {
            if (const auto* session = std::get_if<SocialSession>(&*result)) {
                if (social_.openSession) {
                    const SigninResponseDto answer = session->session;
                    // The callable is copied into the frame because social_ goes away with the
                    // dialog, which may happen while the session opens.
                    const OpenSocialSession open = social_.openSession;
                    co_await open(answer);
                }
                if (!alive)
                    co_return;
                setBusy(false);
                finish();
                co_return;
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!alive)
            co_return;
        // A failure without a server code gives an empty optional, which equals no string, so it
        // takes the general text.
        if (serverErrorCode(failure) == QStringLiteral("INVALID_CREDENTIALS")) {
            errorText_ = byCode ? std::function<QString(const AppLocalizations&)>(
                                      [](const AppLocalizations& l10n) { return l10n.socialWrongCode(); })
                                : [](const AppLocalizations& l10n) { return l10n.socialLinkWrongPassword(); };
        } else {
            errorText_ = [failure](const AppLocalizations& l10n) { return socialErrorText(l10n, failure); };
        }
    }
    if (!alive)
        co_return;
    setBusy(false);
    refresh();
}

// Without a screen nothing is shown and the caller just goes on. The constructor may already have
// asked for a code before exec() starts to wait.
QCoro::Task<void> showSocialLinkDialog(QWidget* context, SocialLinkRequired link, SocialSigninContext social) {
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return;
    auto* dialog = new SocialLinkDialog(screen, std::move(link), std::move(social));
    co_await dialog->exec();
}

} // namespace vl

/*
 * Lays out the shared dialog frame and keeps its busy state, keyboard focus and spoken title in
 * step, then supplies the calls that send and check an e-mail code. A dialog adds its fields to
 * body(), calls setWorking(true, ...) before a request and setWorking(false, ...) after it. An
 * error has to be shown before that second call, because ending the work is what moves the focus
 * to it. The code calls store an exception in their result instead of passing it on, so a caller
 * tests failure first.
 */
#include "app/screens/me/account_dialog.h"

#include "app/api/auth_api.h"
#include "app/api/error_messages.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/me_ui.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_button.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QAccessible>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

AccountDialog::AccountDialog(QWidget* context, const QString& name, const char* icon, bool danger)
    : ModalOverlay(context) {
    setObjectName(name);
    panel()->setObjectName(name + QStringLiteral("Panel"));
    panel()->setProperty("variant", "dialog");
    panel()->setMinimumWidth(340);
    panel()->setMaximumWidth(440);
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(panel());
    icon_->setFixedSize(22, 22);
    header->addWidget(icon_);
    title_ = kit::ui::makePlainLabel({}, panel());
    title_->setObjectName(name + QStringLiteral("Title"));
    title_->setProperty("textRole", "titleMedium");
    title_->setWordWrap(true);
    header->addWidget(title_, 1);
    layout->addLayout(header);

    body_ = new QVBoxLayout;
    body_->setSpacing(10);
    layout->addLayout(body_);

    error_ = new me::ErrorBox((name + QStringLiteral("Error")).toLatin1().constData(), panel());
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    cancel_ = me::makeButton((name + QStringLiteral("Cancel")).toLatin1().constData(), "outlined",
                             [](const AppLocalizations& l) { return l.meCancel(); }, panel());
    cancel_->setMinimumHeight(40);
    submit_ = new BusyButton(panel());
    submit_->setObjectName(name + QStringLiteral("Submit"));
    submit_->setMinimumHeight(40);
    submit_->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(submit_, 1);
    layout->addLayout(buttons);
    // An action that destroys (account deletion) is never the default: Return in a field, the password's say,
    // does not run it; the member presses the button itself.
    if (!danger)
        setDefaultButton(submit_);
    // Read as a dialog named by its title, which may change from step to step.
    kit::ui::announceDialog(this, title_);

    const QString iconName = QString::fromLatin1(icon);
    bindStyle(this, [this, iconName, danger](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        icon_->setPixmap(kit::ui::IconFont::instance().pixmap(
            iconName, 22, QColor::fromRgba(danger ? c.error : c.primary), icon_->devicePixelRatioF()));
        submit_->setColors(QColor::fromRgba(danger ? c.error : c.primary),
                           QColor::fromRgba(danger ? c.onError : c.onPrimary));
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(); });
}

QString AccountDialog::errorText() const { return error_->message(); }

// Used in pairs around a request. Calling it with false when nothing was running updates the
// buttons but leaves the focus alone.
void AccountDialog::setWorking(bool working, bool submitEnabled) {
    tellTitle();
    // Read before setBusy() overwrites the old state; afterwards the end of work could no longer
    // be told from an idle call.
    const bool ended = isBusy() && !working;
    setBusy(working);
    cancel_->setEnabled(!working);
    submit_->setBusy(working);
    // While work runs, the button's state is left to BusyButton; the caller's wish is applied once
    // the progress is off.
    if (!working)
        submit_->setEnabled(submitEnabled);
    // Comes last, when both buttons have their final state, since settleFocus() judges controls by
    // whether they are enabled.
    if (ended)
        settleFocus();
}

// A visible error wins. Otherwise focus stays where it is if it rests on a visible, enabled
// control inside the panel: a password field in use keeps it, while a button that has just been
// disabled gives it up to the first control.
void AccountDialog::settleFocus() {
    if (isFinished() || !isVisible())
        return;
    if (!error_->isHidden()) {
        error_->takeFocus();
        return;
    }
    // The window's own focus widget is remembered even while the window is inactive, so this also
    // holds when the member has switched to another application.
    QWidget* current = window()->focusWidget();
    if (!current || current == panel() || !panel()->isAncestorOf(current) || !current->isVisible() ||
        !current->isEnabled())
        focusFirstControl();
}

void AccountDialog::setTitle(const QString& title) {
    title_->setText(title);
    tellTitle();
}

// setWorking() and relayout() call this too, so a title changed directly on the label is still
// told at the next of those steps. An unchanged title sends nothing.
void AccountDialog::tellTitle() {
    // The panel reads its name from the title each time it is asked; a reader asks again only when told.
    if (title_->text() == toldTitle_)
        return;
    toldTitle_ = title_->text();
    QAccessibleEvent event(panel(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void AccountDialog::relayout() {
    tellTitle();
    // Recomputes the pending layout now, so layoutPanel() measures the lines as they are and not
    // as they were before the change.
    panel()->layout()->activate();
    layoutPanel();
}

void AccountDialog::showEvent(QShowEvent* event) {
    // The fields came after the buttons: put them first, so the dialog opens on the field to fill and Tab walks
    // it top to bottom, the buttons last.
    QList<QWidget*> order;
    // The focus chain is a ring, so the walk ends when it returns to the panel. A chain of Cancel,
    // Submit, field A, field B becomes A, B, Cancel, Submit, and three setTabOrder() calls link
    // the neighbours.
    for (QWidget* w = panel()->nextInFocusChain(); w && w != panel(); w = w->nextInFocusChain())
        if (panel()->isAncestorOf(w) && w != cancel_ && w != submit_ && (w->focusPolicy() & Qt::TabFocus))
            order.append(w);
    order << cancel_ << submit_;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // The base class runs after the reordering, so whatever it does with focus on show meets the
    // new order.
    ModalOverlay::showEvent(event);
}

namespace me {

// Compares just the part before the first colon: "EMAIL_BLOCKED:5" matches, "EMAIL_BLOCKED_X" does
// not. A failure without a server code gives an empty string and so false.
bool codeBlocked(const std::exception_ptr& failure) {
    const QString code = serverErrorCode(failure).value_or(QString());
    return code.section(QLatin1Char(':'), 0, 0) == QLatin1String("EMAIL_BLOCKED");
}

QString codeFailureText(const AppLocalizations& l10n, const std::exception_ptr& failure, const QString& refusal) {
    return codeBlocked(failure) ? l10n.signupErrBlocked() : failureText(l10n, failure, refusal);
}

// The possible lost answer is tested first and wins. A 429 then counts as sent recently only with
// codeOut set and no block on the address; the same 429 with codeOut false leaves the doubt at
// none.
QCoro::Task<EmailCodeSend> requestEmailCode(QString address, std::optional<QString> purpose, QString what,
                                            bool codeOut) {
    EmailCodeSend send;
    try {
        auto request = authApi().sendVerificationCode(address, purpose);
        co_await std::move(request);
    } catch (...) {
        send.failure = std::current_exception();
        qWarning().noquote() << "[me]" << what
                             << "code send failure:" << errorMessage(currentLocalizations(), send.failure);
    }
    if (send.failure) {
        if (mayHaveBeenDone(send.failure))
            send.doubt = EmailCodeSend::Doubt::answerLost;
        // Refused too soon after a code went out, not because the address is blocked after wrong codes.
        else if (codeOut && httpStatusOf(send.failure) == 429 && !codeBlocked(send.failure))
            send.doubt = EmailCodeSend::Doubt::sentRecently;
    }
    co_return send;
}

std::optional<QString> codeDoubtText(const AppLocalizations& l10n, EmailCodeSend::Doubt doubt) {
    // Names each enumerator and has no default, so a compiler that warns about switches points
    // here when a new kind of doubt is added.
    switch (doubt) {
    case EmailCodeSend::Doubt::answerLost:
        return l10n.meCodeMayHaveBeenSent();
    case EmailCodeSend::Doubt::sentRecently:
        return l10n.meCodeSentRecently();
    case EmailCodeSend::Doubt::none:
        break;
    }
    return std::nullopt;
}

// There are two ways not to be verified: the service answered no, with failure null, or the call
// itself failed, with failure set and verified left false.
QCoro::Task<EmailCodeCheck> checkEmailCode(QString address, QString code, QString what) {
    EmailCodeCheck check;
    try {
        auto request = authApi().verifyEmail(address, code);
        const VerifyEmailResponseDto answer = co_await std::move(request);
        check.verified = answer.verified;
    } catch (...) {
        check.failure = std::current_exception();
        qWarning().noquote() << "[me]" << what
                             << "code check failure:" << errorMessage(currentLocalizations(), check.failure);
    }
    co_return check;
}

} // namespace me

} // namespace vl

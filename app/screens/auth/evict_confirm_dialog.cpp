/*
 * Asks in a modal dialog whether the listed sessions may be ended, and hands the answer to a
 * waiting coroutine. The constructor builds the whole content once from the candidates, naming
 * each device through evictDeviceName(), and the two buttons finish the dialog with true or false.
 * showEvictConfirmDialog() opens it, waits, and turns a missing answer into false.
 */
#include "app/screens/auth/evict_confirm_dialog.h"

#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

QString evictDeviceName(const AppLocalizations& l10n, const EvictDevice& device) {
    if (device.model)
        return *device.model;
    // Reached only without a model. A mobile device is named as the mobile app, with its system if
    // known, and its browser is left out.
    if (device.kind == QLatin1String("mobile"))
        return device.os ? l10n.evictMobileOsApp(*device.os) : l10n.evictMobileApp();
    QStringList parts;
    if (device.browser)
        parts << *device.browser;
    if (device.os)
        parts << *device.os;
    if (parts.isEmpty())
        return l10n.evictUnknownDevice();
    // Joins just the known parts, browser first: browser "A" and system "B" give "A · B", while
    // browser "A" alone gives "A" with no separator.
    return parts.join(QStringLiteral(" · "));
}

EvictConfirmDialog::EvictConfirmDialog(QWidget* context, const QList<EvictCandidate>& candidates)
    : ModalOverlay(context) {
    const auto& l10n = AppLocalizations::of(context);
    panel()->setObjectName(QStringLiteral("evictConfirmDialog"));
    panel()->setProperty("variant", "dialog");
    panel()->setMinimumWidth(280);
    panel()->setMaximumWidth(400);
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    QLabel* title = kit::ui::makePlainLabel(l10n.evictTitle(), panel());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    // Explanation and candidates scroll together in here; title and buttons are laid out outside
    // it, so they stay in view however long the list is.
    auto* scroll = new QScrollArea(panel());
    scroll->setObjectName(QStringLiteral("evictCandidateList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QLabel* explanation = kit::ui::makePlainLabel(l10n.evictExplanation(), body);
    explanation->setObjectName(QStringLiteral("dialogMessage"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    const QLocale locale(l10n.localeName);
    for (const EvictCandidate& candidate : candidates) {
        column->addSpacing(12);
        // Device texts come from the service: plain text only.
        QLabel* name = kit::ui::makePlainLabel(evictDeviceName(l10n, candidate.device), body);
        name->setObjectName(QStringLiteral("evictCandidateName"));
        name->setWordWrap(true);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        column->addWidget(name);
        // An unknown time leaves the line out. The pattern is a 24-hour one, so nine in the
        // evening reads 21:00.
        if (candidate.lastSeenAt) {
            const QString when = locale.toString(*candidate.lastSeenAt, QStringLiteral("yyyy-MM-dd HH:mm"));
            QLabel* lastUsed = kit::ui::makePlainLabel(l10n.evictLastUsed(when), body);
            lastUsed->setObjectName(QStringLiteral("evictCandidateLastUsed"));
            column->addWidget(lastUsed);
        }
    }
    // Set after the body has its layout and rows, as the size hint used below has to count them
    // all.
    scroll->setWidget(body);
    // Tab reaches the list so a long one can be scrolled: it carries what it lists.
    scroll->setAccessibleName(l10n.evictExplanation());
    // As tall as the list, up to what the window leaves for it; longer lists scroll.
    const int available = context && context->window() ? context->window()->height() - 220 : 400;
    // In a 700 pixel high window 480 are available: a list of 300 gets 300, one of 900 gets 480
    // and scrolls. A window of 300 would leave 80, which is raised to 120.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), std::max(available, 120)));
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(l10n.evictCancel(), panel());
    cancel->setObjectName(QStringLiteral("evictCancelButton"));
    cancel->setProperty("variant", "text");
    cancel->setFlat(true);
    auto* confirm = new QPushButton(l10n.evictConfirm(), panel());
    confirm->setObjectName(QStringLiteral("evictConfirmButton"));
    confirm->setProperty("variant", "text");
    confirm->setFlat(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    setDefaultButton(confirm);
    // Opens on the answer, as the kit's confirmations that destroy nothing do, not on the list above it.
    setFirstFocus(confirm);
    kit::ui::announceDialog(this, title, explanation);
    // The value given to finish() is what execFor<bool>() yields to the waiting coroutine.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { finish(true); });
}

QCoro::Task<bool> showEvictConfirmDialog(QWidget* context, QList<EvictCandidate> candidates) {
    QPointer<QWidget> screen(context);
    if (!screen)
        co_return false;
    auto* dialog = new EvictConfirmDialog(screen, candidates);
    // The dialog pointer is not used after this wait, so it does not matter whether the dialog
    // still exists by then. Closing without a button leaves the optional empty.
    const std::optional<bool> answer = co_await dialog->execFor<bool>();
    co_return answer.value_or(false);
}

} // namespace vl

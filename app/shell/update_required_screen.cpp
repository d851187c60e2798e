/*
 * Shows a notice that the app must be updated, with a button that asks the server again. A press
 * starts recheckAppUpdateRequired() detached, and the outcome travels only through the
 * appUpdateRequired() flag, which is cleared on an answer other than 426 and otherwise left as it
 * is. The screen itself neither reads that flag nor closes.
 */
#include "app/shell/update_required_screen.h"

#include "app/api/api_client.h"
#include "app/l10n/app_localizations.h"
#include "app/api/app_update_signals.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/plain_label.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

QCoro::Task<void> recheckAppUpdateRequired() { return recheckAppUpdateRequired(apiClient()); }

// A 200 falls out of the try block and clears the flag; a 500 raised as HttpError passes both
// checks below and clears it too. `client` is held by reference across the suspension, so it must
// outlive the task. An exception of another type leaves through the task with the flag untouched.
QCoro::Task<void> recheckAppUpdateRequired(kit::http::HttpClient& client) {
    try {
        const QString path = QString::fromLatin1(kUpdateProbePath);
        // The call sits outside the co_await so no temporary lives across the suspension.
        auto request = client.get(path);
        co_await std::move(request);
    } catch (const kit::http::HttpError& error) {
        // Without a response, as after a failed connection, the server has said nothing about this
        // version, so the flag stays. This check comes first because the status code only means
        // something once there is a response.
        if (!error.response()) {
            qInfo("[update] probe failure: %s", qPrintable(kit::http::kindName(error.kind())));
            co_return;
        }
        if (error.statusCode() == 426)
            co_return;
    }
    appUpdateRequired().set(false);
}

UpdateRequiredScreen::UpdateRequiredScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updateRequiredScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    // This stretch and the equal one after the button keep the block centred vertically.
    column->addStretch(1);
    title_ = kit::ui::makePlainLabel({}, this);
    title_->setObjectName(QStringLiteral("updateRequiredTitle"));
    title_->setProperty("textRole", "titleLarge");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(12);
    explanation_ = kit::ui::makePlainLabel({}, this);
    explanation_->setObjectName(QStringLiteral("updateRequiredExplanation"));
    explanation_->setProperty("textRole", "bodyMedium");
    explanation_->setAlignment(Qt::AlignCenter);
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);
    column->addSpacing(24);
    storeHint_ = kit::ui::makePlainLabel({}, this);
    storeHint_->setObjectName(QStringLiteral("updateRequiredStoreHint"));
    storeHint_->setProperty("textRole", "bodyMedium");
    storeHint_->setAlignment(Qt::AlignCenter);
    storeHint_->setWordWrap(true);
    column->addWidget(storeHint_);
    column->addSpacing(12);
    checkAgain_ = new QPushButton(this);
    checkAgain_->setObjectName(QStringLiteral("updateRequiredCheckAgain"));
    checkAgain_->setProperty("variant", "outlined");
    checkAgain_->setCursor(Qt::PointingHandCursor);
    column->addWidget(checkAgain_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Each press starts its own probe; the button stays enabled and nothing waits for the result.
    connect(checkAgain_, &QPushButton::clicked, this, [] { kit::startDetached("update", recheckAppUpdateRequired()); });
    // The labels and the button were created without text and get it from these bindings.
    bindText(title_, [](const AppLocalizations& l) { return l.updateRequiredTitle(); });
    bindText(explanation_, [](const AppLocalizations& l) { return l.updateRequiredExplanation(); });
    bindText(storeHint_, [](const AppLocalizations& l) { return l.updateRequiredStoreHint(); });
    bindText(checkAgain_, [](const AppLocalizations& l) { return l.updateRequiredCheckAgain(); });
    // paintEvent reads the background from the theme itself, so a theme change needs just a
    // repaint here.
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

void UpdateRequiredScreen::keyPressEvent(QKeyEvent* event) {
    // The system's back action cannot leave this screen.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // Accepting ends the event here; if ignored, it would travel on to the parent widget,
        // which could act on it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateRequiredScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kit::theme::ThemeManager::instance().current().scaffoldBackground));
}

} // namespace vl

/*
 * Fills the page with an icon, a message and a retry button, all driven by a shared sign-in
 * session. A click reloads the session, and both the click and the session's listener end in
 * refresh(), which copies the loading state onto the button. Bindings supply texts and colours.
 */
#include "app/shell/maintenance_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/widgets/busy_button.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vl {

MaintenanceScreen::MaintenanceScreen(kit::ProviderContainer& container, QWidget* parent)
    : MaintenanceScreen(controllerSigninSession(container), parent) {}

MaintenanceScreen::MaintenanceScreen(std::shared_ptr<SigninSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("maintenanceScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    // This stretch and its equal at the end keep the content centred vertically at any height.
    column->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("maintenanceIcon"));
    icon_->setFixedSize(48, 48);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    message_ = kit::ui::makePlainLabel({}, this);
    message_->setObjectName(QStringLiteral("maintenanceMessage"));
    message_->setProperty("textRole", "bodyLarge");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    column->addWidget(message_);
    column->addSpacing(24);
    retry_ = new BusyButton(this);
    retry_->setObjectName(QStringLiteral("maintenanceRetry"));
    retry_->setFixedSize(200, 48);
    retry_->setRadius(10);
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(retry_, &QPushButton::clicked, this, [this] {
        // Disabled while a restore runs, so one retry never starts two.
        if (session_->value().isLoading())
            return;
        session_->reload();
        // Shows the button busy at once, without relying on the listener for the first change.
        refresh(session_->value());
    });
    subscription_ = session_->listen([this](const SigninSession::Value& value) { refresh(value); });
    bindText(message_, [](const AppLocalizations& l) { return l.maintenanceMessage(); });
    bindText(retry_, [](const AppLocalizations& l) { return l.maintenanceRetry(); });
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        // The pixmap has its colour drawn in, so a new theme needs a new one; 48 matches the
        // label's fixed size.
        icon_->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("cloud-off"), 48, QColor::fromRgba(theme.colors.onSurfaceVariant), devicePixelRatioF()));
        QFont buttonFont = font();
        buttonFont.setPixelSize(15);
        buttonFont.setWeight(QFont::DemiBold);
        retry_->setFont(buttonFont);
        retry_->setColors(QColor::fromRgba(theme.colors.primary), QColor::fromRgba(theme.colors.onPrimary));
        update();
    });
    // The session may already be loading when the screen is built, and the listener tells only of
    // later values.
    refresh(session_->value());
}

void MaintenanceScreen::refresh(const SigninSession::Value& value) { retry_->setBusy(value.isLoading()); }

void MaintenanceScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Reads the theme at paint time, so the update() in the style binding is enough to change the
    // background.
    painter.fillRect(rect(), QColor::fromRgba(kit::theme::ThemeManager::instance().current().scaffoldBackground));
}

} // namespace vl

/*
 * Fills a widget with a centred title, message and button, and hands button clicks to a callback
 * given at construction. The texts start blank; refreshTexts() sets them once the widgets exist
 * and again on each language change.
 */
#include "app/screens/update_offline/app_update_offline_cover.h"
#include "kit/ui/font_scale.h"

#include "app/l10n/localization_scope.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

AppUpdateOfflineCover::AppUpdateOfflineCover(std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appUpdateOfflineCover"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch();
    title_ = kit::ui::makePlainLabel({}, this);
    title_->setObjectName(QStringLiteral("offlineTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(kit::ui::scaledFont(title_->font(), 1.6));
    body_ = kit::ui::makePlainLabel({}, this);
    body_->setObjectName(QStringLiteral("offlineBody"));
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("offlineRetry"));
    layout->addWidget(title_);
    layout->addSpacing(12);
    layout->addWidget(body_);
    layout->addSpacing(24);
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The callback is copied into the handler, and an empty one makes the button do nothing.
    connect(retry_, &QPushButton::clicked, this, [onRetry] {
        if (onRetry)
            onRetry();
    });
    // Has to come after the widgets are made: it writes through all three pointers set above.
    refreshTexts();
}

void AppUpdateOfflineCover::refreshTexts() {
    // Korean texts are used while there is no current LocalizationScope; the static keeps them
    // loaded for later calls.
    static const auto fallback = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    const AppLocalizations& l10n = LocalizationScope::current() ? LocalizationScope::current()->localizations() : *fallback;
    title_->setText(l10n.appUpdateOfflineTitle());
    body_->setText(l10n.appUpdateOfflineBody());
    retry_->setText(l10n.appUpdateOfflineRetry());
}

void AppUpdateOfflineCover::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        refreshTexts();
    // QWidget still gets the event for its own handling.
    QWidget::changeEvent(event);
}

} // namespace vl

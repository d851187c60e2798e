/*
 * Shows a centred title, a message and a retry button, and passes each press of the button to the
 * callback given at construction. The three texts are bound to localization lookups, so the
 * widgets are created empty. The class neither repeats a check nor hides itself; both are left to
 * its owner.
 */
#include "app/shell/app_update_offline_cover.h"
#include "kit/ui/font_scale.h"

#include "app/l10n/bind_text.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

AppUpdateOfflineCover::AppUpdateOfflineCover(std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appUpdateOfflineCover"));
    // A plain child widget paints no background by default, so without this whatever lies beneath
    // would show through.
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
    // Calling an empty std::function would throw, so without a callback a press does nothing.
    connect(retry_, &QPushButton::clicked, this, [onRetry] {
        if (onRetry)
            onRetry();
    });
    // Without a localization scope (before the root made one) the texts are Korean, the start language.
    bindText(title_, [](const AppLocalizations& l) { return l.appUpdateOfflineTitle(); });
    bindText(body_, [](const AppLocalizations& l) { return l.appUpdateOfflineBody(); });
    bindText(retry_, [](const AppLocalizations& l) { return l.appUpdateOfflineRetry(); });
}

} // namespace vl

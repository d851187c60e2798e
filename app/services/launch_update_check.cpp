#include "app/services/launch_update_check.h"

#include "app/l10n/localization_scope.h"
#include "app/util/layout.h"
#include "app/api/app_update_signals.h"
#include "app/config/platform_services.h"
#include "app/storage/local_prefs.h"
#include "kit/async/detached.h"
#include "kit/prefs/prefs_store.h"
#include "kit/router/navigator.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/plain_label.h"
#include "velmora/services/url_launcher.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

const AppLocalizations& texts() {
    static const auto fallback = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    if (auto* scope = LocalizationScope::current())
        return scope->localizations();
    return *fallback;
}

} // namespace

QCoro::Task<AppUpdateJudgement> judgeAppUpdate() { co_return AppUpdateJudgement{}; }

QCoro::Task<void> runLaunchUpdateCheck() {
    auto judging = judgeAppUpdate();
    AppUpdateJudgement judgement = co_await std::move(judging);
    auto applying = applyAppUpdateJudgement(judgement);
    co_await std::move(applying);
}

QCoro::Task<void> applyAppUpdateJudgement(AppUpdateJudgement judgement) {
    switch (judgement.policy) {
    case AppUpdatePolicy::offline:
        appUpdateOffline().set(true);
        co_return;
    case AppUpdatePolicy::recommended: {
        appUpdateOffline().set(false);
        appUpdateDownloadUrl().set(judgement.downloadUrl);
        QWidget* root = rootNavigatorKey()->currentState();
        if (!root)
            co_return;
        auto showing = showRecommendedUpdateDialog(root, judgement);
        co_await std::move(showing);
        co_return;
    }
    case AppUpdatePolicy::none:
        appUpdateOffline().set(false);
        co_return;
    }
}

bool isRecommendedUpdateDismissed(const QString& version) {
    try {
        const auto store = kit::prefs::PrefsStore::shared();
        return store && appUpdateDismissedVersionPref.readStrict(*store) == version;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[launch_update_check] read dismissed version failure: ") +
                                    QString::fromUtf8(error.what());
        return false;
    }
}

QCoro::Task<void> showRecommendedUpdateDialog(QWidget* context, AppUpdateJudgement judgement) {
    if (!judgement.recommendedVersion)
        co_return;
    if (isRecommendedUpdateDismissed(*judgement.recommendedVersion))
        co_return;
    if (!context)
        co_return;
    const AppLocalizations& l10n = texts();
    auto* dialog = new kit::ui::ModalOverlay(context);
    dialog->setObjectName(QStringLiteral("recommendedUpdateDialog"));
    dialog->setDismissible(false);
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(dialog);
    QLabel* title = kit::ui::makePlainLabel(l10n.appUpdateRecommendedTitle(), dialog->panel());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    QString body = l10n.appUpdateRecommendedBody();
    if (!judgement.downloadUrl)
        body += QStringLiteral("\n\n") + l10n.appUpdateRecommendedNoLink();
    QLabel* message = kit::ui::makePlainLabel(body, dialog->panel());
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    auto* later = new QPushButton(l10n.appUpdateLater(), dialog->panel());
    later->setObjectName(QStringLiteral("updateLaterButton"));
    later->setProperty("variant", "text");
    later->setFlat(true);
    actions->addWidget(later);
    QPointer<kit::ui::ModalOverlay> guard(dialog);
    const QString version = *judgement.recommendedVersion;
    QObject::connect(later, &QPushButton::clicked, dialog, [guard, version] {
        try {
            if (auto store = kit::prefs::PrefsStore::shared())
                appUpdateDismissedVersionPref.write(*store, version);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[launch_update_check] store dismissed version failure: ") +
                                        QString::fromUtf8(error.what());
        }
        if (guard)
            guard->finish();
    });
    if (judgement.downloadUrl) {
        auto* update = new QPushButton(l10n.appUpdateUpdate(), dialog->panel());
        update->setObjectName(QStringLiteral("updateNowButton"));
        update->setProperty("variant", "filled");
        dialog->setDefaultButton(update);
        actions->addWidget(update);
        const QUrl target(*judgement.downloadUrl);
        QObject::connect(update, &QPushButton::clicked, dialog, [guard, target] {
            if (auto* launcher = PlatformServices::urlLauncher()) {
                // Not awaited: the browser's outcome is not shown.
                kit::startDetached("update", launcher->launch(target));
            }
            if (guard)
                guard->finish();
        });
    }
    layout->addLayout(actions);
    auto waiting = dialog->exec();
    co_await std::move(waiting);
}

} // namespace vl

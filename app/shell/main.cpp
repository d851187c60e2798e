#include "app/shell/main.h"

#include "app/api/api_client.h"
#include "app/api/error_messages.h"
#include "app/api/platform_auth.h"
#include "app/shell/app_badge.h"
#include "app/config/locale.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/shell/desktop_session_end.h"
#include "app/services/launch_update_check.h"
#include "app/state/theme_controller.h"
#include "app/theme/appearance_binding.h"
#include "app/theme/system_appearance.h"
#include "app/shell/velmora_app.h"
#include "kit/async/detached.h"
#include "kit/async/first_frame.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/drag_scroll.h"
#include "kit/ui/key_press.h"
#include "kit/ui/first_frame_watch.h"
#include "kit/ui/plain_label.h"
#include "velmora/app_entry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace vl {

namespace {

// Within the splash's shortest showing, so a window that is never exposed still restores on time.
constexpr int kFirstFrameFallbackMs = 1500;

// Owns what the root application needs for its whole life, and takes it down in order: the screens
// first, then what they watch, the container last.
class AppRoot : public QWidget {
public:
    explicit AppRoot(engine::AppHost* host) {
        setObjectName(QStringLiteral("velmora_root"));
        kit::ui::DragScroll::install(QCoreApplication::instance());
        kit::ui::ReturnPress::install(QCoreApplication::instance());
        kit::ui::installAccessibleFaces();
        container_ = std::make_unique<kit::ProviderContainer>();
        scope_ = std::make_unique<LocalizationScope>();
        system_ = createSystemAppearance();
        binding_ =
            std::make_unique<AppearanceBinding>(*container_, *system_, *scope_, kit::theme::ThemeManager::instance());
        sessionBridge_ = publishAuthSession(*container_);
        auto badge = host ? std::make_shared<AppBadge>(host->messenger()) : nullptr;
        app_ = new VelmoraApp(*container_, std::move(badge), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(app_);
    }

    ~AppRoot() override {
        delete app_;
        sessionBridge_ = {};
        binding_.reset();
        system_.reset();
        scope_.reset();
        container_.reset();
    }

private:
    std::unique_ptr<kit::ProviderContainer> container_;
    std::unique_ptr<LocalizationScope> scope_;
    std::unique_ptr<SystemAppearance> system_;
    std::unique_ptr<AppearanceBinding> binding_;
    kit::Subscription sessionBridge_;
    VelmoraApp* app_ = nullptr;
};

} // namespace

QWidget* startFailureScreen(const std::exception_ptr& error) {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("velmora_start_failure"));
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(32, 32, 32, 32);
    // No language is set yet: resolve it as the root would, never from a system locale the texts lack.
    const QString language = resolveAppLocale(ThemeController::localePref.read(*kit::prefs::PrefsStore::shared()));
    const auto l10n = lookupAppLocalizations(QLocale(language));
    QLabel* message = kit::ui::makePlainLabel(errorMessage(*l10n, error), root);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    return root;
}

QCoro::Task<void> main(engine::AppHost* host) {
    // From the start: a logout or shutdown meanwhile ends the app in order, not at once.
    endWithTheDesktopSession();
    try {
        co_await initPlatformAuth();
        initApiClients();
        co_await warmAppVersion();
        const std::optional<QString> saved = ThemeController::localePref.read(*kit::prefs::PrefsStore::shared());
        setDefaultAppLocale(resolveAppLocale(saved));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qWarning().noquote() << "[main] start failure:" << kit::exceptionText(error);
        if (host)
            host->setRootWidget(startFailureScreen(error));
        co_return;
    }

    // The session restore reads the keyring; that waits for the first frame (the splash shows for
    // two seconds anyway), so the keyring's libraries are not loaded before it.
    kit::FirstFrame& firstFrame = kit::FirstFrame::shared();
    firstFrame.hold();
    auto* root = new AppRoot(host);
    if (host)
        host->setRootWidget(root);
    else
        root->show();
    kit::ui::openOnFirstFrame(root, firstFrame, kFirstFrameFallbackMs);
    kit::startDetached("update", runLaunchUpdateCheck()); // not awaited: it runs beside the session restore
}

} // namespace vl

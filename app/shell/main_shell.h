#pragma once

#include "app/util/app_lifecycle.h"
#include "app/util/layout.h"
#include "kit/async/subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QStackedLayout;
class QAbstractButton;

namespace vl::kit {
class ProviderContainer;
} // namespace vl::kit
namespace vl::kit::router {
class StatefulNavigationShell;
} // namespace vl::kit::router
namespace vl::kit::ui {
class NavRail;
class RailButton;
class BottomNavBar;
} // namespace vl::kit::ui

namespace vl {

class AppLocalizations;
class ChatRefCountController;

// The signed-in work area: the branches of the router's shell with a side rail on wide windows and a
// bottom tab bar otherwise, both with unread badges. Holds the messenger connection open while the
// messenger branch is shown and the application is in the foreground.
class MainShell : public QWidget {
    Q_OBJECT
public:
    MainShell(kit::router::StatefulNavigationShell* shell, kit::ProviderContainer& container,
              QWidget* parent = nullptr);
    ~MainShell() override;

    kit::router::StatefulNavigationShell* navigationShell() const { return shell_; }
    bool isWide() const { return wide_; }
    bool holding() const { return holding_; }
    bool foreground() const { return foreground_; }

    // The application's lifecycle as the shell hears it (fed by the window's AppLifecycle).
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Switches to branch i; the branch already shown goes back to its first page.
    void onTabTapped(int index);

    // Opens an address outside the client; defaults to the platform's URL launcher.
    using ExternalOpener = std::function<void(const QString& url)>;
    void setExternalOpener(ExternalOpener opener) { openExternal_ = std::move(opener); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildRail();
    void buildBottomBar();
    void applyLayout();
    QWidget* counterpartOf(QWidget* item) const;
    void applyTexts(const AppLocalizations& l10n);
    void refreshSelection();
    void refreshBadges();
    void refreshUpdateGate();
    void scheduleReconcile();
    void reconcile();
    bool onSettings() const;
    // Whether the profile branch, shown or not, was left on the desktop settings screen.
    bool profileBranchOnSettings() const;
    int messengerBranch() const;
    int profileBranch() const;
    void openOnTheWeb();
    void watchWindow();

    QPointer<kit::router::StatefulNavigationShell> shell_;
    kit::ProviderContainer& container_;
    ChatRefCountController* refCount_ = nullptr;
    bool holding_ = false;
    bool foreground_ = true;
    bool wide_ = false;
    bool reconcileQueued_ = false;
    QPointer<AppLifecycle> lifecycle_;

    QStackedLayout* gate_ = nullptr;
    QWidget* frame_ = nullptr;
    QWidget* updateScreen_ = nullptr;
    QGridLayout* grid_ = nullptr;
    kit::ui::NavRail* rail_ = nullptr;
    QWidget* divider_ = nullptr;
    kit::ui::BottomNavBar* bottomBar_ = nullptr;
    std::vector<kit::ui::RailButton*> tabButtons_; // by tab index; null for the avatar
    kit::ui::RailButton* webButton_ = nullptr;
    kit::ui::RailButton* settingsButton_ = nullptr;
    QAbstractButton* avatarButton_ = nullptr;
    ExternalOpener openExternal_;
    std::vector<kit::Subscription> subscriptions_;
};

} // namespace vl

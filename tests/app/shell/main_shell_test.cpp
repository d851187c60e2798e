#include "app/config/app_config.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"
#include "app/shell/main_shell.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/router/router.h"
#include "kit/ui/bottom_nav_bar.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/nav_rail.h"
#include "kit/ui/snack_bar_host.h"
#include "app/config/platform_services.h"
#include "velmora/services/url_launcher.h"

#include "tests/support/app_look.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

// Every control a screen reader or the keyboard can reach, found through the accessibility interface, that
// has no name: described by its role and object name.
QStringList unnamedControls(QWidget* root) {
    static const QSet<QAccessible::Role> interactive = {
        QAccessible::PushButton, QAccessible::CheckBox,   QAccessible::RadioButton, QAccessible::EditableText,
        QAccessible::ComboBox,   QAccessible::Slider,     QAccessible::SpinBox,     QAccessible::PageTab,
        QAccessible::Link,       QAccessible::ButtonMenu, QAccessible::MenuItem,
    };
    QStringList unnamed;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || node->state().invisible)
            return;
        if ((interactive.contains(node->role()) || node->state().focusable) && !node->state().disabled &&
            node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 role %2")
                           .arg(node->object() ? node->object()->objectName() : QString())
                           .arg(int(node->role()));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return unnamed;
}

class MainShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        RedirectSession in{RedirectSession::Phase::Data, false, true, false, true, true};
        container.notifier(redirectSessionProvider).publish(in);
        router = container.read(routerProvider);
        window.resize(1000, 800);
        router->rootNavigator()->setParent(&window);
        router->rootNavigator()->resize(window.size());
        window.show();
        router->go(QStringLiteral("/home"));
        QCoreApplication::processEvents();
    }
    MainShell* shell() { return window.findChild<MainShell*>(QStringLiteral("mainShell")); }
    ChatRefCountController& counter() { return container.notifier(chatRefCountProvider); }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    LocalizationScope scope; // the sign-in screen a sign-out lands on reads its texts from it
    kit::ProviderContainer container;
    std::shared_ptr<kit::router::Router> router;
    QWidget window;
};

TEST_F(MainShellTest, RailAvatarShowsTheMembersInitial) {
    auto* avatar = window.findChild<QAbstractButton*>(QStringLiteral("railAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("initial").toString(), QString()) << "no name: the person glyph";
    const struct {
        const char* name;
        const char* initial;
    } cases[] = {{"alice kim", "A"}, {"  bo", "B"}, {"김민지", "김"}, {"\U0001F600 smile", "\U0001F600"}};
    for (const auto& c : cases) {
        RedirectSession in{RedirectSession::Phase::Data, false, true, false, true, true};
        in.memberName = QString::fromUtf8(c.name);
        container.notifier(redirectSessionProvider).publish(in);
        settle();
        EXPECT_EQ(avatar->property("initial").toString(), QString::fromUtf8(c.initial)) << c.name;
    }
}

TEST_F(MainShellTest, RailFromEightHundredFortyBarBelow) {
    ASSERT_NE(shell(), nullptr);
    window.resize(840, 800);
    router->rootNavigator()->resize(window.size());
    settle();
    EXPECT_TRUE(shell()->isWide());
    EXPECT_TRUE(shell()->findChild<kit::ui::NavRail*>()->isVisible());
    EXPECT_FALSE(shell()->findChild<kit::ui::BottomNavBar*>()->isVisible());
    window.resize(839, 800);
    router->rootNavigator()->resize(window.size());
    settle();
    EXPECT_FALSE(shell()->isWide());
    EXPECT_FALSE(shell()->findChild<kit::ui::NavRail*>()->isVisible());
    EXPECT_TRUE(shell()->findChild<kit::ui::BottomNavBar*>()->isVisible());
    EXPECT_FALSE(isWideLayout(nullptr));
}

// The desktop never reports a suspended application: the window itself tells when the member is away.
TEST_F(MainShellTest, MinimisedOrHiddenWindowPausesAndRestoringResumes) {
    MainShell* s = shell();
    ASSERT_NE(s, nullptr);
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, AppLifecycle::of(s), nullptr);
    s->onTabTapped(3);
    settle();
    ASSERT_TRUE(s->holding());
    const struct {
        const char* what;
        std::function<void()> act;
        bool holding;
    } steps[] = {
        {"minimised", [&] { window.showMinimized(); }, false},
        {"restored", [&] { window.showNormal(); }, true},
        {"hidden", [&] { window.hide(); }, false},
        {"shown", [&] { window.show(); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(s->holding(), step.holding);
        EXPECT_EQ(s->foreground(), step.holding);
    }
    EXPECT_EQ(counter().holders(), 1);
}

// A screen reader names every control of the shell and of the sign-in screen a sign-out lands on, and Tab
// stops only where a named control takes it.
TEST_F(MainShellTest, EveryReachableControlHasANameOnTheShellAndTheSignin) {
    const auto tabStops = [&] {
        QStringList stops;
        for (QWidget* w : window.findChildren<QWidget*>())
            if (w->isVisibleTo(&window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).trimmed().isEmpty())
                stops << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                       QString::fromLatin1(w->metaObject()->className()));
        return stops;
    };
    EXPECT_EQ(unnamedControls(&window), QStringList()) << "shell";
    EXPECT_EQ(tabStops(), QStringList()) << "shell";

    router->go(QStringLiteral("/auth/signin"));
    container.notifier(redirectSessionProvider).publish(RedirectSession{RedirectSession::Phase::Data});
    settle();
    ASSERT_NE(window.findChild<QLineEdit*>(QStringLiteral("authFieldInput")), nullptr);
    EXPECT_EQ(unnamedControls(&window), QStringList()) << "sign-in";
    EXPECT_EQ(tabStops(), QStringList()) << "sign-in";
}

// Every main screen as an assistive tool meets it: each focusable element named, no check box standing in
// for a tab. The screens show whatever they show without services (loading, error or empty faces).
TEST_F(MainShellTest, EveryFocusableElementOfEveryMainScreenIsNamed) {
    for (const char* path : {"/home", "/page", "/inbox", "/dm", "/me", "/settings"}) {
        router->go(QString::fromLatin1(path));
        settle();
        QTest::qWait(300);
        settle();
        QStringList unnamed;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node || node->state().invisible || node->state().offscreen)
                return;
            if (node->state().focusable && !node->state().disabled && node->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QStringLiteral("%1 (%2) role %3")
                               .arg(node->object() ? node->object()->objectName() : QString(),
                                    node->object() ? QString::fromLatin1(node->object()->metaObject()->className())
                                                   : QString())
                               .arg(int(node->role()));
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&window));
        EXPECT_TRUE(unnamed.isEmpty()) << path << ": " << unnamed.join(QStringLiteral("; ")).toStdString();
    }
}

// Keyboard focus on the rail follows the tab that is shown, never staying on one that is not.
TEST_F(MainShellTest, RailFocusFollowsTheSelectedTab) {
    auto* home = window.findChild<kit::ui::RailButton*>(QStringLiteral("railHome"));
    auto* chat = window.findChild<kit::ui::RailButton*>(QStringLiteral("railChat"));
    ASSERT_TRUE(home && chat);
    home->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), home);
    router->go(QStringLiteral("/dm"));
    settle();
    EXPECT_TRUE(chat->isSelected());
    EXPECT_EQ(QApplication::focusWidget(), chat);
    // Focus elsewhere stays where the member put it.
    auto* page = window.findChild<kit::ui::RailButton*>(QStringLiteral("railPage"));
    ASSERT_TRUE(page);
    page->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), page);
}

// The rail's avatar is the profile, also once the gear has left the profile's tab on the settings.
TEST_F(MainShellTest, TheAvatarOpensTheProfileAfterTheSettings) {
    auto* settings = window.findChild<kit::ui::RailButton*>(QStringLiteral("railSettings"));
    auto* home = window.findChild<kit::ui::RailButton*>(QStringLiteral("railHome"));
    auto* avatar = window.findChild<QAbstractButton*>(QStringLiteral("railAvatar"));
    ASSERT_TRUE(settings && home && avatar);
    const auto click = [&](QWidget* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    };
    // From another tab, and from the settings themselves.
    for (QWidget* between : {static_cast<QWidget*>(home), static_cast<QWidget*>(nullptr)}) {
        SCOPED_TRACE(between ? "from Home" : "from the settings");
        click(settings);
        ASSERT_EQ(router->currentLocation(), QStringLiteral("/settings"));
        EXPECT_TRUE(settings->isSelected());
        if (between)
            click(between);
        click(avatar);
        EXPECT_EQ(router->currentLocation(), QStringLiteral("/me"));
        EXPECT_FALSE(settings->isSelected());
        EXPECT_TRUE(avatar->property("ringed").toBool());
    }
}

// Home's "Meeting notes" opens over Home, whatever tab owns the web page: Home stays selected, Back and the
// Home tab return to the dashboard, and each press opens one page: a second press while the page slides in
// opens nothing more, and the tile opens it again once the member is back.
TEST_F(MainShellTest, MeetingNotesOpenOverTheHomeTab) {
    // The page asks the service for a token first: nobody answers there.
    const QString nowhere = QStringLiteral("http://127.0.0.1:1");
    ScopedBaseUrlsForTesting offline({nowhere, nowhere, nowhere, nowhere});
    auto* shellRoute = router->shell();
    ASSERT_NE(shellRoute, nullptr);
    kit::router::Navigator* homeStack = shellRoute->branchNavigator(0);
    auto* homeTab = window.findChild<kit::ui::RailButton*>(QStringLiteral("railHome"));
    ASSERT_TRUE(homeStack && homeTab);
    const auto pressTile = [&](int presses) {
        QWidget* tile = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            tile = window.findChild<QWidget*>(QStringLiteral("homeTile-notes"));
            return tile && tile->isVisible();
        }));
        // Pressed again at once, as a quick double press lands while the page is still sliding in.
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(tile, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !homeStack->isAnimating(); }));
        settle();
    };
    const std::function<void()> back = [&] { router->pop(); };
    const std::function<void()> homeTabPress = [&] { QTest::mouseClick(homeTab, Qt::LeftButton); };
    const struct {
        int presses;
        const std::function<void()>& leave;
    } cases[] = {{1, back}, {1, homeTabPress}, {2, back}, {2, homeTabPress}, {1, back}};
    for (const auto& [presses, leave] : cases) {
        SCOPED_TRACE(presses);
        pressTile(presses);
        EXPECT_EQ(shellRoute->currentIndex(), 0);
        EXPECT_TRUE(homeTab->isSelected());
        ASSERT_EQ(homeStack->count(), 2);
        EXPECT_EQ(homeStack->topWidget()->objectName(), QStringLiteral("pageWebViewScreen"));
        EXPECT_FALSE(shellRoute->isBranchBuilt(1)) << "the Pages tab is not opened for it";
        leave();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !homeStack->isAnimating(); }));
        settle();
        EXPECT_EQ(homeStack->count(), 1);
        EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
    }
}

TEST_F(MainShellTest, MessengerHoldFollowsTabAndLifecycle) {
    MainShell* s = shell();
    ASSERT_NE(s, nullptr);
    // The steps below drive the lifecycle themselves; a window manager's focus changes must not add to them.
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, AppLifecycle::of(s), nullptr);
    const int refreshesBefore = container.notifier(chatChannelsProvider).refreshCount(); // showing may activate
    struct Step {
        const char* what;
        std::function<void()> act;
        bool holding;
        int acquires;
        int releases;
    };
    const Step steps[] = {
        {"home", [] {}, false, 0, 0},
        {"chat", [&] { s->onTabTapped(3); }, true, 1, 0},
        {"paused", [&] { s->didChangeAppLifecycleState(AppLifecycleState::Paused); }, false, 1, 1},
        {"inactive", [&] { s->didChangeAppLifecycleState(AppLifecycleState::Inactive); }, false, 1, 1},
        {"resumed", [&] { s->didChangeAppLifecycleState(AppLifecycleState::Resumed); }, true, 2, 1},
        {"hidden", [&] { s->didChangeAppLifecycleState(AppLifecycleState::Hidden); }, true, 2, 1},
        {"inbox", [&] { s->onTabTapped(2); }, false, 2, 2},
        {"chat again", [&] { s->onTabTapped(3); }, true, 3, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(s->holding(), step.holding);
        EXPECT_EQ(counter().acquireCount(), step.acquires);
        EXPECT_EQ(counter().releaseCount(), step.releases);
    }
    EXPECT_EQ(container.notifier(chatChannelsProvider).refreshCount() - refreshesBefore, 1); // once, on resume
    // Leaving the work area while on Chat releases exactly one reference, after the teardown.
    router->go(QStringLiteral("/auth/signin"));
    RedirectSession out{RedirectSession::Phase::Data};
    container.notifier(redirectSessionProvider).publish(out);
    settle();
    EXPECT_EQ(counter().releaseCount(), 3);
    EXPECT_EQ(counter().holders(), 0);
}

// "Open on the web" hands the web application's address to the system; when no browser takes it, the member is
// told in a snack bar, in the language of the moment, and an opened browser says nothing.
TEST_F(MainShellTest, OpenOnTheWebWithNoBrowserSaysSo) {
    struct Launcher : services::UrlLauncher {
        QList<QUrl> launched;
        bool accept = false;
        bool canLaunch(const QUrl&) const override { return true; }
        QCoro::Task<bool> launch(QUrl url) override {
            launched.append(url);
            co_return accept;
        }
    } launcher;
    PlatformServices::setUrlLauncher(&launcher);
    const auto forget = qScopeGuard([] { PlatformServices::setUrlLauncher(nullptr); });
    auto* snacks = new kit::ui::SnackBarHost(&window, kit::ui::SnackBarScope::Window);
    auto* web = window.findChild<kit::ui::RailButton*>(QStringLiteral("railOpenOnWeb"));
    ASSERT_NE(web, nullptr);
    const struct {
        const char* locale;
        bool accept;
        const char* told; // "" when nothing is shown
    } cases[] = {
        {"en", false, "Could not open the web page"},
        {"ko", false, "웹 페이지를 열지 못했습니다"},
        {"en", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.accept ? ", opened" : ", refused"));
        scope.setLocale(QString::fromLatin1(c.locale));
        snacks->hideCurrent();
        launcher.accept = c.accept;
        launcher.launched.clear();
        QTest::mouseClick(web, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.launched.isEmpty(); }, 10000));
        settle();
        EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl(webBaseUrl())});
        EXPECT_EQ(snacks->isShowing(), !c.accept);
        EXPECT_EQ(snacks->isShowing() ? snacks->currentText().toStdString() : "", c.told);
    }
    scope.setLocale(QStringLiteral("en"));
}

TEST_F(MainShellTest, BadgesCapOnTheRailOnly) {
    ChatChannelList channels(2);
    channels[0].id = QStringLiteral("a");
    channels[0].unreadCount = 60;
    channels[1].id = QStringLiteral("b");
    channels[1].unreadCount = 40;
    container.notifier(chatChannelsProvider).setState(channels);
    settle();
    auto* chat = shell()->findChild<kit::ui::RailButton*>(QStringLiteral("railChat"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->badgeText(), QStringLiteral("99+"));
    EXPECT_EQ(shell()->findChild<kit::ui::BottomNavBar*>()->item(3)->badgeText(), QStringLiteral("100"));
    if (!qEnvironmentVariableIsEmpty("VL_TEST_OUTPUT")) {
        test::loadAppLook();
        // The rail at the wide size, the bottom bar at the start size.
        for (const auto& [size, prefix] :
             {std::pair{QSize(1000, 800), "main_shell"}, std::pair{QSize(430, 880), "main_shell_narrow"}}) {
            window.resize(size);
            router->rootNavigator()->resize(size);
            test::saveBothLooks(window, QLatin1String(prefix), [this] { settle(); });
        }
    }
}

} // namespace
} // namespace vl

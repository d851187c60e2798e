/*
 * Drives the wide settings screen as a user would: pick a category, work the controls of the pane
 * it shows, then compare the widgets with the stored preferences and with what the fixture
 * recorded. The screen gets its outside effects as callbacks, so signing out, picking a folder and
 * opening a route end in counters and lists instead of real actions. A test prepares sessions,
 * preferences or the startup state first, opens the screen, selects a category and only then looks
 * up widgets, because lookups search the current pane alone. Further tests walk all panes for
 * titles, accessible names and text contrast.
 */
#include "app/shell/wide_settings_screen.h"

#include "app/api/app_globals.h"
#include "app/shell/wide_settings_panes.h"
#include "app/state/wide_prefs_controller.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/toggle_switch.h"
#include "tests/app/shell/settings_fixture.h"
#include "tests/support/accessibility_walk.h"
#include "tests/support/await.h"
#include "tests/support/contrast.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace vl {
namespace {

using test::await;

class WideSettingsTest : public test::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The reader is a process-wide global, so the old one is kept and put back in TearDown;
        // the fixed answer makes the About line predictable.
        savedVersionReader_ = appGlobals().readPackageVersion;
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.2.0+7");
        };
    }
    void TearDown() override {
        // The screen goes first: it was built on the container and on callbacks into this fixture,
        // which the base class may then take down.
        screen_.reset();
        appGlobals().readPackageVersion = savedVersionReader_;
        SettingsTest::TearDown();
    }

    // Builds and shows a fresh screen, replacing an earlier one. Call it after the fakes are set
    // up, since panes may read them as they are built.
    WideSettingsScreen& open() {
        WideSettingsActions actions;
        actions.signOut = recordSignOut();
        // `picked` is read at each click, so a test can change the answer between clicks; while it
        // is empty the picker counts as cancelled.
        actions.pickFolder = [this](QWidget*, const QString& start) {
            pickerStarts << start;
            return picked;
        };
        actions.push = [this](const QString& location) { pushed << location; };
        screen_ = std::make_unique<WideSettingsScreen>(*container, actions);
        screen_->resize(1100, 700);
        screen_->show();
        QApplication::processEvents();
        return *screen_;
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        // Searches only the pane on show and gives null for a widget of another category, so
        // select the category first and look up again after switching.
        return screen_->pane()->findChild<T*>(QString::fromLatin1(name));
    }
    QString downloadText() const { return find<QLabel>("settingsDownloadPath")->text(); }
    // Reads the provider's current value, with the defaults standing in when it has none, rather
    // than the file behind it.
    WidePrefs stored() { return widePrefsOrDefaults(container->read(widePrefsProvider)); }

    std::unique_ptr<WideSettingsScreen> screen_;
    std::optional<QString> picked;
    QStringList pickerStarts;
    QStringList pushed;
    std::function<QCoro::Task<std::optional<QString>>()> savedVersionReader_;
};

TEST_F(WideSettingsTest, EveryPaneLightAndDark) {
    api->sessions = {test::session("s1", "This laptop", true, "web", QDateTime::currentDateTime().addSecs(-120)),
                     test::session("s2", "Phone", false, "mobile")};
    auto& screen = open();
    EXPECT_EQ(screen.selected(), SettingsCategory::General);
    const struct {
        SettingsCategory category;
        const char* name;
        const char* title;
        const char* titleLabel = "settingsPaneTitle";
    } panes[] = {
        {SettingsCategory::General, "general", "General"},
        {SettingsCategory::Chat, "chat", "Chat"},
        // The app settings screen itself, embedded.
        {SettingsCategory::Display, "display", "App Settings", "appSettingsTitle"},
        {SettingsCategory::Notifications, "notifications", "Inbox"},
        {SettingsCategory::Security, "security", "Security"},
        {SettingsCategory::Version, "version", "About"},
    };
    for (const auto& p : panes) {
        screen.findChild<QPushButton*>(QStringLiteral("settingsCategory-") + QString::fromLatin1(p.name))->click();
        QTest::qWait(0);
        QApplication::processEvents();
        EXPECT_EQ(screen.selected(), p.category);
        EXPECT_TRUE(screen.findChild<QPushButton*>(QStringLiteral("settingsCategory-") + QString::fromLatin1(p.name))
                        ->isChecked());
        // Taken from the pane afresh for every category; the Display pane names its title label
        // differently, hence the name in the table.
        auto* title = screen.pane()->findChild<QLabel*>(QString::fromLatin1(p.titleLabel));
        ASSERT_TRUE(title) << p.name;
        EXPECT_EQ(title->text(), QString::fromUtf8(p.title));
        saveBothThemes(screen, QStringLiteral("settings_screen_") + QString::fromLatin1(p.name));
    }
    // About: the version line once the package information is read.
    (void)QTest::qWaitFor(
        [this] { return !find<kit::ui::SettingsRow>("settingsAboutRow")->subtitleLabel()->text().isEmpty(); }, 2000);
    // The wait above drops its result, so a version that never arrives shows up here as a mismatch
    // with the actual text.
    EXPECT_EQ(find<kit::ui::SettingsRow>("settingsAboutRow")->subtitleLabel()->text(),
              QStringLiteral("Version 1.2.0+7"));
}

// What an assistive tool finds: the categories as tabs (the selected one marked), every focusable element of
// every pane named.
TEST_F(WideSettingsTest, CategoriesAreTabsAndEveryFocusableElementIsNamed) {
    api->sessions = {test::session("s1", "This laptop", true, "web", QDateTime::currentDateTime().addSecs(-120))};
    auto& screen = open();
    // Same order as `categories`, index by index. These are the names of the tabs, not the pane
    // titles: the fourth tab is "Notification settings" while its pane is titled "Inbox".
    const QStringList names{"General", "Chat", "Display", "Notification settings", "Security", "About"};
    const SettingsCategory categories[] = {SettingsCategory::General,  SettingsCategory::Chat,
                                           SettingsCategory::Display,  SettingsCategory::Notifications,
                                           SettingsCategory::Security, SettingsCategory::Version};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        screen.select(categories[i]);
        QApplication::processEvents();
        // Collected again after each selection, because the pane's elements change with it.
        const QList<test::FocusableElement> elements = test::focusableElements(&screen);
        QStringList tabs;
        QString selected;
        for (const auto& e : elements) {
            if (e.role == QAccessible::PageTab) {
                tabs << e.name;
                if (e.selected)
                    selected = e.name;
            }
            if (e.objectName.startsWith(QStringLiteral("settingsCategory-"))) {
                EXPECT_EQ(e.role, QAccessible::PageTab) << e.name.toStdString();
            }
        }
        // Joined into one string, the comparison covers names, order and count together, and a
        // failure prints both lists. A seventh tab or a swapped pair would fail.
        EXPECT_EQ(tabs.join(QLatin1Char('|')), names.join(QLatin1Char('|')));
        EXPECT_EQ(selected, names[i]);
        EXPECT_EQ(test::unnamed(elements).join(QStringLiteral("; ")), QString());
    }
    // Pressing a tab through the interface selects it.
    auto* chat = screen.findChild<QPushButton*>(QStringLiteral("settingsCategory-chat"));
    // The loop ended on the last category; starting from General means that only the press below
    // can bring Chat up.
    screen.select(SettingsCategory::General);
    QAccessible::queryAccessibleInterface(chat)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(screen.selected(), SettingsCategory::Chat);
}

// Every text of every pane, the section titles on the page's own colour among them, and the selected category
// read in either theme, measured on what the window draws under them (a label's own palette may name another
// colour than the page, card or fill it sits on).
TEST_F(WideSettingsTest, EveryTextReadsOnWhatIsDrawnUnderItInEitherTheme) {
    api->sessions = {test::session("s1", "This laptop", true, "web", QDateTime::currentDateTime().addSecs(-120))};
    auto& screen = open();
    const SettingsCategory categories[] = {SettingsCategory::General,  SettingsCategory::Chat,
                                           SettingsCategory::Display,  SettingsCategory::Notifications,
                                           SettingsCategory::Security, SettingsCategory::Version};
    // Gathers every text measured, so the check at the end can prove that the walk reached real
    // labels and did not pass by skipping them all.
    QStringList read;
    for (const bool dark : {false, true}) {
        setDark(dark);
        for (const SettingsCategory category : categories) {
            screen.select(category);
            QApplication::processEvents();
            const char* theme = dark ? " (dark)" : " (light)";
            for (QLabel* label : screen.pane()->findChildren<QLabel*>()) {
                // The push switch is off and cannot be turned on: its row is drawn disabled on purpose.
                if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->isEnabled())
                    continue;
                SCOPED_TRACE(label->text().toStdString() + theme);
                // Colours come from the rendered pixels, so the pane must be laid out and the
                // theme applied first; hence the events processed after each selection.
                const test::DrawnColours drawn = test::drawnColours(label);
                EXPECT_GE(test::contrast(drawn.ink, drawn.background), 4.5)
                    << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
                read << label->text();
            }
            // Finds the checked category button by its name prefix; the assertion stops the test
            // before a null button is measured.
            QPushButton* selected = nullptr;
            for (auto* button : screen.findChildren<QPushButton*>())
                if (button->objectName().startsWith(QStringLiteral("settingsCategory-")) && button->isChecked())
                    selected = button;
            ASSERT_NE(selected, nullptr);
            SCOPED_TRACE(selected->text().toStdString() + theme);
            // Inside the rounded fill: its corners show the column's surface.
            const test::DrawnColours drawn = test::drawnColours(selected, selected->rect().adjusted(10, 0, -10, 0));
            EXPECT_GE(test::contrast(drawn.ink, drawn.background), 4.5)
                << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
        }
    }
    // Back to light, so the theme does not carry over from the dark pass.
    setDark(false);
    for (const char* text : {"When off, the app starts at the sign-in screen next time", "Sign-in", "Theme"})
        EXPECT_TRUE(read.contains(QString::fromUtf8(text))) << text;
}

TEST_F(WideSettingsTest, EmptyStoreShowsDefaultsAndSwitchesWriteThePreferences) {
    open();
    auto* autoLogin = find<kit::ui::ToggleSwitch>("settingsAutoLoginSwitch");
    EXPECT_TRUE(autoLogin->isChecked());
    autoLogin->click();
    QApplication::processEvents();
    EXPECT_FALSE(autoLogin->isChecked());
    // The change is checked in two places: the controller's state here and the shared preferences
    // store below, which shows that it was also written.
    EXPECT_FALSE(stored().autoLogin);
    EXPECT_EQ(WidePrefsController::autoLoginPref.read(*kit::prefs::PrefsStore::shared()), false);

    screen_->select(SettingsCategory::Chat);
    auto* preview = find<kit::ui::ToggleSwitch>("settingsLinkPreviewSwitch");
    EXPECT_TRUE(preview->isChecked());
    EXPECT_EQ(downloadText(), QStringLiteral("Default (Downloads)"));
    // Asks whether the button would show inside the screen, which does not depend on the window
    // itself being on display.
    EXPECT_FALSE(find("settingsDownloadReset")->isVisibleTo(screen_.get()));

    // A value changed elsewhere shows at once.
    await(container->notifier(widePrefsProvider).setLinkPreview(false));
    QApplication::processEvents();
    EXPECT_FALSE(preview->isChecked());
}

TEST_F(WideSettingsTest, DownloadFolderChangeCancelAndReset) {
    open();
    screen_->select(SettingsCategory::Chat);
    auto* change = find<QPushButton>("settingsDownloadChange");

    // `picked` is still empty, so the picker is opened and cancelled, and no folder may be stored.
    change->click(); // cancelled picker
    QApplication::processEvents();
    EXPECT_EQ(stored().downloadDir, std::nullopt);

    picked = QStringLiteral("/home/ada/Velmora files");
    change->click();
    QApplication::processEvents();
    EXPECT_EQ(stored().downloadDir, picked);
    EXPECT_EQ(downloadText(), *picked);
    EXPECT_TRUE(find("settingsDownloadReset")->isVisibleTo(screen_.get()));
    saveBothThemes(*screen_, QStringLiteral("settings_screen_chat_folder"));

    change->click(); // starts in the current folder
    // One entry per click: the first two opened with no folder stored and so with an empty start,
    // the third with the folder chosen by the second. That third click picks the same folder
    // again, so the reset below still has something to clear.
    EXPECT_EQ(pickerStarts, (QStringList{QString(), QString(), *picked}));

    find<QPushButton>("settingsDownloadReset")->click();
    QApplication::processEvents();
    // Reset removes the stored value instead of storing the default's path, which is why the text
    // returns to the default wording and the button hides.
    EXPECT_EQ(stored().downloadDir, std::nullopt);
    EXPECT_EQ(downloadText(), QStringLiteral("Default (Downloads)"));
    EXPECT_FALSE(find("settingsDownloadReset")->isVisibleTo(screen_.get()));
}

TEST_F(WideSettingsTest, DisplayPaneIsTheAppSettingsWithoutABackButton) {
    auto& screen = open();
    screen.select(SettingsCategory::Display);
    QApplication::processEvents();
    // The pane is the app settings screen itself, so its own object name is expected here rather
    // than a wrapper's.
    EXPECT_EQ(screen.pane()->objectName(), QStringLiteral("appSettingsScreen"));
    EXPECT_FALSE(find("appSettingsBack")->isVisibleTo(screen_.get()));
    for (const auto* label : screen.pane()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("on their way"))) << label->text().toStdString();

    // A choice made here applies at once.
    auto* dark = find<QAbstractButton>("themeOption-dark");
    ASSERT_TRUE(dark->isVisibleTo(screen_.get()));
    dark->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dark->isChecked(); }, 2000));
}

TEST_F(WideSettingsTest, ALongDownloadFolderIsCutToTwoLines) {
    // 10 characters, then 30 times 22, then 3: a path of 673 characters, far more than two lines
    // of the row can hold.
    picked =
        QStringLiteral("/home/ada/") + QStringLiteral("very-long-folder-name/").repeated(30) + QStringLiteral("end");
    open();
    screen_->select(SettingsCategory::Chat);
    find<QPushButton>("settingsDownloadChange")->click();
    QApplication::processEvents();
    auto* title = find<QLabel>("settingsDownloadPath");
    const QStringList lines = title->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << title->text().toStdString();
    // The first line must be an unchanged beginning of the path; only the last line may end in an
    // ellipsis, and the whole path stays in the tooltip.
    EXPECT_TRUE(picked->startsWith(lines.first()));
    EXPECT_EQ(title->toolTip(), *picked);
    // Measured with the label's own font against its inner width, so neither line may be clipped
    // at the edge.
    for (const QString& line : lines)
        EXPECT_LE(title->fontMetrics().horizontalAdvance(line), title->contentsRect().width());
    EXPECT_LE(find("settingsDownloadChange")->geometry().right(), find("settingsDownloadRow")->width())
        << "the path does not push its buttons out";
}

TEST_F(WideSettingsTest, LogOutOnlyOnConfirm) {
    open();
    find<QPushButton>("settingsLogOut")->click();
    // The click returns with the question still open, and the answer is given afterwards.
    // Declining must leave the count at zero and still let the second click ask again.
    answer(false);
    EXPECT_EQ(signOuts, 0);
    find<QPushButton>("settingsLogOut")->click();
    answer(true);
    (void)QTest::qWaitFor([this] { return signOuts == 1; }, 2000);
    // Exactly one sign-out; the wait above only gives it time to arrive.
    EXPECT_EQ(signOuts, 1);
}

TEST_F(WideSettingsTest, NotificationPane) {
    open();
    screen_->select(SettingsCategory::Notifications);
    auto* push = find<kit::ui::ToggleSwitch>("settingsPushSwitch");
    EXPECT_FALSE(push->isEnabled());
    // A disabled switch ignores the click, so it must still be off afterwards.
    push->click();
    EXPECT_FALSE(push->isChecked());
    // The row's signal is emitted directly, without a mouse event, to test where it leads; the
    // whole list is compared, so a second push would fail too.
    emit find<kit::ui::SettingsRow>("wide-settings-notification-manage")->activated();
    EXPECT_EQ(pushed, QStringList{QStringLiteral("/me/settings/notification")});
}

TEST_F(WideSettingsTest, StartAtLoginShowsWhatTheSystemReports) {
    // Set before the screen opens, because the switch asks for the state when it loads.
    launch->enabled = true;
    open();
    auto* toggle = find<kit::ui::ToggleSwitch>("settingsOpenAtLoginSwitch");
    (void)QTest::qWaitFor([toggle] { return toggle->isEnabled(); }, 2000);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    (void)QTest::qWaitFor([toggle] { return toggle->isEnabled(); }, 2000);
    // Both sides are compared: the switch and the fake system's own state.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(launch->enabled);

    launch->refuse = true; // the system keeps it off
    toggle->click();
    (void)QTest::qWaitFor([toggle] { return toggle->isEnabled(); }, 2000);
    // The click asked for on, but the switch ends up off: it shows what the system reports after
    // the request, not what was asked.
    EXPECT_FALSE(toggle->isChecked());
}

// Holds its answers until released, to see the switch before the system has answered.
class PendingLaunchAtStartup : public LaunchAtStartup {
public:
    QTimer gate; // its timeout releases the answer
    QCoro::Task<bool> isSupported() override { co_return true; }
    QCoro::Task<bool> isEnabled() override {
        // Waits for the next timeout and would miss one that fired earlier, so the gate may start
        // only after this call is under way.
        co_await qCoro(&gate, &QTimer::timeout);
        co_return true;
    }
    QCoro::Task<bool> setEnabled(bool) override { co_return true; }
};

TEST_F(WideSettingsTest, StartAtLoginIsOffAndDisabledUntilLoaded) {
    // Shared, so the test keeps the gate in hand while the switch uses the same object.
    auto pending = std::make_shared<PendingLaunchAtStartup>();
    pending->gate.setSingleShot(true);
    kit::ui::ToggleSwitch toggle;
    new LaunchAtStartupSwitch(&toggle, pending);
    // Lets the switch get as far as it can without an answer; what is checked next is the state
    // during loading.
    QApplication::processEvents();
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(toggle.isEnabled());
    // Even at zero delay the timer fires only from the event loop, which the wait below runs; the
    // answer is then yes and the switch turns on.
    pending->gate.start(0);
    (void)QTest::qWaitFor([&toggle] { return toggle.isEnabled(); }, 2000);
    EXPECT_TRUE(toggle.isChecked());
}

} // namespace
} // namespace vl

/*
 * Checks the account screens from their plain rules up to their dialogs. The first tests call the
 * menu and title functions with hand-made values, and one drives the avatar against its own
 * server. The rest edit the fake member, sign in, open a screen and look widgets up by object
 * name, so those names are part of what the tests hold fixed. Navigation is recorded in lists
 * instead of carried out. The log-out tests go through the real dialog and then look at the
 * session, the requests sent or the colours drawn.
 */
#include "app/l10n/app_localizations.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/avatar_view.h"
#include "app/screens/me/me_screen.h"
#include "app/widgets/elided_label.h"
#include "kit/theme/theme_manager.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/app/screens/me/me_fixture.h"
#include "tests/support/contrast.h"
#include "tests/support/http/test_http_server.h"
#include "tests/support/image_bytes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace vl::test {
namespace {

// Keeps the order of the entries, so comparing the result also catches rows that changed places.
QStringList keysOf(const std::vector<MeMenuEntry>& entries) {
    QStringList keys;
    for (const auto& entry : entries)
        keys << entry.key;
    return keys;
}

// Each of the three permissions opens exactly one extra row, while owner, deputy or the company's
// allAdmin opens all three with no permission listed.
TEST(MeMenuEntries, RowsFollowPermissionsAndLeadership) {
    struct Case {
        const char* what;
        QStringList permissions;
        bool owner = false;
        bool deputy = false;
        bool allAdmin = false;
        QStringList rows;
    };
    const QStringList base{QStringLiteral("account"), QStringLiteral("notifications")};
    // The order matters here: account, notifications, permission, employee, userForms.
    const QStringList all = base + QStringList{"permission", "employee", "userForms"};
    const std::vector<Case> cases = {
        {"plain member", {}, false, false, false, base},
        {"permission_manage alone", {"permission_manage"}, false, false, false, base + QStringList{"permission"}},
        {"user_manage alone", {"user_manage"}, false, false, false, base + QStringList{"employee"}},
        {"settings_edit alone", {"settings_edit"}, false, false, false, base + QStringList{"userForms"}},
        {"unrelated permission", {"table_write"}, false, false, false, base},
        {"owner", {}, true, false, false, all},
        {"deputy", {}, false, true, false, all},
        {"everyone an administrator", {}, false, false, true, all},
    };
    // Both inputs are built new for each case, so no flag carries over to the next.
    for (const Case& c : cases) {
        UserInfoDto user;
        user.email = QStringLiteral("a@b.c");
        user.permissions = c.permissions;
        user.isOwner = c.owner;
        user.isDeputy = c.deputy;
        AccountInfoDto account;
        account.accessPolicy.allAdmin = c.allAdmin;
        const auto entries = meMenuEntries(user, account);
        EXPECT_EQ(keysOf(entries), c.rows) << c.what;
        // Each row leads to its own settings page.
        for (const auto& entry : entries)
            EXPECT_TRUE(entry.route.startsWith(QStringLiteral("/me/settings/"))) << c.what;
    }
}

TEST(LeaderTitle, TrimmedTitleOrAdmin) {
    // This test has no fixture, so it sets up its own English catalogue.
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    const auto& l = scope.localizations();
    EXPECT_EQ(leaderTitle(l, std::nullopt), QStringLiteral("Admin"));
    // A title of spaces trims to nothing and counts as no title, while "  CEO " comes back as
    // "CEO".
    EXPECT_EQ(leaderTitle(l, QStringLiteral("   ")), QStringLiteral("Admin"));
    EXPECT_EQ(leaderTitle(l, QStringLiteral("  CEO ")), QStringLiteral("CEO"));
}

class MeScreenTest : public MeTest {
protected:
    // The callbacks write into this fixture's lists, which outlive the screen because TearDown
    // destroys the window first.
    MeScreen* open() {
        MeNavigation navigation;
        navigation.push = [this](const QString& location) { pushed << location; };
        navigation.go = [this](const QString& location) { went << location; };
        auto* screen = show(new MeScreen(*container, navigation));
        return screen;
    }
    template <class T = QWidget>
    T* find(QWidget* root, const QString& name) {
        // Null when nothing matches, which is how the tests below check that a badge or row was
        // not built.
        return root->findChild<T*>(name);
    }
    QStringList pushed;
    QStringList went;
};

// The avatar's picture is held within the decoded pictures' budget, not as a copy of its own: on screen it is
// counted and stays while other pictures come and go; hidden, it goes for them and comes back when shown.
TEST(AvatarViewTest, ThePictureDrawnIsCountedWithTheDecodedPictures) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/red.png", Answer::text(200, pngBytes(80, 80, Qt::red), "image/png"));
    AvatarView avatar(40);
    avatar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&avatar));
    // Looks at the middle of the 40-pixel avatar in a fresh rendering, so it tells what is painted
    // and not just what the widget reports.
    const auto red = [&] { return avatar.grab().toImage().pixelColor(20, 20) == QColor(Qt::red); };
    avatar.setImageUrl(server.baseUrl() + QStringLiteral("/red.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar.showingImage() && red(); }, 60000));
    // Only the avatar has a picture at this point, so this is its share, used as the base for the
    // sums below.
    const qint64 drawn = ScaledPicture::heldBytes();
    ASSERT_GT(drawn, 0);

    // 64 MiB each: two fill the budget.
    const QByteArray tall = plainPngBytes(256, 65536);
    // Kept alive to the end of the test, so a picture that leaves the count was dropped for the
    // budget and not because its owner was destroyed. Each is 256 x 65536 pixels at 4 bytes, which
    // is 67,108,864 bytes.
    std::vector<std::unique_ptr<ScaledPicture>> others;
    const auto another = [&] {
        auto& other = others.emplace_back(std::make_unique<ScaledPicture>());
        other->setBytes(tall);
        other->show({256, 0}, Qt::KeepAspectRatio);
        return QTest::qWaitFor([&] { return other->decoded(); }, 120000);
    };
    ASSERT_TRUE(another());
    ASSERT_TRUE(another());
    EXPECT_TRUE(red());
    // The avatar's bytes and two tall pictures would pass the budget, so one had to go. The avatar
    // is on screen and stays, so the first tall picture went and only the last is added here.
    EXPECT_EQ(ScaledPicture::heldBytes(), drawn + others.back()->image().sizeInBytes()) << "drawn, so counted";

    avatar.hide();
    ASSERT_TRUE(another()); // the one decoded before goes first
    // The avatar's picture is now the oldest one held and no longer on screen, so this round drops
    // it. Two tall pictures remain, which is the sum checked next.
    ASSERT_TRUE(another());
    EXPECT_EQ(ScaledPicture::heldBytes(), 2 * others.back()->image().sizeInBytes()) << "hidden, it went";
    avatar.show();
    // The address is not set again: being shown is enough to bring the picture back.
    EXPECT_TRUE(QTest::qWaitFor(red, 60000)) << "shown again, it is decoded again";
    EXPECT_TRUE(avatar.showingImage());
}

// The member is edited before signIn because the screen reads the session, and the session takes
// its values from the sign-in answer.
TEST_F(MeScreenTest, CardShowsTheMemberAndBadgesFollowTheRole) {
    member.isOwner = true;
    member.isDeputy = true; // both: only the owner badge
    member.ownerTitle = QStringLiteral("  CEO ");
    signIn();
    MeScreen* screen = open();
    ASSERT_NE(find(screen, QStringLiteral("meContent")), nullptr);
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meName"))->text(), QStringLiteral("Hana Kim"));
    EXPECT_EQ(find<AvatarView>(screen, QStringLiteral("meAvatar"))->initial(), QStringLiteral("H"));
    ASSERT_NE(find(screen, QStringLiteral("meOwnerBadge")), nullptr);
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meOwnerBadgeText"))->text(), QStringLiteral("CEO"));
    EXPECT_EQ(find(screen, QStringLiteral("meDeputyBadge")), nullptr);
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meCompanyText"))->text(), QStringLiteral("Velmora Demo Co."));
    // text() is what is drawn and may be cut; this address is short enough to be shown whole.
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meEmailText"))->text(), QStringLiteral("hana@example.com"));
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("mePhoneText"))->text(), QStringLiteral("010-1000-0001"));
    EXPECT_EQ(find<QAbstractButton>(screen, QStringLiteral("meMenu-account"))->property("subtitle").toString(),
              QStringLiteral("hana@example.com"));
    // The badge turns with the theme: a light chip on the light theme, a deep one on the dark theme.
    auto* badge = find(screen, QStringLiteral("meOwnerBadge"));
    // The same badge is grabbed in both themes, so it has to repaint without being built again.
    // Dark comes first so that the loop ends in light.
    for (const bool dark : {true, false}) {
        kit::theme::ThemeManager::instance().setMode(dark ? kit::theme::ThemeMode::Dark : kit::theme::ThemeMode::Light);
        QApplication::processEvents();
        // Halfway across and one pixel down: clear of the rounded corners at the sides and above
        // the letters, so the colour is the fill's.
        const QColor fill = badge->grab().toImage().pixelColor(badge->width() / 2, 1);
        if (dark) {
            // Lightness runs from 0 to 1. The wide gap between 0.35 and 0.8 leaves room to adjust
            // the palette but not to mix up the themes.
            EXPECT_LT(fill.lightnessF(), 0.35) << fill.name().toStdString();
        } else {
            EXPECT_GT(fill.lightnessF(), 0.8) << fill.name().toStdString();
        }
    }
    saveBothThemes(*window, QStringLiteral("me_owner"));
}

// A contact longer than the card is cut with an ellipsis inside the card, never clipped at its edge.
TEST_F(MeScreenTest, ALongContactIsElidedWithinTheCard) {
    member.email = QStringLiteral("hana.kim.with.a.very.long.address.for.the.card@subsidiary.example-company.com");
    signIn();
    MeScreen* screen = open();
    // Lets the layout settle first, since the cut depends on the width the label is finally given.
    QCoreApplication::processEvents();
    auto* email = find<ElidedLabel>(screen, QStringLiteral("meEmailText"));
    ASSERT_NE(email, nullptr);
    // The cut touches only the drawn text; the full address stays available, in the tooltip too.
    EXPECT_EQ(email->fullText(), member.email);
    EXPECT_EQ(email->toolTip(), member.email);
    EXPECT_TRUE(email->text().endsWith(QChar(0x2026))) << email->text().toStdString();
    // Two separate limits: the cut text fits its label, and the label's right edge, mapped to the
    // screen's coordinates, lies within the screen. Either could hold while the other fails.
    EXPECT_LE(email->fontMetrics().horizontalAdvance(email->text()), email->width());
    EXPECT_LE(email->mapTo(screen, QPoint(email->width(), 0)).x(), screen->width());
    auto* phone = find<QLabel>(screen, QStringLiteral("mePhoneText"));
    ASSERT_NE(phone, nullptr);
    // The long address must not widen the card so far that its neighbour is pushed out.
    EXPECT_LE(phone->mapTo(screen, QPoint(phone->width(), 0)).x(), screen->width());
}

TEST_F(MeScreenTest, PlainMemberWithoutCompanyOrContactGetsNoBadgeRowAndNoSubtitle) {
    member.name = QStringLiteral("minjun");
    member.companyName.clear();
    member.email.clear();
    member.phone.clear();
    member.profileImage = QString(); // an empty address shows the initial
    signIn();
    MeScreen* screen = open();
    // The initial keeps the case of the name: "minjun" gives "m", not "M".
    EXPECT_EQ(find<AvatarView>(screen, QStringLiteral("meAvatar"))->initial(), QStringLiteral("m"));
    EXPECT_FALSE(find<AvatarView>(screen, QStringLiteral("meAvatar"))->showingImage());
    // The widgets must not exist at all; a hidden one would still be found and fail here. The
    // three menu rows are missing because this member has no permissions and no leading role.
    for (const char* absent : {"meOwnerBadge", "meDeputyBadge", "meCompany", "meEmail", "mePhone", "meMenu-permission",
                               "meMenu-employee", "meMenu-userForms"})
        EXPECT_EQ(find(screen, QString::fromLatin1(absent)), nullptr) << absent;
    // The account row itself stays; only its second line is empty when there is no email.
    EXPECT_TRUE(
        find<QAbstractButton>(screen, QStringLiteral("meMenu-account"))->property("subtitle").toString().isEmpty());
    saveBothThemes(*window, QStringLiteral("me_member"));
}

TEST_F(MeScreenTest, DeputyBadgeWithBlankTitleReadsAdminAndEmptyNameShowsQuestionMark) {
    member.name.clear();
    // Only the deputy flag is set, since an owner's badge would take the place of this one.
    member.isDeputy = true;
    member.deputyTitle = QStringLiteral("  ");
    signIn();
    MeScreen* screen = open();
    EXPECT_EQ(find<AvatarView>(screen, QStringLiteral("meAvatar"))->initial(), QStringLiteral("?"));
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meDeputyBadgeText"))->text(), QStringLiteral("Admin"));
}

TEST_F(MeScreenTest, SettingsButtonAndMenuRowsPushTheirRoutes) {
    // Without this permission the employee row would not be built, and the lookup below would give
    // null.
    member.permissions = {QStringLiteral("user_manage")};
    signIn();
    MeScreen* screen = open();
    find<QToolButton>(screen, QStringLiteral("meSettingsButton"))->click();
    find<QAbstractButton>(screen, QStringLiteral("meMenu-account"))->click();
    find<QAbstractButton>(screen, QStringLiteral("meMenu-notifications"))->click();
    auto* employee = find<QAbstractButton>(screen, QStringLiteral("meMenu-employee"));
    // The key goes to the row as it would for someone tabbing to it, so focus is set first.
    employee->setFocus(Qt::TabFocusReason);
    QTest::keyClick(employee, Qt::Key_Return); // the keyboard opens a row too
    // Compares the whole list, so a click that pushed twice or in another order fails as well.
    EXPECT_EQ(pushed, (QStringList{"/me/settings/app", "/me/settings/account", "/me/settings/notification",
                                   "/me/settings/employee"}));
}

TEST_F(MeScreenTest, FollowsTheSessionAndShowsProgressWhenSignedOut) {
    signIn();
    MeScreen* screen = open();
    // A null name matches any object name, so this finds a stacked widget by its type alone.
    auto* stack = find<QStackedWidget>(screen, QString());
    ASSERT_NE(stack, nullptr);
    // Edited before the invalidation, because the next sign-in request reads the member as it then
    // stands. The screen stays open and must pick up the new name by itself.
    member.name = QStringLiteral("Hana Park");
    container->invalidate(authControllerProvider);
    settle();
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("meName"))->text(), QStringLiteral("Hana Park"));

    test::await(container->notifier(authControllerProvider).logout());
    // The screen is not closed on sign-out; it turns to its progress page.
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("meLoading"));
}

// The sign-out path the account screen offers: a question, then the sign-out and the sign-in screen.
TEST_F(MeScreenTest, LogOutAsksFirstThenSignsOutAndGoesToSignIn) {
    signIn();
    MeNavigation navigation;
    navigation.go = [this](const QString& location) { went << location; };
    auto* screen = show(new AccountSettingsScreen(*container, navigation));
    auto* logOut = find<QPushButton>(screen, QStringLiteral("accountLogOut"));

    // The click returns while the question is still open, so the test can go on and press the
    // dialog's own buttons.
    logOut->click();
    kit::ui::ModalOverlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    saveBothThemes(*window, QStringLiteral("me_logout_dialog"));
    dialog->findChild<QPushButton*>(QStringLiteral("logoutCancel"))->click();
    QApplication::processEvents();
    // Cancelling must leave no trace: still signed in, and no request sent.
    EXPECT_TRUE(state().isAuthenticated);
    EXPECT_TRUE(requestsTo("/api/auth/logout").isEmpty());

    logOut->click();
    dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))->click();
    // The sign-out runs on after the click, and navigation is the sign that it got through. The
    // checks after this line rely on that wait.
    waitFor([&] { return !went.isEmpty(); });
    EXPECT_EQ(went, QStringList{QStringLiteral("/auth/signin")});
    EXPECT_FALSE(state().isAuthenticated);
    // Exactly one request over both rounds, so it came from the confirmed one.
    EXPECT_EQ(requestsTo("/api/auth/logout").size(), 1);
}

// The question's texts read on what is drawn under them in either theme, and so does "Log Out" in the dark
// theme and wherever the keyboard is on it: focused, it lies on the error container in that fill's own ink.
TEST_F(MeScreenTest, TheLogOutQuestionReadsOnWhatIsDrawnUnderIt) {
    signIn();
    auto* screen = show(new AccountSettingsScreen(*container, MeNavigation{}));
    find<QPushButton>(screen, QStringLiteral("accountLogOut"))->click();
    kit::ui::ModalOverlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"));
    // Measures the colours really drawn in the area, not the theme's values. 4.5 to 1 is the WCAG
    // AA minimum for normal text.
    const auto expectReads = [](QWidget* widget, const QRect& area, const std::string& what) {
        SCOPED_TRACE(what);
        const test::DrawnColours drawn = test::drawnColours(widget, area);
        EXPECT_GE(test::contrast(drawn.ink, drawn.background), 4.5)
            << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
    };
    struct Case {
        bool dark;
        bool focused;
    };
    // Light without focus is left out, so this test says nothing about that combination.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        // The theme changes under the open dialog, so its widgets must take on the new colours
        // without being built again.
        setDark(c.dark);
        const std::string theme = c.dark ? " (dark)" : " (light)";
        for (const char* name : {"dialogTitle", "dialogMessage"}) {
            auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
            expectReads(label, label->rect(), name + theme);
        }
        // The first case leaves the button focused, and the second needs it unfocused. Focus is
        // therefore moved to the panel, or the dark case would measure the focused fill.
        if (c.focused)
            confirm->setFocus(Qt::TabFocusReason);
        else
            dialog->panel()->setFocus(Qt::OtherFocusReason);
        // Focus and theme changes have to be handled before the colours are sampled, or the last
        // case's look could be measured.
        QApplication::processEvents();
        // Inside the rounded state layer: its corners show the dialog's surface.
        expectReads(confirm, confirm->rect().adjusted(12, 2, -12, -2),
                    std::string("Log Out") + (c.focused ? ", focused" : "") + theme);
    }
    setDark(false);
    dialog->findChild<QPushButton*>(QStringLiteral("logoutCancel"))->click();
}

// A recording holds audio the disk refused and the service has not got: the question says logging out loses it.
TEST_F(MeScreenTest, LogOutSaysWhenItWouldLoseRecordedAudio) {
    signIn();
    QTemporaryDir spoolDir;
    // This is a reference to an object shared beyond the test, which is why the end of the test
    // undoes what is set on it here.
    MeetingNoteRecordings& recordings = meetingNoteRecordings();
    recordings.setSpoolFolder(spoolDir.path());
    // Refuses each write for lack of space, so the audio can exist only in memory.
    recordings.spool().setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoSpace; });
    FakeRecorder recorder(clock);
    auto api = std::make_shared<FakeMeetingNoteApi>(clock);
    api->uploadFailure = 0;
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    // Has to come before create, which takes the dependencies as they are at that moment.
    recordings.placeIn(deps);
    auto session = MeetingNoteSession::create(deps, {});
    test::await(session->start({}, {}, {}));
    // From here the shared recordings know the session, so the audio fed next counts in what they
    // hold.
    recordings.adopt(session, 0);
    recorder.feed(tone(320000));
    // The condition the whole test stands on. Without it the dialog would ask the ordinary
    // question, and the failure would seem to lie in the text.
    ASSERT_TRUE(recordings.holdsUnkeptAudio());

    auto* screen = show(new AccountSettingsScreen(*container, MeNavigation{}));
    find<QPushButton>(screen, QStringLiteral("accountLogOut"))->click();
    kit::ui::ModalOverlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // Compared with the catalogue's own entry, so rewording the message does not break the test.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
              currentLocalizations().meetingNoteUnkeptLogOutBody());
    saveBothThemes(*window, QStringLiteral("me_logout_dialog_unsaved_audio"));
    dialog->findChild<QPushButton*>(QStringLiteral("logoutCancel"))->click();
    QApplication::processEvents();
    // Stops while the recorder, a local the session holds by pointer, still exists.
    recordings.shutdown();
    // Held for the member past the sign-out; no later test is that member.
    recordings.held().forgetNote(api->noteId);
    recordings.endRetries();
    // Done before the temporary folder is removed at the end of the scope, so the shared
    // recordings no longer point to it.
    recordings.setSpoolFolder({});
}

} // namespace
} // namespace vl::test

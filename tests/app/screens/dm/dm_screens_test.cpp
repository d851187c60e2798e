// The messenger screens against a loopback service: list rows, the split layout's panes, the member
// picker's errors, the operator's way out of a channel, drawer paging; and how each screen looks.
#include "tests/app/screens/dm/dm_fixture.h"
#include "tests/support/accessibility_walk.h"
#include "tests/support/contrast.h"
#include "tests/support/image_bytes.h"
#include "tests/support/png_text_chunk.h"

#include "app/chat/chat_media_format.h"
#include "app/screens/dm/widgets/chat_file_image.h"
#include "app/screens/dm/widgets/media_players.h"
#include "app/images/user_avatar.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/dm/channel_drawer_screen.h"
#include "app/screens/dm/channel_settings_screen.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/screens/dm/chat_room_screen.h"
#include "app/screens/dm/chat_split_layout.h"
#include "app/screens/dm/member_picker_screen.h"

#include "app/l10n/bind_text.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// Adds to the shared messenger fixture a router and a settings screen for the tests that navigate.
// Tests without navigation build their own screens on the stack with an empty router slot.
class DmScreens : public DmScreenTest {
protected:
    // The order matters: the screen was built on the router's slot and on the container, so it
    // goes first, then the router, and the base fixture is taken down last.
    void TearDown() override {
        settingsPage.reset();
        nav.reset();
        DmScreenTest::TearDown();
    }
    // g1's settings, loaded, under a router that knows the channel list and the invite page.
    void openSettingsUnderRouter(const char* start) {
        // The start location is the caller's, so that a test can begin away from the place it
        // expects to be taken to.
        kit::router::RouterConfig config;
        config.initialLocation = QString::fromLatin1(start);
        addRecordingRoutes(config, {"/dm", "/dm/:channelId/invite"});
        // The router has to exist before the screen, whose slot points at it. The slot holds a
        // QPointer, which turns null by itself once the router is destroyed.
        nav = std::make_unique<kit::router::Router>(config);
        settingsPage = std::make_unique<ChannelSettingsScreen>(
            container, std::make_shared<QPointer<kit::router::Router>>(nav.get()), QStringLiteral("g1"));
        settingsPage->resize(420, 760);
        settingsPage->show();
        // Callers act on the loaded channel at once, so the helper returns only after it has
        // arrived. A failed ASSERT ends this helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return settingsPage->channel().has_value(); }));
    }

    // A click on the colleague's row, as the member does it.
    static void clickPick(MemberPickerScreen& picker, std::int64_t id) {
        // A negative row means the colleague is not on offer; the id in the message tells which
        // one.
        const int row = picker.model()->rowOf(id);
        ASSERT_GE(row, 0) << id;
        QListView* list = picker.list();
        // The row must be scrolled into view before its rectangle is read, or the click could fall
        // outside the viewport.
        list->scrollTo(picker.model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(picker.model()->index(row)).center());
    }

    // Declared before the screen, so that it is also destroyed after it when members go in reverse
    // order.
    std::unique_ptr<kit::router::Router> nav;
    // Filled by openSettingsUnderRouter(); null in the tests that do not call it.
    std::unique_ptr<ChannelSettingsScreen> settingsPage;
};

TEST_F(DmScreens, TheListShowsEachChannelWithItsBadgeTimeAndAvatar) {
    // The third argument is the selected channel; the list marks that row and no other checked
    // here.
    ChatListScreen list(container, noRouter(), QStringLiteral("d2"));
    list.resize(420, 640);
    list.show();
    ASSERT_TRUE(waitFor([&] { return list.model()->count() == 3; }));
    // Looks the row up by id on each call, so the checks hold even when rows change places or
    // their content is replaced.
    const auto cell = [&](const QString& id) { return list.model()->item(list.model()->rowOf(id)); };
    EXPECT_EQ(cell("g1").title, QStringLiteral("Launch"));
    EXPECT_EQ(cell("g1").preview, QStringLiteral("Draft is ready"));
    EXPECT_EQ(unreadBadgeText(cell("g1").unreadCount), QStringLiteral("3"));
    // The service's count for this channel is past 99, which shows the cap at work in a real row.
    EXPECT_EQ(unreadBadgeText(cell("d2").unreadCount), QStringLiteral("99+"));
    EXPECT_TRUE(cell("d2").selected);
    EXPECT_FALSE(cell("g1").selected);
    EXPECT_EQ(cell("d2").avatarName, QStringLiteral("Bora Kim"));
    // Only me in it, nothing written: my own avatar, no time, no preview.
    EXPECT_EQ(cell("self").avatarName, QStringLiteral("Mina Park"));
    EXPECT_FALSE(cell("self").lastActivity.has_value());
    EXPECT_TRUE(cell("self").preview.isEmpty());
    EXPECT_FALSE(list.findChild<QLabel*>(QStringLiteral("dmListBanner"))->isVisible());
    saveBothThemes(list, QStringLiteral("dm_channel_list_narrow"));

    // A live message moves the count; a failed refresh shows the banner above the rows.
    MessageDto incoming;
    // The sender is user 2, not the signed-in user 1, so the message counts as unread: g1 goes
    // from 3 to 4.
    incoming.id = QStringLiteral("31");
    incoming.channelId = QStringLiteral("g1");
    incoming.senderId = QStringLiteral("2");
    incoming.text = QStringLiteral("One more");
    incoming.createdAt = QDateTime::currentDateTimeUtc();
    // Comes in as a live event. No request for the list is involved, so the row has to change from
    // the event alone.
    fake->send(MessageNewEvent{incoming});
    ASSERT_TRUE(waitFor([&] { return cell("g1").unreadCount == 4; }));
    EXPECT_EQ(cell("g1").preview, QStringLiteral("One more"));
    // Replaces the answer for the requests that follow. The 403 leads to the banner's own text for
    // a refused list.
    server.route("GET", "/v1/channels", Answer::json(403, R"({"error":"FORBIDDEN"})"));
    test::await(list.refresh());
    auto* banner = list.findChild<QLabel*>(QStringLiteral("dmListBanner"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), currentLocalizations().dmListForbidden());
    // A failed refresh keeps the rows already loaded; the banner is added to them and does not
    // take their place.
    EXPECT_EQ(list.model()->count(), 3);

    // The banner asks to pull down: pulling over it, as over the rows, loads the list again.
    const auto listLoads = [&] {
        // Counts the recorded loads of the list; each comparison adds 1 or 0.
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == "GET" && r.path == "/v1/channels";
        return n;
    };
    // Earlier loads are in the record too, so only growth past this number proves that the pull
    // caused one.
    const int before = listLoads();
    for (int i = 0; i < 4; ++i) {
        // One notch of the wheel upwards, 120 units in Qt. Four of them make up the pull.
        QWheelEvent up(QPointF(20, 10), banner->mapToGlobal(QPointF(20, 10)), {}, {0, 120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the banner itself and not to the list, because the gesture has to work where the
        // text asks for it.
        QApplication::sendEvent(banner, &up);
    }
    ASSERT_TRUE(waitFor([&] { return listLoads() > before; }));
    // The refresh must have ended before the list goes out of scope at the end of the test.
    ASSERT_TRUE(waitFor([&] { return !list.pull()->isRefreshing(); }));
}

// The wide layout with a room and its members: the list, the room and every member row are named and
// say what they are.
TEST_F(DmScreens, TheWideLayoutWithMembersIsNamedForAssistiveTools) {
    ChatSplitLayout layout(container, noRouter(), QStringLiteral("g1"));
    // At 1300 px, past the 1200 breakpoint, the panel stands beside the room without any choice
    // being made, so list, room and members are all there for the walk.
    layout.resize(1300, 700);
    layout.show();
    QApplication::processEvents();
    ASSERT_NE(layout.membersPanel(), nullptr);
    // Without rows the walk below would find nothing to object to and pass for the wrong reason.
    ASSERT_EQ(layout.membersPanel()->rowCount(), 3);
    const QList<test::FocusableElement> elements = test::focusableElements(&layout);
    // The helpers return the offenders, so an empty list passes and a full one prints which
    // elements are at fault.
    EXPECT_TRUE(test::unnamed(elements).isEmpty()) << test::unnamed(elements).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(test::misroled(elements).isEmpty())
        << test::misroled(elements).join(QStringLiteral("; ")).toStdString();
}

// The selected channel's title, preview, time and unread count, and a picked colleague's name, read on the selected
// fill as the list draws them, in either theme and at the widths where the list stands beside the room.
TEST_F(DmScreens, SelectedRowsReadOnTheirFillInEitherTheme) {
    // Measures what was painted instead of the theme's colour values: the ink and background found
    // in the given area of the viewport. Text has to reach 4.5, while the pill further down, being
    // a shape, has to reach 3.0.
    const auto expectReads = [](QWidget* viewport, const QRect& area, const char* what) {
        SCOPED_TRACE(what);
        const test::DrawnColours drawn = test::drawnColours(viewport, area);
        EXPECT_GE(test::contrast(drawn.ink, drawn.background), 4.5)
            << drawn.ink.name().toStdString() << " on " << drawn.background.name().toStdString();
    };
    QWidget window;
    auto* column = new QHBoxLayout(&window);
    // Without margins the layout is exactly as wide as the window, so the widths below are the
    // layout's own.
    column->setContentsMargins(0, 0, 0, 0);
    auto* layout = new ChatSplitLayout(container, noRouter(), QStringLiteral("g1"), &window);
    column->addWidget(layout);
    window.show();
    for (const bool dark : {false, true}) {
        setDark(dark);
        // Both widths are wide layouts: 840 is the first with the list beside the room, 1300 also
        // has the members panel.
        for (const int width : {840, 1300}) {
            SCOPED_TRACE(std::to_string(width) + (dark ? " dark" : " light"));
            window.resize(width, 700);
            QApplication::processEvents();
            ChannelListModel* model = layout->listScreen()->model();
            // The rows come from the service, so on the first round they may not be there yet.
            ASSERT_TRUE(waitFor([&] { return model->rowOf(QStringLiteral("g1")) >= 0; }));
            auto* view = layout->listScreen()->findChild<QListView*>(QStringLiteral("dmChannelList"));
            // Read again after each resize, because a row's rectangle moves with the layout.
            const QRect row = view->visualRect(model->index(model->rowOf(QStringLiteral("g1"))));
            ASSERT_TRUE(model->item(model->rowOf(QStringLiteral("g1"))).selected);
            // Past the 48 px avatar; the title above the row's middle, the preview below; the time top right.
            const int left = row.left() + 76;
            expectReads(view->viewport(), QRect(left, row.top() + 4, 120, row.height() / 2 - 4), "title");
            expectReads(view->viewport(), QRect(left, row.center().y() + 1, 120, row.height() / 2 - 5), "preview");
            // The area starts 86 px from the right and is 70 wide, so it ends at the 16 px margin.
            expectReads(view->viewport(), QRect(row.right() - 86, row.top() + 10, 70, 24), "time");
            // Inside the round unread pill (20 px, at the right 16 px in, 38 px down): its count on its fill, and
            // the pill itself seen on the row.
            const QPoint pill(row.right() - 16 - 10, row.top() + 38 + 10);
            // A square of 12 px around the centre stays inside the round pill, so the row's own
            // colour does not mix into the measurement.
            expectReads(view->viewport(), QRect(pill - QPoint(6, 6), QSize(12, 12)), "unread count");
            // The picture starts at the row's corner, not the viewport's, so the pill's position
            // is made relative to the row below.
            const QImage shown = view->viewport()->grab(row).toImage();
            const QPoint beside(pill - row.topLeft() - QPoint(7, 0)); // left of the count, inside the pill
            // The pixel at (2, 2) lies in the row's corner, clear of avatar and text, and gives
            // the selected fill.
            EXPECT_GE(test::contrast(shown.pixelColor(beside), shown.pixelColor(2, 2)), 3.0) << "the pill on the row";
        }
    }

    MemberPickerScreen picker(container, noRouter(), MemberPickerMode::create);
    picker.resize(420, 640);
    picker.show();
    // Picks the colleague directly; the click path has its own test.
    picker.toggle(6);
    for (const bool dark : {false, true}) {
        setDark(dark);
        SCOPED_TRACE(dark ? "picker, dark" : "picker, light");
        const QRect row = picker.list()->visualRect(picker.model()->index(picker.model()->rowOf(6)));
        // Between the 40 px avatar and the check box.
        expectReads(picker.list()->viewport(), QRect(row.left() + 69, row.top() + 4, 150, row.height() - 8), "name");
    }
    // The theme is shared by the whole process, so a test that ends dark would change what later
    // tests draw.
    setDark(false);
}

// Each incoming message and read mark changes the channel list; the member rows stay the same widgets until
// the members themselves change, and then only the rows of those who came or went are made or dropped.
TEST_F(DmScreens, MemberRowsAreKeptAcrossChannelChangesAndAnnouncedAsAList) {
    ChatSplitLayout layout(container, noRouter(), QStringLiteral("g1"));
    layout.resize(1300, 700);
    layout.show();
    QApplication::processEvents();
    ChatMembersPanel* panel = layout.membersPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rowCount(), 3);
    // Finds a row by the user id in its object name, so it gives whichever widget stands for that
    // member now, or null.
    const auto row = [&](const char* userId) {
        return panel->findChild<QWidget*>(QStringLiteral("dmMember-") + QLatin1String(userId));
    };
    // QPointers turn null when their widget is destroyed. That tells a kept row from one that was
    // dropped, which a plain pointer could not.
    const QPointer<QWidget> me = row("1"), bora = row("2"), alex = row("3");
    ASSERT_TRUE(me && bora && alex);

    // Returns a copy of the channel as the provider holds it now; an empty channel means that g1
    // is not in the list.
    const auto g1 = [&] {
        for (const ChannelDto& c : container.read(chatChannelsProvider))
            if (c.id == QLatin1String("g1"))
                return c;
        return ChannelDto{};
    };
    auto& channels = container.notifier(chatChannelsProvider);
    // A new message and a read mark.
    ChannelDto next = g1();
    MessageDto message = *next.lastMessage;
    message.id = QStringLiteral("31");
    message.text = QStringLiteral("And the slides");
    // Only the last message and the unread count change; nullopt in the first place leaves the
    // members alone, so the panel has no reason to touch its rows.
    next = next.copyWith(std::nullopt, message, next.unreadCount + 1);
    channels.upsertFromServer(next);
    // User 2 has read up to the new message. This is the second kind of change that must leave the
    // rows alone.
    channels.applyLocalRead(QStringLiteral("g1"), QStringLiteral("2"), QStringLiteral("31"));
    QApplication::processEvents();
    // Makes sure the change did arrive. Had it been dropped, the same widgets would prove nothing.
    ASSERT_EQ(g1().lastMessage->id, QStringLiteral("31"));
    // Compares identity, not content: a row rebuilt with the same name would fail here.
    EXPECT_EQ(row("1"), me.data());
    EXPECT_EQ(row("2"), bora.data());
    EXPECT_EQ(row("3"), alex.data());

    // alex leaves and Bora's colleague 4 joins.
    QList<ChannelMemberDto> members = g1().members;
    // One leaves and one joins, so the count is 3 before and after. The count alone could not show
    // the change, which is why the rows themselves are checked below.
    members.removeIf([](const ChannelMemberDto& m) { return m.userId == QLatin1String("3"); });
    ChannelMemberDto joined;
    joined.userId = QStringLiteral("4");
    members.append(joined);
    // The reverse of the call above: new members, with the last message left as it is.
    channels.upsertFromServer(g1().copyWith(members, std::nullopt, g1().unreadCount));
    QApplication::processEvents();
    EXPECT_EQ(panel->rowCount(), 3);
    EXPECT_EQ(row("1"), me.data());
    EXPECT_EQ(row("2"), bora.data());
    // The row of the member who left is destroyed, not just hidden.
    EXPECT_TRUE(alex.isNull());
    ASSERT_NE(row("4"), nullptr);
    EXPECT_EQ(panel->titleText(), QStringLiteral("Members 3"));

    // Assistive tools hear a list of named members.
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(panel->findChild<QWidget*>(QStringLiteral("dmMembersList")));
    // The role and the name are read through this interface, so a null one has to stop the test.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), panel->titleText());
    // Member 4 joined after the panel was built, so the loop also covers a row added later.
    for (const char* id : {"1", "2", "4"}) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row(id));
        ASSERT_TRUE(item) << id;
        EXPECT_EQ(item->role(), QAccessible::ListItem) << id;
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty()) << id;
    }
}

TEST_F(DmScreens, TheSplitLayoutFollowsTheWindowAndKeepsTheMembersChoice) {
    ChatSplitLayout narrow(container, noRouter(), std::nullopt);
    // One pixel below the breakpoint, with no channel chosen, the list has the window to itself.
    narrow.resize(839, 640);
    narrow.show();
    EXPECT_FALSE(narrow.panes().wide);
    EXPECT_TRUE(narrow.listScreen()->isVisible());
    saveBothThemes(narrow, QStringLiteral("dm_split_narrow_list"));

    ChatSplitLayout layout(container, noRouter(), QStringLiteral("g1"));
    // One pixel short of 1200 the members are a rail; the next resize crosses the line with the
    // same layout object.
    layout.resize(1199, 700);
    layout.show();
    QApplication::processEvents();
    EXPECT_EQ(layout.panes().side, SplitPanes::Side::rail);
    // The list has a fixed width, so extra window width goes to the room and the members.
    EXPECT_EQ(layout.listScreen()->width(), kChannelListWidth);
    layout.resize(1200, 700);
    QApplication::processEvents();
    ASSERT_EQ(layout.panes().side, SplitPanes::Side::panel);
    ASSERT_NE(layout.membersPanel(), nullptr);
    EXPECT_EQ(layout.membersPanel()->titleText(), QStringLiteral("Members 3"));
    EXPECT_EQ(layout.membersPanel()->rowCount(), 3);
    // One of the three members is the operator, and the panel marks that row.
    EXPECT_NE(layout.membersPanel()->findChild<QLabel*>(QStringLiteral("dmOperatorBadge")), nullptr);
    saveBothThemes(layout, QStringLiteral("dm_split_wide_members"));

    // Hidden stays hidden however wide; shown stays shown below the breakpoint while the room keeps its width.
    layout.membersPanel()->findChild<QAbstractButton*>(QStringLiteral("dmHideMembers"))->click();
    // Far past the breakpoint, where an unset choice would show the panel; the rail shows that the
    // member's choice wins.
    layout.resize(1500, 700);
    QApplication::processEvents();
    EXPECT_EQ(layout.panes().side, SplitPanes::Side::rail);
    layout.findChild<QAbstractButton*>(QStringLiteral("dmShowMembers"))->click();
    // Below 1200 but not too narrow: 1000 less the 622 px taken by list, panel and dividers leaves
    // the room 378, still above its minimum of 360.
    layout.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(layout.panes().side, SplitPanes::Side::panel);
    // Below 840 there is one pane. With a channel open that pane is the room, not the list.
    layout.resize(700, 700);
    QApplication::processEvents();
    EXPECT_FALSE(layout.panes().wide);
    EXPECT_EQ(layout.panes().centre, SplitPanes::Centre::room);

    // A channel the list does not hold yet: a bare panel.
    ChatSplitLayout unknown(container, noRouter(), QStringLiteral("nope"));
    unknown.resize(1300, 700);
    unknown.show();
    QApplication::processEvents();
    // The title carries a count only when the channel's members are known.
    EXPECT_EQ(unknown.membersPanel()->titleText(), QStringLiteral("Members"));
    EXPECT_EQ(unknown.membersPanel()->rowCount(), 0);

    // Another channel: a new room and panel for it; the choice made before stays.
    layout.resize(1300, 700);
    QApplication::processEvents();
    layout.membersPanel()->findChild<QAbstractButton*>(QStringLiteral("dmHideMembers"))->click();
    // Kept for comparison alone; the room behind it is replaced by the next call.
    QWidget* oldRoom = layout.roomPane();
    layout.setSelectedChannel(QStringLiteral("d2"));
    QApplication::processEvents();
    EXPECT_NE(layout.roomPane(), oldRoom);
    // The choice belongs to the layout and not to the channel: hidden for g1, it is hidden for d2
    // as well, although 1300 px has space for the panel.
    EXPECT_EQ(layout.panes().side, SplitPanes::Side::rail);
    EXPECT_TRUE(layout.listScreen()->model()->item(layout.listScreen()->model()->rowOf("d2")).selected);
    layout.findChild<QAbstractButton*>(QStringLiteral("dmShowMembers"))->click();
    // The count is d2's, which shows that the panel was made for the new channel and not carried
    // over from g1.
    EXPECT_EQ(layout.membersPanel()->titleText(), QStringLiteral("Members 2"));

    ChatSplitLayout empty(container, noRouter(), std::nullopt);
    // Wide, but without a channel: there is no room, so there is nobody to list beside it.
    empty.resize(1000, 640);
    empty.show();
    QApplication::processEvents();
    EXPECT_EQ(empty.panes().centre, SplitPanes::Centre::emptyRoom);
    EXPECT_EQ(empty.panes().side, SplitPanes::Side::none);
    saveBothThemes(empty, QStringLiteral("dm_split_wide_empty"));
}

// The messenger tab as the shell holds it, beside its 72 px side rail, with the members panel chosen shown: the
// panel stands beside the room only while the room keeps its readable width; below that the rail's "Show members"
// opens it over the room, and Esc, the focus moving on to the room, or a wider window closes it again.
TEST_F(DmScreens, TheMembersPanelGivesWayToANarrowRoomAndOpensOverIt) {
    // Set before the layout is built, because the room asks for its messages once it is there. The
    // long second text makes the narrow room wrap it.
    server.route("GET", "/v1/channels/g1/messages",
                 Answer::json(200, R"({"data":{"messages":[)" +
                                       dmMessage("31", "g1", "1", "Sounds good, I will take the demo on Monday",
                                                 "2026-03-01T09:05:00Z") +
                                       "," +
                                       dmMessage("30", "g1", "2",
                                                 "Here is the plan for the launch: the slides by Friday, "
                                                 "the rehearsal on Saturday and the demo on Monday") +
                                       "]}}"));
    // Rebuilds the shell's frame with plain widgets: 72 px of rail and 1 px of divider, with the
    // layout taking the rest through its stretch factor.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sideRail = new QWidget(&window);
    sideRail->setFixedWidth(72);
    auto* sideDivider = new QWidget(&window);
    sideDivider->setFixedWidth(1);
    auto* layout = new ChatSplitLayout(container, noRouter(), QStringLiteral("g1"), &window);
    row->addWidget(sideRail);
    row->addWidget(sideDivider);
    row->addWidget(layout, 1);
    window.resize(1300, 700);
    window.show();
    window.activateWindow();
    // Key presses and focus checks need an active window; without one the application has no focus
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // With the choice left unset, 1000 px would give the rail by the breakpoint alone, and nothing
    // would have to give way.
    layout->setChoice(MembersPanelChoice::shown);

    for (const int width : {840, 1000, 1200, 1300}) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        QApplication::processEvents();
        // At 1000 the layout has 927 px, and the panel would leave the room 305, below 360. At
        // 1200 it has 1127, which leaves 505.
        const bool beside = width >= 1200;
        // Giving way does not alter what the member chose. That is why the panel comes back by
        // itself when the window grows.
        EXPECT_EQ(layout->choice(), MembersPanelChoice::shown);
        EXPECT_EQ(layout->panes().side, beside ? SplitPanes::Side::panel : SplitPanes::Side::rail);
        EXPECT_EQ(layout->membersPanel() && layout->membersPanel()->isVisible(), beside);
        ASSERT_NE(layout->roomPane(), nullptr);
        EXPECT_GE(layout->roomPane()->width(), kMinRoomWidth);
        auto* field = layout->roomPane()->findChild<QWidget*>(QStringLiteral("chat_field"));
        ASSERT_NE(field, nullptr);
        // The composer has buttons beside its field, so a room of sufficient width does not yet
        // prove that there is space to type.
        EXPECT_GE(field->width(), 200) << "the composer's field";
    }

    window.resize(840, 700);
    QApplication::processEvents();
    auto* chat = qobject_cast<ChatRoomScreen*>(layout->roomPane());
    ASSERT_NE(chat, nullptr);
    // Waits for both messages, so that the saved pictures show a filled room.
    ASSERT_TRUE(waitFor([&] { return chat->messages().hasState() && chat->messages().state().messages.size() == 2; }));
    // Remembered to prove further down that opening the panel over the room does not squeeze it.
    const int room = layout->roomPane()->width();
    saveBothThemes(window, QStringLiteral("dm_split_840_members_yield"));
    auto* show = layout->findChild<QToolButton*>(QStringLiteral("dmShowMembers"));
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->isVisible());
    EXPECT_EQ(show->accessibleName(), QStringLiteral("Show members"));

    // By keyboard: the panel opens over the room with the focus in it; the room keeps its width underneath.
    show->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show, Qt::Key_Space);
    // Taken after the key press, since opening is what puts the panel there.
    ChatMembersPanel* panel = layout->membersPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(layout->panelOverRoom());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), kMembersPanelWidth);
    // In Qt right() is the last pixel inside a rectangle. With the rail starting at x, the divider
    // is at x - 1 and the panel's last pixel at x - 2.
    EXPECT_EQ(panel->geometry().right(), show->parentWidget()->parentWidget()->geometry().left() - 2)
        << "beside the rail and its divider";
    EXPECT_TRUE(panel->geometry().intersects(layout->roomPane()->geometry()));
    // The panel lies on top and takes part in no column, so the messages underneath do not wrap
    // again.
    EXPECT_EQ(layout->roomPane()->width(), room);
    // The focus has to move in with the panel, or Tab would go on from the rail and Esc would not
    // come from inside.
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(panel->rowCount(), 3);
    const QStringList unnamedStops = test::unnamed(test::focusableElements(&window));
    EXPECT_TRUE(unnamedStops.isEmpty()) << unnamedStops.join(QStringLiteral("; ")).toStdString();
    saveBothThemes(window, QStringLiteral("dm_split_840_members_over_room"));

    // Sent to whichever widget holds the focus, so the check does not depend on which control of
    // the panel gets it first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_FALSE(panel->isVisible());
    // Closing hides the widget that held the focus; handing it to the opener lets the member go on
    // from where they started.
    EXPECT_EQ(QApplication::focusWidget(), show);
    // Esc puts the overlay away but does not count as hiding the members.
    EXPECT_EQ(layout->choice(), MembersPanelChoice::shown);

    // Moving on to the room closes it, and so does a window wide enough for the panel beside the room.
    QTest::keyClick(show, Qt::Key_Space);
    ASSERT_TRUE(layout->panelOverRoom());
    layout->roomPane()->findChild<QWidget*>(QStringLiteral("chat_field"))->setFocus(Qt::MouseFocusReason);
    // There is no event processing in between: the panel closes as part of the focus change.
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_FALSE(panel->isVisible());
    QTest::keyClick(show, Qt::Key_Space);
    ASSERT_TRUE(layout->panelOverRoom());
    // The same widget goes from lying over the room to standing beside it, and the pointer taken
    // earlier is still good.
    window.resize(1300, 700);
    QApplication::processEvents();
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_EQ(layout->panes().side, SplitPanes::Side::panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GE(layout->roomPane()->width(), kMinRoomWidth);

    // "Hide members" over the room is the member's choice, as beside it.
    window.resize(840, 700);
    QApplication::processEvents();
    QTest::keyClick(show, Qt::Key_Space);
    ASSERT_TRUE(layout->panelOverRoom());
    // Unlike Esc or a moved focus, this button records a choice, so a wider window would not bring
    // the panel back.
    auto* hide = panel->findChild<QAbstractButton*>(QStringLiteral("dmHideMembers"));
    hide->setFocus(Qt::TabFocusReason);
    QTest::keyClick(hide, Qt::Key_Space);
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_EQ(layout->choice(), MembersPanelChoice::hidden);
    // Even though the choice has changed, the focus ends on the opener, as it does after Esc.
    EXPECT_EQ(QApplication::focusWidget(), show);
}

// The members panel by keyboard, in a window whose app rail comes first in the focus chain, as in the shell. Over
// the room: the list opened from the keyboard shows the kit's ring; Tab runs from the list through "Channel Info"
// to "Hide members" and out, which closes it; the focus moving to the app's rail closes it; Esc closes it from
// inside or from its opener and leaves the focus on "Show members". Beside the room: a window narrowed until the
// rail takes the panel's place hands the focus to "Show members", never through the app rail's "Home".
TEST_F(DmScreens, TheMembersPanelByKeyboardClosesWhenLeftAndKeepsTheFocusNearby) {
    QStringList focusPath; // outlives the window, whose end still moves the focus
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // One widget of 73 px stands for the shell's rail and its divider together.
    auto* appRail = new QWidget(&window);
    appRail->setFixedWidth(73);
    // Comes first in the focus chain, so it is where the focus could land if the panel were hidden
    // without handing it on.
    auto* home = new QToolButton(appRail);
    home->setObjectName(QStringLiteral("Home"));
    home->setAccessibleName(QStringLiteral("Home"));
    auto* layout = new ChatSplitLayout(container, noRouter(), QStringLiteral("g1"), &window);
    row->addWidget(appRail);
    row->addWidget(layout, 1);
    window.resize(840, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Records each place the focus passes through, not just where it ends. The window as context
    // object ends the connection with it, and "-" stands for no focus at all.
    QObject::connect(qApp, &QApplication::focusChanged, &window,
                     [&](QWidget*, QWidget* now) { focusPath << (now ? now->objectName() : QStringLiteral("-")); });
    const auto focused = [] { return QApplication::focusWidget(); };

    layout->setChoice(MembersPanelChoice::shown);
    QApplication::processEvents();
    auto* show = layout->findChild<QToolButton*>(QStringLiteral("dmShowMembers"));
    ASSERT_NE(show, nullptr);
    // Opens the panel as a keyboard member does. The Tab focus reason matters, because the focus
    // ring is meant for keyboard use.
    const auto open = [&] {
        show->setFocus(Qt::TabFocusReason);
        QTest::keyClick(show, Qt::Key_Space);
        ASSERT_TRUE(layout->panelOverRoom());
    };
    open();
    ChatMembersPanel* panel = layout->membersPanel();
    auto* list = panel->findChild<QWidget*>(QStringLiteral("dmMembersList"));
    auto* info = panel->findChild<QWidget*>(QStringLiteral("dmChannelInfo"));
    auto* hide = panel->findChild<QWidget*>(QStringLiteral("dmHideMembers"));
    // The list is the first stop in the panel; the Tab steps below start from it.
    ASSERT_EQ(focused(), list);

    // The ring, as the window draws it: the primary colour a few pixels inside the list's left edge.
    auto* ring = list->findChild<kit::ui::FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    // A visible ring widget is not proof enough, since something could paint over it; the pixels
    // are checked next.
    EXPECT_TRUE(ring && ring->isVisible());
    // Grabs the window and not the list, so anything lying over the list's edge is in the picture
    // too.
    const QImage drawn = window.grab(QRect(list->mapTo(&window, QPoint()), list->size())).toImage();
    const QColor primary = QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.primary);
    bool ringDrawn = false;
    // Looks along the first 8 pixels at half height. A contrast of 1 means equal colours, so below
    // 1.1 counts as the primary colour while allowing for blended edges.
    for (int x = 0; x < 8; ++x)
        ringDrawn = ringDrawn || test::contrast(drawn.pixelColor(x, drawn.height() / 2), primary) < 1.1;
    EXPECT_TRUE(ringDrawn) << "no ring at the list's edge";

    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(focused(), info);
    QTest::keyClick(info, Qt::Key_Tab);
    EXPECT_EQ(focused(), hide) << "Hide members is reached by Tab from the list";
    // The last stop of the panel; Tab from here leaves it.
    QTest::keyClick(hide, Qt::Key_Tab);
    EXPECT_FALSE(layout->panelOverRoom()) << "tabbing out of the panel closes it";
    EXPECT_FALSE(panel->isVisible());
    // A focus left on a hidden panel would send the next keys to something the member cannot see.
    EXPECT_FALSE(panel->isAncestorOf(focused()));

    // Shift+Tab from the list goes back to the opener and keeps it open; Esc there closes it.
    open();
    // The opener counts as belonging to the panel: going back to it is not leaving, so the panel
    // stays open.
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(focused(), show);
    EXPECT_TRUE(layout->panelOverRoom());
    // The key goes to the opener, outside the panel, and must close it all the same.
    QTest::keyClick(show, Qt::Key_Escape);
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_EQ(focused(), show);

    // To the app's own rail: the panel does not stay over the room.
    open();
    // The opener is the one place outside the panel that keeps it open; any step to the app's rail
    // closes it.
    home->setFocus(Qt::BacktabFocusReason);
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_FALSE(panel->isVisible());

    // Esc from inside: back on the opener, without passing through anything else.
    open();
    hide->setFocus(Qt::TabFocusReason);
    // Cleared after the focus was put on the button, so that only the moves caused by Esc are
    // recorded.
    focusPath.clear();
    QTest::keyClick(hide, Qt::Key_Escape);
    EXPECT_FALSE(layout->panelOverRoom());
    EXPECT_EQ(focused(), show);
    // Exactly one step. A detour would be read out by a screen reader even if the focus ended in
    // the right place.
    EXPECT_EQ(focusPath, QStringList{QStringLiteral("dmShowMembers")});

    // Beside the room at 1200 px, then narrowed to 1000 px with the keyboard in the list.
    layout->setChoice(MembersPanelChoice::unset);
    // With no choice made, 1200 px is the first width that puts the panel beside the room.
    window.resize(1200, 700);
    QApplication::processEvents();
    ASSERT_EQ(layout->panes().side, SplitPanes::Side::panel);
    list->setFocus(Qt::TabFocusReason);
    // From here on only the moves caused by the narrowing count.
    focusPath.clear();
    window.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(layout->panes().side, SplitPanes::Side::rail);
    // The list is hidden by the resize while it holds the focus, so the layout has to hand the
    // focus on to the control that replaces the panel.
    EXPECT_EQ(focused(), show);
    EXPECT_EQ(focusPath, QStringList{QStringLiteral("dmShowMembers")}) << "never through Home";
}

TEST_F(DmScreens, TheRoomLocationMovesToTheSplitLayoutOnceWhenWidened) {
    // Given to the redirect. The child shows when only the redirect is shown, so it has become
    // part of it.
    auto* child = new QWidget;
    // The slot has no router, so a scheduled move leads nowhere, and the test can look at the
    // decision alone.
    ChatRoomWideRedirect redirect(noRouter(), QStringLiteral("g1"), child);
    redirect.resize(600, 600);
    redirect.show();
    QApplication::processEvents();
    // At 600 px the room stays at its own location.
    EXPECT_FALSE(redirect.redirectScheduled());
    EXPECT_TRUE(child->isVisible());
    redirect.resize(900, 600);
    QApplication::processEvents();
    EXPECT_TRUE(redirect.redirectScheduled());
    // The room remains in place until the move happens, so the window is not blank in the
    // meantime.
    EXPECT_TRUE(child->isVisible());
}

TEST_F(DmScreens, OpeningARoomAndCreatingAChannelFollowTheWindowWidth) {
    kit::router::RouterConfig config;
    config.initialLocation = QStringLiteral("/dm");
    addRecordingRoutes(config, {"/dm", "/dm/new", "/dm/:channelId"});
    kit::router::Router router(config);
    // Screens get the router through this slot. It is built on a local router, which is declared
    // first and so outlives the slot.
    const RouterSlot slot = std::make_shared<QPointer<kit::router::Router>>(&router);

    QWidget narrow;
    narrow.resize(600, 600);
    narrow.show();
    openChatRoom(&narrow, slot, QStringLiteral("g1"));
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/g1"); }));
    // Opened on top of the list, so there is something to go back to.
    EXPECT_TRUE(router.canPop());
    router.pop();
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm"); }));

    QWidget wide;
    wide.resize(1000, 600);
    wide.show();
    openChatRoom(&wide, slot, QStringLiteral("g1"));
    // On a wide window the same call selects the channel in the list's location and stacks no
    // page.
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm?channel=g1"); }));

    // On a narrow window the new room takes the picker's place: back returns to the list.
    router.go(QStringLiteral("/dm"));
    // The push finishes only when its page is closed, so awaiting it here would block the test.
    // The router is a parameter and not a capture, because parameters live in the coroutine's
    // frame while the temporary lambda and its captures are gone after the call.
    kit::startDetached("test", [](kit::router::Router* r) -> QCoro::Task<void> {
        co_await r->push(QStringLiteral("/dm/new"));
    }(&router));
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/new"); }));
    // The service names the new channel n1, which is how the location below can be told from a
    // guess by member id.
    server.route(
        "POST", "/v1/channels",
        Answer::json(200, R"({"data":{"channel":)" +
                              dmChannelJson("n1", "direct", "member", dmMember("1") + "," + dmMember("6"), {}, 0) +
                              "}}"));
    MemberPickerScreen picker(container, slot, MemberPickerMode::create);
    picker.resize(600, 600);
    picker.show();
    picker.toggle(6);
    // Awaited to the end, so the request has been answered before the location is checked.
    test::await(picker.confirm());
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/n1"); }));
    // The ids go out as strings although the picker holds numbers.
    EXPECT_EQ(server.requests().back().body, QByteArray(R"({"memberIds":["6"]})"));
    // One step back lands on the list. Had the room been stacked on the picker, this would have
    // led to "/dm/new".
    router.pop();
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm"); }));
}

// A new channel whose answer is lost is looked for before another is made, also from a picker closed and opened
// again: while the channels cannot be listed, nothing is sent and the member is told why, however often they
// press; once they can be, the channel made opens and no second one with the same members exists.
TEST_F(DmScreens, AChannelWhoseAnswerIsLostIsCreatedOnce) {
    kit::router::RouterConfig config;
    config.initialLocation = QStringLiteral("/dm");
    addRecordingRoutes(config, {"/dm", "/dm/new", "/dm/:channelId"});
    kit::router::Router router(config);
    const RouterSlot slot = std::make_shared<QPointer<kit::router::Router>>(&router);
    kit::startDetached("test", [](kit::router::Router* r) -> QCoro::Task<void> {
        co_await r->push(QStringLiteral("/dm/new"));
    }(&router));
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/new"); }));

    // The channel the service makes: me and colleague 6. The list also holds d2, with a different
    // member, so a match has to go by the members.
    const QByteArray made = dmChannelJson("n1", "direct", "member", dmMember("1") + "," + dmMember("6"), {}, 0);
    const QByteArray d2 = dmChannelJson("d2", "direct", "member", dmMember("1") + "," + dmMember("2"), {}, 0);
    // The handlers capture these by reference, so the test can turn the service's behaviour around
    // without setting the routes again.
    bool stored = false;
    bool listable = true;
    int posts = 0;
    server.route("GET", "/v1/channels", [&](const RecordedRequest&) {
        if (!listable)
            return Answer::json(503, R"({"error":"UNAVAILABLE"})");
        // The new channel is listed only once it has been stored, as with a real service.
        return Answer::json(200, R"({"data":{"channels":[)" + d2 + (stored ? "," + made : QByteArray()) + "]}}");
    });
    server.route("POST", "/v1/channels", [&](const RecordedRequest&) {
        // Stored first and then cut: the service has done its part, and only the answer is
        // missing.
        ++posts;
        stored = true;
        listable = false; // the look-up gets a 503
        return Answer{.closeWithoutAnswer = true};
    });
    const AppLocalizations& l = currentLocalizations();
    // Each press from a picker of its own, as after going back and opening it again.
    const auto press = [&](const QString& told) {
        // Local to the call, so each press ends with its picker destroyed. Whatever is remembered
        // from one press to the next must be held outside the picker.
        MemberPickerScreen picker(container, slot, MemberPickerMode::create);
        // The picker's messages need a host to appear in; as a child of the picker it goes with
        // it.
        new kit::ui::SnackBarHost(&picker);
        picker.resize(600, 600);
        picker.show();
        picker.toggle(6);
        QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("dmPickerConfirm")), Qt::LeftButton);
        if (told.isEmpty())
            return;
        // The message and the selection are final only when the attempt has ended.
        ASSERT_TRUE(waitFor([&] { return !picker.submitting(); }));
        EXPECT_TRUE(shows(&picker, told));
        // The member can press again without picking anew.
        EXPECT_EQ(picker.selection(), (QList<std::int64_t>{6}));
    };
    // Nothing can be listed before the first create: nothing goes, and the member hears just that.
    listable = false;
    press(l.createNotSentUnchecked());
    // The channels are looked at before the first create, and without that look nothing is sent.
    EXPECT_EQ(posts, 0);
    listable = true;
    // The cut says the connection was lost.
    press(l.writeMayHaveBeenDoneCut());
    // The request did go out this time, so the text says that it may have been done and not that
    // it failed.
    EXPECT_EQ(posts, 1);
    // Two more presses, each from a new picker, show that the doubt is still remembered after it
    // has been reported once.
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        // The look gets an instant 503: no "did not answer in time", only that nothing was sent again.
        press(l.createNotSentEarlierInDoubt());
        EXPECT_EQ(posts, 1) << "never created again while the channels cannot be listed";
    }
    listable = true;
    // The look now works and finds n1 with the same members, so confirming opens it instead of
    // creating another.
    MemberPickerScreen picker(container, slot, MemberPickerMode::create);
    picker.show();
    picker.toggle(6);
    QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("dmPickerConfirm")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/n1"); }));
    // Still the one request from before the cut.
    EXPECT_EQ(posts, 1);
}

// A group whose answer is lost while another member makes a group of the same people: only a group the member
// made (its operator) is theirs. Cut before the service stored it, nothing is opened and the next press makes
// the member's own; stored, the member's opens even when the other one is listed first.
TEST_F(DmScreens, ALostGroupIsNeverAnsweredWithAnotherMembersGroup) {
    // The same three people as in the group below. What differs is the operator, and with it the
    // signed-in member's own role.
    const QByteArray theirs = dmChannelJson(
        "o1", "group", "member", dmMember("6", "operator") + "," + dmMember("1") + "," + dmMember("2"), {}, 0);
    // Own role "operator": the one mark that tells the group this member made.
    const QByteArray mine = dmChannelJson("n1", "group", "operator",
                                          dmMember("1", "operator") + "," + dmMember("2") + "," + dmMember("6"), {}, 0);
    struct Case {
        const char* name;
        bool storedBeforeTheCut;
        const char* openedAfterFirstPress; // none: the picker stays
    };
    const Case cases[] = {
        {"cut before the service handled it", false, nullptr},
        {"cut after the service stored it", true, "/dm/n1"},
    };
    // Each round has its own router and flags, and sets both routes again, because the handlers
    // refer to that round's variables.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::router::RouterConfig config;
        config.initialLocation = QStringLiteral("/dm");
        addRecordingRoutes(config, {"/dm", "/dm/new", "/dm/:channelId"});
        kit::router::Router router(config);
        const RouterSlot slot = std::make_shared<QPointer<kit::router::Router>>(&router);
        kit::startDetached("test", [](kit::router::Router* r) -> QCoro::Task<void> {
            co_await r->push(QStringLiteral("/dm/new"));
        }(&router));
        ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/new"); }));

        bool theirsMade = false;
        bool mineStored = false;
        int posts = 0;
        server.route("GET", "/v1/channels", [&](const RecordedRequest&) {
            QByteArray list = R"({"data":{"channels":[)" +
                              dmChannelJson("d2", "direct", "member", dmMember("1") + "," + dmMember("2"), {}, 0);
            // The colleague's group is listed before mine, so taking the first one with matching
            // members would open the wrong one.
            if (theirsMade)
                list += "," + theirs;
            if (mineStored)
                list += "," + mine;
            return Answer::json(200, list + "]}}");
        });
        server.route("POST", "/v1/channels", [&](const RecordedRequest&) {
            ++posts;
            // The second create goes through. It is reached only in the case where the first was
            // cut before anything was stored.
            if (posts > 1) {
                mineStored = true;
                return Answer::json(200, R"({"data":{"channel":)" + mine + "}}");
            }
            // Meanwhile the colleague made a group of the same three.
            theirsMade = true;
            // The case decides here whether the lost request had any effect.
            mineStored = c.storedBeforeTheCut;
            return Answer{.closeWithoutAnswer = true};
        });
        const auto press = [&] {
            MemberPickerScreen picker(container, slot, MemberPickerMode::create);
            new kit::ui::SnackBarHost(&picker);
            picker.resize(600, 600);
            picker.show();
            picker.toggle(6);
            picker.toggle(2);
            QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("dmPickerConfirm")), Qt::LeftButton);
            // There are two good endings: the picker stays and stops submitting, or it is left
            // because a room opened. Waiting for just one of them would hang in the other case.
            ASSERT_TRUE(waitFor([&] { return !picker.submitting() || router.currentLocation() != "/dm/new"; }));
        };
        press();
        // Nothing of the member's own was stored, so the picker has to stay until a second press
        // creates the group.
        if (!c.openedAfterFirstPress) {
            EXPECT_EQ(router.currentLocation(), QStringLiteral("/dm/new")) << "never the colleague's group";
            press();
            EXPECT_EQ(posts, 2);
        }
        ASSERT_TRUE(waitFor([&] { return router.currentLocation() == QStringLiteral("/dm/n1"); }))
            << router.currentLocation().toStdString();
        // One request when the first was stored, two when it was lost; a third would mean a
        // duplicate.
        EXPECT_EQ(posts, c.openedAfterFirstPress ? 1 : 2);
    }
}

TEST_F(DmScreens, ThePickerOffersColleaguesAndKeepsTheSelectionWhenRefused) {
    // The set at the end hides user 3, who is a member of g1 already and so cannot be invited
    // again.
    MemberPickerScreen picker(container, noRouter(), MemberPickerMode::invite, QStringLiteral("g1"), {3});
    new kit::ui::SnackBarHost(&picker);
    picker.resize(420, 640);
    picker.show();
    // Not me, not the hidden member, not the deleted one; both Bora Kims.
    EXPECT_EQ(picker.candidateIds(), (QList<std::int64_t>{2, 5, 6}));
    auto* confirm = picker.findChild<QPushButton*>(QStringLiteral("dmPickerConfirm"));
    // Nothing is picked yet, so there is nothing to confirm.
    EXPECT_FALSE(confirm->isEnabled());
    clickPick(picker, 6);
    clickPick(picker, 2);
    EXPECT_TRUE(confirm->isEnabled());
    // Kept in the order of picking, 6 before 2, and not in the order of the rows.
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{6, 2}));
    saveBothThemes(picker, QStringLiteral("dm_member_picker"));

    // This code has a text of its own, unlike the general failure tried further down.
    server.route("POST", "/v1/channels/g1/members", Answer::json(403, R"({"error":"CHANNEL_FROZEN_INVITE"})"));
    test::await(picker.confirm());
    EXPECT_TRUE(shows(&picker, QStringLiteral("Only the operator can invite members to a locked channel")));
    // A refusal keeps the picks, in order, so the member can try again.
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{6, 2}));
    EXPECT_FALSE(picker.submitting());
    // A reference into the server's record, used at once and before another request is made.
    const auto& sent = server.requests().back();
    EXPECT_EQ(sent.body, QByteArray(R"({"memberIds":["6","2"]})"));

    // An error without a text of its own falls back to the general one for inviting.
    server.route("POST", "/v1/channels/g1/members", Answer::json(500, R"({"error":"INTERNAL"})"));
    test::await(picker.confirm());
    EXPECT_TRUE(shows(&picker, QStringLiteral("Couldn't invite members")));

    // A second click takes the pick back. With the last one gone the button is off again.
    clickPick(picker, 6);
    clickPick(picker, 2);
    EXPECT_FALSE(confirm->isEnabled());

    MemberPickerScreen create(container, noRouter(), MemberPickerMode::create);
    new kit::ui::SnackBarHost(&create);
    create.resize(420, 640);
    create.show();
    // Nothing is hidden when creating, so 3 is on offer here, last in name order.
    EXPECT_EQ(create.candidateIds(), (QList<std::int64_t>{2, 5, 6, 3}));
    create.toggle(3);
    server.route("POST", "/v1/channels", Answer::json(500, R"({"error":"INTERNAL"})"));
    test::await(create.confirm());
    // The fallback text depends on what was tried: creating has its own wording, separate from
    // inviting.
    EXPECT_TRUE(shows(&create, QStringLiteral("Failed to create channel")));
}

// The settings hold the connection while shown and let it go while the window is minimised or hidden, as
// the desktop never suspends the application; the application's inactive and hidden states change nothing.
// A directory reload with one colleague renamed and one gone keeps the current row, the chosen rows and the
// scroll position; Space and Enter choose from the keyboard, and each row is named for assistive tools.
TEST_F(DmScreens, ThePickerKeepsItsPlaceAcrossADirectoryReload) {
    // Builds a directory of 40 users. User 1 is the signed-in one and is not offered, which leaves
    // 39 candidates, or 38 without user 7.
    const auto users = [](const char* renamed, bool withSeven) {
        QByteArray json = R"({"data":{"users":[{"id":1,"name":"Mina Park","email":"mina@velmora.test"})";
        for (int id = 2; id <= 40; ++id) {
            if (id == 7 && !withSeven)
                continue;
            // Numbers are padded to two digits, so that the order by name is also the order by id:
            // "Member 02" comes before "Member 10".
            const QByteArray name =
                id == 20 ? QByteArray(renamed) : "Member " + QByteArray::number(id).rightJustified(2, '0');
            json += R"(,{"id":)" + QByteArray::number(id) + R"(,"name":")" + name + R"(","email":"m)" +
                    QByteArray::number(id) + R"(@velmora.test"})";
        }
        return json + "]}}";
    };
    server.route("GET", "/api/user", Answer::json(200, users("Member 20", true)));
    // The directory may have been read already, so the new answer has to be asked for.
    container.notifier(userDirectoryProvider).reload();
    MemberPickerScreen picker(container, noRouter(), MemberPickerMode::create);
    picker.resize(420, 400);
    picker.show();
    ASSERT_TRUE(waitFor([&] { return picker.model()->count() == 39; }));
    QListView* list = picker.list();
    clickPick(picker, 25);
    clickPick(picker, 3);
    list->setFocus();
    // Moves the current row without touching the selection, as moving through the list should not
    // pick anybody. The next key then acts on user 22.
    list->selectionModel()->setCurrentIndex(picker.model()->index(picker.model()->rowOf(22)),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{25, 3, 22}));
    // Return toggles like Space: this press takes 22 back, and the one after it adds 22 again at
    // the end.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{25, 3}));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{25, 3, 22}));
    list->scrollTo(picker.model()->index(picker.model()->rowOf(22)), QAbstractItemView::PositionAtTop);
    const int scroll = list->verticalScrollBar()->value();
    // At zero, a list that jumped to its top would look the same as one that kept its place.
    ASSERT_GT(scroll, 0);
    // 7 leaves above the viewport, 20 is renamed.
    server.route("GET", "/api/user", Answer::json(200, users("Renamed Member", false)));
    container.notifier(userDirectoryProvider).reload();
    // The count drops from 39 to 38 when the second answer has been taken in.
    ASSERT_TRUE(waitFor([&] { return picker.model()->count() == 38; }));

    // Looked up by id: the new name sorts after every "Member", so the row has moved to the end.
    const QModelIndex renamed = picker.model()->index(picker.model()->rowOf(20));
    EXPECT_EQ(renamed.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Renamed Member"));
    // The current row follows the person and not the position: 22 was in row 20, and with 7 gone
    // and 20 moved it is now in row 18.
    EXPECT_EQ(picker.model()->item(list->currentIndex().row()).id, 22);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
    // The view reports its selected rows in no order to rely on, so the ids are sorted before
    // comparing. The picker's own selection keeps the order of picking.
    QList<std::int64_t> shownPicked;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
        shownPicked.append(picker.model()->item(index.row()).id);
    std::sort(shownPicked.begin(), shownPicked.end());
    EXPECT_EQ(shownPicked, (QList<std::int64_t>{3, 22, 25}));
    EXPECT_EQ(picker.selection(), (QList<std::int64_t>{25, 3, 22}));
    EXPECT_TRUE(picker.findChild<QPushButton*>(QStringLiteral("dmPickerConfirm"))->isEnabled());

    // Rows say who they are and whether they are chosen.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list)->child(picker.model()->rowOf(22));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Member 22"));
    // Whether a colleague is chosen reaches assistive tools as a state, separate from the name.
    EXPECT_TRUE(row->state().selected);
}

TEST_F(DmScreens, SettingsGiveTheConnectionBackWhileTheWindowIsAway) {
    // The settings sit inside a window, as in the application, so that the window can be minimised
    // and hidden without touching the screen itself.
    QWidget window;
    window.resize(420, 760);
    auto* layout = new QVBoxLayout(&window);
    auto* settings = new ChannelSettingsScreen(container, noRouter(), QStringLiteral("g1"));
    layout->addWidget(settings);
    window.show();
    ASSERT_TRUE(waitFor([&] { return settings->holdsConnection(); }));
    // The number of screens holding the chat connection, read from the shared counter.
    const auto holders = [&] { return container.read(chatRefCountProvider); };
    const auto settle = [] {
        // Handling one event may post another, so a few rounds are run before the counter is read.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // The steps build on each other, and each one starts from the state the last one left. The
    // number is the count of holders expected afterwards.
    const struct {
        const char* what;
        std::function<void()> act;
        int holders;
    } steps[] = {
        {"inactive", [] { emit qApp->applicationStateChanged(Qt::ApplicationInactive); }, 1},
        {"application hidden", [] { emit qApp->applicationStateChanged(Qt::ApplicationHidden); }, 1},
        {"minimised", [&] { window.showMinimized(); }, 0},
        {"restored", [&] { window.showNormal(); }, 1},
        {"window hidden", [&] { window.hide(); }, 0},
        {"shown", [&] { window.show(); }, 1},
    };
    // The first two steps only announce a changed application state; the window itself is still
    // shown, so the count must stay at 1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(holders(), step.holders);
        // The screen's own view and the shared counter have to agree, or a later release would
        // count wrongly.
        EXPECT_EQ(settings->holdsConnection(), step.holders == 1);
    }
    delete settings;
    EXPECT_EQ(holders(), 1) << "given back after the teardown, not during it";
    // Lets the event loop run, because the release is left for after the destructor.
    QTest::qWait(20);
    EXPECT_EQ(holders(), 0);
}

// Closing the settings and then the whole signed-in state at once: the late release finds no counter.
TEST_F(DmScreens, SettingsClosedWithTheirContainerReleaseNothingLate) {
    // A container of its own, since the fixture's has to live on to the end of the test.
    auto local = std::make_unique<kit::ProviderContainer>();
    auto* settings = new ChannelSettingsScreen(*local, noRouter(), QStringLiteral("g1"));
    settings->show();
    ASSERT_TRUE(waitFor([&] { return settings->holdsConnection(); }));
    // Deleting the screen leaves its release waiting in the event loop. The container goes
    // straight after, before the loop can run.
    delete settings;
    local.reset();
    // The waiting release runs here, with the container already gone. The test passes by getting
    // through this line without touching it.
    QTest::qWait(20);
}

TEST_F(DmScreens, AnOperatorWithOthersIsToldToHandOverInsteadOfLeaving) {
    ChannelSettingsScreen settings(container, noRouter(), QStringLiteral("g1"));
    settings.resize(420, 760);
    settings.show();
    // The rows depend on the member's role, so nothing can be checked before the channel has
    // loaded.
    ASSERT_TRUE(waitFor([&] { return !settings.isLoading(); }));
    ASSERT_TRUE(settings.channel().has_value());
    EXPECT_TRUE(waitFor([&] { return settings.holdsConnection(); }));
    EXPECT_EQ(container.read(chatRefCountProvider), 1);
    // The operator sees the management rows; no more button on the own row.
    EXPECT_NE(settings.findChild<QWidget*>(QStringLiteral("dmNameField")), nullptr);
    EXPECT_NE(settings.findChild<QWidget*>(QStringLiteral("dmDeleteRow")), nullptr);
    // The operator cannot remove or promote themselves, so their own row has no button for it.
    EXPECT_EQ(settings.findChild<QWidget*>(QStringLiteral("dmMemberMore-1")), nullptr);
    EXPECT_NE(settings.findChild<QWidget*>(QStringLiteral("dmMemberMore-2")), nullptr);
    saveBothThemes(settings, QStringLiteral("dm_channel_settings_operator"));

    // Kept and not awaited yet: leaving waits for the dialog, which is only closed two lines
    // further down.
    auto leaving = settings.leave();
    ASSERT_TRUE(waitFor([&] { return shows(&settings, currentLocalizations().dmOperatorMustDelegate()); }));
    kit::ui::ModalOverlay::topmost()->finish();
    test::await(std::move(leaving));
    // Being told to hand over ends the attempt; no request goes out.
    EXPECT_EQ(requestsTo("DELETE", "/v1/channels/g1/members/me"), 0);

    // Blanks only: nothing is sent; otherwise the trimmed name is.
    auto* field = settings.findChild<QLineEdit*>(QStringLiteral("dmNameField"));
    field->setText(QStringLiteral("   "));
    test::await(settings.rename());
    EXPECT_EQ(requestsTo("PATCH", "/v1/channels/g1"), 0);
    server.route("PATCH", "/v1/channels/g1", Answer::json(200, R"({"data":{}})"));
    settings.findChild<QLineEdit*>(QStringLiteral("dmNameField"))->setText(QStringLiteral("  Spring launch "));
    // The spaces on both sides of "Spring launch" must be gone in the request, as the body checked
    // below shows.
    test::await(settings.rename());
    ASSERT_EQ(requestsTo("PATCH", "/v1/channels/g1"), 1);
    // Searches the whole record, because other requests may have followed the rename and the last
    // one need not be it.
    for (const auto& r : server.requests())
        if (r.method == "PATCH") {
            EXPECT_EQ(r.body, QByteArray(R"({"name":"Spring launch"})"));
        }
}

TEST_F(DmScreens, InvitingHandsOverTheMembersAndReloadsOnlyAfterASuccess) {
    openSettingsUnderRouter("/dm");
    // The first load is in the record already, so reloads are counted from here.
    const int loads = requestsTo("GET", "/v1/channels/g1");

    // The task runs on until the invite page is closed, so it is awaited only after the pop.
    auto closed = settingsPage->invite();
    ASSERT_TRUE(waitFor([&] { return nav->currentLocation() == QStringLiteral("/dm/g1/invite"); }));
    // The extra handed along with the push, as the recording route kept it. It comes as std::any,
    // and a different type would give nothing.
    const auto hidden = kit::router::anyAs<QSet<std::int64_t>>(extras.value(QStringLiteral("/dm/g1/invite")));
    ASSERT_TRUE(hidden.has_value());
    // All current members are passed on as hidden, so the picker does not offer them again.
    EXPECT_EQ(*hidden, (QSet<std::int64_t>{1, 2, 3}));
    nav->pop(); // back without a result
    test::await(std::move(closed));
    // Going back without inviting changed nothing, so nothing is loaded again.
    EXPECT_EQ(requestsTo("GET", "/v1/channels/g1"), loads);

    auto invited = settingsPage->invite();
    ASSERT_TRUE(waitFor([&] { return nav->currentLocation() == QStringLiteral("/dm/g1/invite"); }));
    // The picker's sign of success; it leads to exactly one reload.
    nav->pop(std::any(true));
    test::await(std::move(invited));
    EXPECT_EQ(requestsTo("GET", "/v1/channels/g1"), loads + 1);

    // A member whose id is not a number gets no call from the member actions.
    test::await(settingsPage->kick(QStringLiteral("bot-7")));
    // Both calls finish without a button being pressed, so they end before any question is asked.
    test::await(settingsPage->promote(QStringLiteral("bot-7")));
    EXPECT_EQ(requestsTo("DELETE", "/v1/channels/g1/members"), 0);
    EXPECT_EQ(requestsTo("POST", "/v1/channels/g1/operators"), 0);
}

TEST_F(DmScreens, AMemberLeavesAfterConfirmingAndSeesFailuresInASnackBar) {
    ChannelSettingsScreen settings(container, noRouter(), QStringLiteral("d2"));
    new kit::ui::SnackBarHost(&settings);
    settings.resize(420, 640);
    settings.show();
    ASSERT_TRUE(waitFor([&] { return settings.channel().has_value(); }));
    // In a direct channel, and as a plain member, there is neither an invite row nor a delete row.
    EXPECT_EQ(settings.findChild<QWidget*>(QStringLiteral("dmInviteRow")), nullptr);
    EXPECT_EQ(settings.findChild<QWidget*>(QStringLiteral("dmDeleteRow")), nullptr);
    saveBothThemes(settings, QStringLiteral("dm_channel_settings_direct"));

    server.route("DELETE", "/v1/channels/d2/members/me", Answer::json(400, R"({"error":"NOPE"})"));
    // Waits on the question, so it is awaited after the button has been clicked.
    auto leaving = settings.leave();
    ASSERT_TRUE(waitFor([&] { return settings.findChild<QWidget*>(QStringLiteral("dialogConfirmButton")); }));
    static_cast<QAbstractButton*>(settings.findChild<QWidget*>(QStringLiteral("dialogConfirmButton")))->click();
    test::await(std::move(leaving));
    EXPECT_EQ(requestsTo("DELETE", "/v1/channels/d2/members/me"), 1);
    // The code in the answer is not one the screen knows, so the general text is shown.
    EXPECT_TRUE(shows(&settings, QStringLiteral("Failed to leave channel")));
    // After a failure the controls have to work again, so that the member can retry.
    EXPECT_FALSE(settings.isBusy());
}

// A removal already done reads as done: a retried leave answered "not found", and a leave whose answer was
// cut after the service did it, which the channel read next shows gone.
TEST_F(DmScreens, ALeaveAlreadyDoneIsNotToldAsFailed) {
    struct Case {
        const char* name;
        Answer answer;
    };
    // Two ways of being already done: in the first the service says so itself, in the second it
    // has to be found out by reading the channel.
    const Case cases[] = {
        {"retried, answered not found", Answer::json(404, R"({"error":"CHANNEL_NOT_FOUND"})")},
        {"cut after it was done", Answer{.closeWithoutAnswer = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray d2 = dmChannelJson("d2", "direct", "member", dmMember("1") + "," + dmMember("2"), {}, 0);
        // Set afresh for each case, because the one before has turned this answer into "not
        // found".
        server.route("GET", "/v1/channels/d2", Answer::json(200, R"({"data":{"channel":)" + d2 + "}}"));
        ChannelSettingsScreen settings(container, noRouter(), QStringLiteral("d2"));
        new kit::ui::SnackBarHost(&settings);
        settings.resize(420, 640);
        settings.show();
        ASSERT_TRUE(waitFor([&] { return settings.channel().has_value(); }));
        // The answer to reading the channel changes inside the handler, so whatever is read after
        // the request finds it gone, and not a moment earlier.
        server.route("DELETE", "/v1/channels/d2/members/me", [&](const RecordedRequest&) {
            // Done by the service: the channel is gone for this member.
            server.route("GET", "/v1/channels/d2", Answer::json(404, R"({"error":"CHANNEL_NOT_FOUND"})"));
            return c.answer;
        });
        auto leaving = settings.leave();
        ASSERT_TRUE(waitFor([&] { return settings.findChild<QWidget*>(QStringLiteral("dialogConfirmButton")); }));
        static_cast<QAbstractButton*>(settings.findChild<QWidget*>(QStringLiteral("dialogConfirmButton")))->click();
        test::await(std::move(leaving));
        EXPECT_FALSE(shows(&settings, QStringLiteral("Failed to leave channel")));
        // Success is seen from the controls staying off; after a failure they would be on again,
        // as in the test above.
        EXPECT_TRUE(settings.isBusy()) << "left: the controls stay off as the screen goes";
    }
}

// A rename or freeze whose answer is lost is settled by reading the channel: done is not told as failed,
// undone is, a channel that cannot be read either "may have been done", and the screen shows what the service
// holds (the switch on for a frozen channel).
TEST_F(DmScreens, ARenameOrFreezeWithALostAnswerIsSettledByReadingTheChannel) {
    struct Case {
        const char* name;
        bool freeze;      // else a rename to "Spring launch"
        bool doneFirst;   // the service made the change before the connection went
        bool readFails;   // the channel cannot be read afterwards
        // Doubles as a key: "may" stands for the localized text on a change that may have been
        // done, and null means that no message is expected.
        const char* told; // the snack bar, or nothing
    };
    const AppLocalizations& l = currentLocalizations();
    // The last row is also done by the service, but nobody can tell, so the message has to stay
    // open about it.
    const Case cases[] = {
        {"rename done, then cut", false, true, false, nullptr},
        {"rename cut undone", false, false, false, "Failed to rename channel"},
        {"freeze done, then cut", true, true, false, nullptr},
        {"freeze cut undone", true, false, false, "Failed to change channel lock."},
        {"freeze cut, unreadable", true, true, true, "may"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the channel as the service would hold it, with only the lock and the name varying
        // between the cases.
        const auto channelJson = [](bool frozen, const char* name) {
            const QByteArray g1 = dmChannelJson("g1", "group", "operator",
                                                dmMember("1", "operator") + "," + dmMember("2"), {}, 0, frozen, name);
            return Answer::json(200, R"({"data":{"channel":)" + g1 + "}}");
        };
        server.route("GET", "/v1/channels/g1", channelJson(false, "Launch"));
        ChannelSettingsScreen settings(container, noRouter(), QStringLiteral("g1"));
        new kit::ui::SnackBarHost(&settings);
        settings.resize(420, 760);
        settings.show();
        ASSERT_TRUE(waitFor([&] { return settings.channel().has_value(); }));
        // One handler for both writes. What it changes is the channel's next read, so the outcome
        // can be learned from there alone.
        const auto write = [&, c](const RecordedRequest&) {
            // Comes before the done case: with the channel unreadable, it makes no difference what
            // the service did.
            if (c.readFails)
                server.route("GET", "/v1/channels/g1", Answer::json(503, R"({"error":"UNAVAILABLE"})"));
            else if (c.doneFirst)
                server.route("GET", "/v1/channels/g1", channelJson(c.freeze, c.freeze ? "Launch" : "Spring launch"));
            // The writer gets no answer in any of the cases.
            return Answer{.closeWithoutAnswer = true};
        };
        server.route("PUT", "/v1/channels/g1/freeze", write);
        server.route("PATCH", "/v1/channels/g1", write);
        if (c.freeze) {
            auto* freeze = settings.findChild<QAbstractButton*>(QStringLiteral("dmFreezeSwitch"));
            ASSERT_NE(freeze, nullptr);
            freeze->click();
            // A click returns at once, unlike rename(), whose task can be awaited; the end is seen
            // from the controls being free again.
            ASSERT_TRUE(waitFor([&] { return !settings.isBusy(); }));
        } else {
            settings.findChild<QLineEdit*>(QStringLiteral("dmNameField"))->setText(QStringLiteral("Spring launch"));
            test::await(settings.rename());
        }
        const QString may = l.writeMayHaveBeenDoneCut();
        // Each of the three checks requires its text exactly when the case names it. So a wrong
        // message fails as much as a missing one, and a null case requires that none of them
        // shows.
        EXPECT_EQ(shows(&settings, QStringLiteral("Failed to rename channel")),
                  c.told && QByteArray(c.told) == "Failed to rename channel");
        EXPECT_EQ(shows(&settings, QStringLiteral("Failed to change channel lock.")),
                  c.told && QByteArray(c.told) == "Failed to change channel lock.");
        EXPECT_EQ(shows(&settings, may), c.told && QByteArray(c.told) == "may");
        // An unreadable channel gives the screen nothing new to show, so there is nothing to
        // compare.
        if (!c.readFails) {
            ASSERT_TRUE(settings.channel().has_value());
            const bool done = c.doneFirst;
            EXPECT_EQ(settings.channel()->isFrozen, c.freeze && done);
            // A freeze must leave the name alone, and a rename that was not done falls back to the
            // old one.
            EXPECT_EQ(settings.channel()->name.value_or(QString()),
                      !c.freeze && done ? QStringLiteral("Spring launch") : QStringLiteral("Launch"));
            if (c.freeze) {
                auto* freeze = settings.findChild<QAbstractButton*>(QStringLiteral("dmFreezeSwitch"));
                // The click has moved the switch already. If the service did not freeze the
                // channel, the switch has to go back.
                EXPECT_EQ(freeze->isChecked(), done) << "the switch shows what the service holds";
            }
        }
    }
}

// A page of file messages, newest first, with both ends included: 200 to 141 makes 60 items. Ids
// above 130 fall in March and the rest in February, so the month changes inside the third answer.
QByteArray drawerPage(int from, int to, bool more) {
    QByteArrayList items;
    for (int id = from; id >= to; --id)
        items << QByteArray(R"({"id":")") + QByteArray::number(id) +
                     R"(","channelId":"g1","senderId":"2","type":"file","file":{"name":"report-)" +
                     QByteArray::number(id) +
                     R"(.pdf","mime":"application/pdf","size":2621440},)"
                     R"("createdAt":")" +
                     (id > 130 ? "2026-03-14T10:00:00Z" : "2026-02-03T10:00:00Z") + R"(","reactions":[]})";
    return R"({"data":{"messages":[)" + items.join(',') + R"(],"hasMore":)" + (more ? "true" : "false") + "}}";
}

TEST_F(DmScreens, TheDrawerPagesBackwardsWithoutShowingAnItemTwice) {
    // The cursor of each request for files, in order of arrival.
    QList<QByteArray> befores;
    int calls = 0;
    server.route("GET", "/v1/channels/g1/drawer", [&](const RecordedRequest& r) {
        const QUrlQuery query(QString::fromLatin1(r.query));
        // The drawer opens on its first tab, which asks for another kind. That gets an empty page
        // and is not counted, so the call numbers below are those of the files tab.
        if (query.queryItemValue(QStringLiteral("kind")) != QLatin1String("file"))
            return Answer::json(200, R"({"data":{"messages":[],"hasMore":false}})");
        befores << query.queryItemValue(QStringLiteral("before")).toLatin1();
        // The page size asked for; the first answer is filled to just this number.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("60"));
        ++calls;
        // The three answers in turn: a full page, a failure, and the rest of the items.
        if (calls == 1)
            return Answer::json(200, drawerPage(200, 141, true));
        if (calls == 2)
            return Answer::json(500, R"({"error":"INTERNAL"})");
        // Overlaps the first page by five items.
        return Answer::json(200, drawerPage(145, 100, false));
    });
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("g1"));
    drawer.resize(420, 640);
    drawer.show();
    drawer.selectTab(1);
    ChannelDrawerTab* tab = drawer.tab(1);
    ASSERT_NE(tab, nullptr);
    // Sixty items means the first page is in, and not loading means the next scroll can start a
    // request.
    ASSERT_TRUE(waitFor([&] { return tab->items().size() == 60 && !tab->isLoading(); }));
    // The first request has no cursor, which asks for the newest items.
    EXPECT_TRUE(befores.front().isEmpty());
    saveBothThemes(drawer, QStringLiteral("dm_channel_drawer_files"));

    // Near the end: the next page, which fails and keeps what is held.
    tab->scrollArea()->verticalScrollBar()->setValue(tab->scrollArea()->verticalScrollBar()->maximum());
    // Reaching the end of the list is what asks for the second page; no button is pressed.
    ASSERT_TRUE(waitFor([&] { return calls == 2 && !tab->isLoading(); }));
    EXPECT_TRUE(tab->hasError());
    EXPECT_EQ(tab->items().size(), 60);
    // A failed page says nothing about the end, so more is still expected and the retry has
    // something to do.
    EXPECT_TRUE(tab->hasMore());
    EXPECT_NE(tab->findChild<QWidget*>(QStringLiteral("dmDrawerRetry")), nullptr);

    tab->findChild<QPushButton*>(QStringLiteral("dmDrawerRetry"))->click();
    ASSERT_TRUE(waitFor([&] { return calls == 3 && !tab->isLoading(); }));
    EXPECT_EQ(befores[1], QByteArray("141"));
    // The cursor is the oldest id held, 141. The failed request added nothing, so the retry asks
    // with the same one.
    EXPECT_EQ(befores[2], QByteArray("141"));
    // The last page has 46 items, 145 down to 100. Five of them are held already, so 41 are added
    // to the 60.
    EXPECT_EQ(tab->items().size(), 101); // 200..100, each once
    EXPECT_FALSE(tab->hasMore());
    // A set drops repeats, so the same size as the list proves that no id is in it twice.
    QSet<QString> ids;
    for (const auto& m : tab->items())
        ids.insert(m.id);
    EXPECT_EQ(ids.size(), 101);
    test::await(tab->loadMore());
    // With the end reached, asking for more sends nothing.
    EXPECT_EQ(calls, 3);
    const auto months = tab->findChildren<QLabel*>(QStringLiteral("dmDrawerMonth"));
    // One heading for each month and not for each page: February comes entirely from the last
    // page, while March spans both pages.
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0]->text(), QStringLiteral("2026-03"));
    EXPECT_EQ(months[1]->text(), QStringLiteral("2026-02"));
}

// A media message whose file has a thumbnail or not; the time is given by the caller, to place it
// in a month.
QByteArray mediaItem(const char* id, const char* mime, bool thumbnail, const char* at) {
    return QByteArray(R"({"id":")") + id + R"(","channelId":"g1","senderId":"2","type":"file","file":{"name":"m-)" +
           id + R"(","mime":")" + mime + R"(","size":1000,"hasThumbnail":)" + (thumbnail ? "true" : "false") +
           R"(},"createdAt":")" + at + R"(","reactions":[]})";
}

TEST_F(DmScreens, MediaTilesMarkVideosAndGroupByMonth) {
    // Covers photo and video, each with and without a thumbnail. Three fall in January and one in
    // December, so there are two headings across the turn of the year.
    const QByteArrayList items{mediaItem("40", "image/png", true, "2025-01-20T10:00:00Z"),
                               mediaItem("39", "video/mp4", true, "2025-01-10T10:00:00Z"),
                               mediaItem("38", "video/mp4", false, "2025-01-05T10:00:00Z"),
                               mediaItem("37", "image/jpeg", false, "2024-12-24T10:00:00Z")};
    // Gives the same page for any kind asked for; only the first tab is opened here.
    server.route("GET", "/v1/channels/g1/drawer",
                 Answer::json(200, R"({"data":{"messages":[)" + items.join(',') + R"(],"hasMore":false}})"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("g1"));
    drawer.resize(420, 640);
    drawer.show();
    ASSERT_TRUE(waitFor([&] { return drawer.tab(0) && drawer.tab(0)->items().size() == 4; }));
    // The tiles have been created but not laid out yet; their heights are checked below.
    QApplication::processEvents();
    const auto months = drawer.tab(0)->findChildren<QLabel*>(QStringLiteral("dmDrawerMonth"));
    // The months are read by position next, so a wrong count stops the test here.
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0]->text(), QStringLiteral("2025-01"));
    EXPECT_EQ(months[1]->text(), QStringLiteral("2024-12"));
    for (const char* id : {"40", "39", "38", "37"})
        EXPECT_NE(drawer.tab(0)->findChild<QWidget*>(QStringLiteral("dmDrawerItem-") + QString::fromLatin1(id)),
                  nullptr);
    // The video with a thumbnail shows it under the play mark; every tile is filled by its content.
    for (auto* w : drawer.tab(0)->findChild<QWidget*>(QStringLiteral("dmDrawerItem-39"))->findChildren<QWidget*>())
        EXPECT_GT(w->height(), 0);
    saveBothThemes(drawer, QStringLiteral("dm_channel_drawer_media"));
}

TEST_F(DmScreens, TheDrawerTabsStartEmptyOrWithAnError) {
    server.route("GET", "/v1/channels/d2/drawer", Answer::json(200, R"({"data":{"messages":[],"hasMore":false}})"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("d2"));
    drawer.resize(420, 640);
    drawer.show();
    // The end of loading is awaited, because an empty tab looks the same before its answer as
    // after.
    ASSERT_TRUE(waitFor([&] { return drawer.tab(0) && !drawer.tab(0)->isLoading(); }));
    EXPECT_NE(drawer.tab(0)->findChild<QWidget*>(QStringLiteral("dmDrawerEmpty")), nullptr);
    saveBothThemes(drawer, QStringLiteral("dm_channel_drawer_empty"));
    // Changed after the first tab has loaded, so the error reaches only the tab opened next.
    server.route("GET", "/v1/channels/d2/drawer", Answer::json(500, R"({"error":"INTERNAL"})"));
    drawer.selectTab(2);
    ASSERT_TRUE(waitFor([&] { return drawer.tab(2) && drawer.tab(2)->hasError(); }));
    // A first page that fails offers a retry, just as a later one does.
    EXPECT_NE(drawer.tab(2)->findChild<QWidget*>(QStringLiteral("dmDrawerRetry")), nullptr);
    EXPECT_EQ(drawer.tab(1), nullptr); // a tab loads when first shown
}

// An assistive tool finds exactly one focused element on the drawer: the control holding the focus, and the
// tab the member is on only while the tab bar holds it.
TEST_F(DmScreens, TheDrawerReadsOneFocusedElementAtATime) {
    server.route("GET", "/v1/channels/d2/drawer", Answer::json(200, R"({"data":{"messages":[],"hasMore":false}})"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("d2"));
    drawer.resize(420, 640);
    drawer.show();
    drawer.activateWindow();
    // Without an active window no element counts as focused and the walk would return nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&drawer));
    ASSERT_TRUE(waitFor([&] { return drawer.tab(0) && !drawer.tab(0)->isLoading(); }));
    // Walks the whole accessible tree and collects the names of all elements that claim the focus.
    // Returning a list and not the first hit is what exposes a second one.
    const auto focusedElements = [&] {
        QStringList out;
        // A std::function, because the lambda has to call itself by name. The depth limit ends the
        // walk should a node turn up again below itself.
        std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
            if (!node || !node->isValid() || depth > 64)
                return;
            if (node->state().focused)
                out << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i), depth + 1);
        };
        visit(QAccessible::queryAccessibleInterface(&drawer), 0);
        return out;
    };
    auto* back = drawer.findChild<QToolButton*>(QStringLiteral("dmBack"));
    auto* tabs = drawer.findChild<QTabBar*>(QStringLiteral("dmDrawerTabs"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(tabs, nullptr);

    back->setFocus(Qt::TabFocusReason);
    // The current tab is selected but must not claim the focus while the button has it.
    EXPECT_EQ(focusedElements(), QStringList{back->accessibleName()});
    tabs->setFocus(Qt::TabFocusReason);
    // Moves to the second tab, which makes it current and creates its page.
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(drawer.tab(1), drawer.findChild<ChannelDrawerTab*>(QStringLiteral("dmDrawerTab-file")));
    EXPECT_EQ(focusedElements(), QStringList{tabs->tabText(1)});
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs);
    ASSERT_NE(bar, nullptr);
    // Assistive tools also ask the bar for its focused child, a different way from walking the
    // tree; both have to name the same tab.
    ASSERT_NE(bar->focusChild(), nullptr);
    EXPECT_EQ(bar->focusChild()->text(QAccessible::Name), tabs->tabText(1));
    EXPECT_TRUE(bar->focusChild()->state().selected);
    // The list under the tabs, a stop for scrolling by keyboard, reads as its tab.
    const QStringList unnamedStops = unnamed(focusableElements(&drawer));
    // Printing the names makes a failure point at the stop that has none.
    EXPECT_TRUE(unnamedStops.isEmpty()) << unnamedStops.join(QStringLiteral("; ")).toStdString();
}

TEST_F(DmScreens, MemberActionsAndDeletingAskFirstThenCallTheService) {
    // Starts on the invite page and not on the list, so that the move to "/dm" after deleting can
    // be seen.
    openSettingsUnderRouter("/dm/g1/invite");
    server.route("DELETE", "/v1/channels/g1/members/2", Answer::json(200, R"({"data":{}})"));
    server.route("POST", "/v1/channels/g1/operators/transfer", Answer::json(200, R"({"data":{}})"));
    server.route("DELETE", "/v1/channels/g1", Answer::json(200, R"({"data":{}})"));
    // Waits for the dialog, which opens only after the action has begun, and gives null if it does
    // not come.
    const auto confirmButton = [&](const char* name) {
        return waitFor([&] { return settingsPage->findChild<QAbstractButton*>(QString::fromLatin1(name)) != nullptr; })
                   ? settingsPage->findChild<QAbstractButton*>(QString::fromLatin1(name))
                   : nullptr;
    };
    struct Case {
        const char* name;
        // A function and not a task, because each action must start only when its case is reached.
        std::function<QCoro::Task<void>()> act;
        const char* answer; // the dialog's button pressed
        QByteArray method;
        QByteArray path;
        int calls;
        bool reloads;
    };
    // Deleting comes last, since it leaves the screen. The cancelled removal comes before the real
    // one, with the same member and path, so it must leave the count at zero.
    const std::vector<Case> cases{
        {"remove, cancelled", [&] { return settingsPage->kick(QStringLiteral("2")); }, "dialogCancelButton", "DELETE",
         "/v1/channels/g1/members/2", 0, false},
        {"remove", [&] { return settingsPage->kick(QStringLiteral("2")); }, "dialogConfirmButton", "DELETE",
         "/v1/channels/g1/members/2", 1, true},
        {"transfer", [&] { return settingsPage->promote(QStringLiteral("3")); }, "dialogConfirmButton", "POST",
         "/v1/channels/g1/operators/transfer", 1, true},
        {"delete", [&] { return settingsPage->deleteChannel(); }, "dialogConfirmButton", "DELETE", "/v1/channels/g1", 1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record spans all cases, so each one compares before and after.
        const int loads = requestsTo("GET", "/v1/channels/g1");
        int before = 0;
        for (const auto& r : server.requests())
            before += r.method == c.method && r.path == c.path;
        // Held while the dialog is answered and awaited afterwards; the action cannot end before
        // that.
        auto running = c.act();
        QAbstractButton* button = confirmButton(c.answer);
        ASSERT_NE(button, nullptr);
        button->click();
        test::await(std::move(running));
        int after = 0;
        for (const auto& r : server.requests())
            after += r.method == c.method && r.path == c.path;
        EXPECT_EQ(after - before, c.calls);
        // Removing and handing over change the members and load the channel again. After deleting
        // there is nothing left to load.
        EXPECT_EQ(requestsTo("GET", "/v1/channels/g1") - loads, c.reloads ? 1 : 0);
        // Destroys the closed dialog now. Otherwise the next case could find its button by name
        // and press the wrong one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed dialog
    }
    // The new operator is named in the body, not in the path, so the count of requests alone would
    // not show who was chosen.
    for (const auto& r : server.requests())
        if (r.path == "/v1/channels/g1/operators/transfer") {
            EXPECT_EQ(r.body, QByteArray(R"({"userId":"3"})"));
        }
    EXPECT_EQ(nav->currentLocation(), QStringLiteral("/dm")) << "deleting leaves for the channel list";
}

// Each question of the channel settings that destroys, opened as the member opens it, opens on Cancel: Return or
// Space on the opening focus closes it and sends nothing, Esc too; Tab reaches the destructive answer, named as it
// reads, and Space on it does what it says.
TEST_F(DmScreens, ADestructiveQuestionOpensOnCancelAndOnlyItsOwnButtonDestroys) {
    struct Case {
        const char* name;
        const char* channel;
        // Removing a member takes two presses: the button on the row, then the entry in the sheet
        // it opens.
        std::vector<const char*> presses; // the controls clicked, in turn, to open the question
        QByteArray method;
        QByteArray path;
    };
    const std::vector<Case> cases{
        {"delete channel", "g1", {"dmDeleteRow"}, "DELETE", "/v1/channels/g1"},
        {"leave channel", "d2", {"dmLeaveRow"}, "DELETE", "/v1/channels/d2/members/me"},
        {"remove member", "g1", {"dmMemberMore-2", "dmSheetRemove"}, "DELETE", "/v1/channels/g1/members/2"},
    };
    const auto sent = [&](const Case& c) {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == c.method && r.path == c.path;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is a success, so a request sent by mistake would go through and be counted.
        server.route(c.method, c.path, Answer::json(200, R"({"data":{}})"));
        ChannelSettingsScreen settings(container, noRouter(), QString::fromLatin1(c.channel));
        settings.resize(420, 760);
        settings.show();
        // The opening focus is the point of this test, and there is none without an active window.
        QApplication::setActiveWindow(&settings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        ASSERT_TRUE(waitFor([&] { return settings.channel().has_value(); }));
        // The question as the member meets it; its Cancel and confirm buttons.
        const auto ask = [&]() -> std::pair<QPushButton*, QPushButton*> {
            for (const char* name : c.presses) {
                QAbstractButton* control = nullptr;
                // A control may not be there or not be visible yet, as with the sheet's entry
                // after the first press, so each one is waited for.
                if (!waitFor([&] {
                        control = settings.findChild<QAbstractButton*>(QString::fromLatin1(name));
                        return control && control->isVisible();
                    }))
                    return {};
                QTest::mouseClick(control, Qt::LeftButton);
            }
            // When a member is removed, the sheet may still be the topmost overlay. Looking for
            // the Cancel button makes sure the question itself is there.
            kit::ui::ModalOverlay* question = nullptr;
            if (!waitFor([&] {
                    question = kit::ui::ModalOverlay::topmost();
                    return question && question->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"));
                }))
                return {};
            return {question->findChild<QPushButton*>(QStringLiteral("dialogCancelButton")),
                    question->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton"))};
        };
        // The two Enter keys, Space and Esc, each on a newly opened question.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            const auto [cancel, confirm] = ask();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(QApplication::focusWidget(), cancel) << "opens on Cancel";
            if (key == Qt::Key_Return && QByteArray(c.name) == "delete channel")
                saveBothThemes(settings, QStringLiteral("dm_channel_settings_delete_question"));
            // Goes to the widget in focus, as a member's key would, and not to a button picked by
            // the test.
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_TRUE(waitFor([] { return kit::ui::ModalOverlay::topmost() == nullptr; })) << "closed as cancelled";
            // The old question is destroyed before the next is opened, so its buttons cannot be
            // found in place of the new ones.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A request might only go out a little later, so a count of zero is not enough; the
            // busy state would show an action that has just begun.
            EXPECT_FALSE(settings.isBusy()) << "an action starts busy at once";
            EXPECT_EQ(sent(c), 0);
        }
        // Opened once more, this time to go through with it.
        const auto [cancel, confirm] = ask();
        ASSERT_NE(confirm, nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), confirm) << "Tab reaches the destructive answer";
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(confirm);
        ASSERT_NE(reader, nullptr);
        // What is read out has to match the visible text, so that the member knows which answer
        // has the focus.
        EXPECT_EQ(reader->text(QAccessible::Name), confirm->text());
        EXPECT_FALSE(confirm->text().isEmpty());
        QTest::keyClick(confirm, Qt::Key_Space);
        EXPECT_TRUE(waitFor([&] { return sent(c) > 0; })) << "its own button still destroys";
        // The count covers the four keys as well, so exactly one request means that only this
        // press sent anything.
        EXPECT_EQ(sent(c), 1) << "and the keys before it sent nothing";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DmScreens, PaintedListsTakeAvatarsFromTheAppsImageLoader) {
    // The two pictures differ in colour, so the pixel checks below show which address each image
    // came from.
    server.route("GET", "/api/file/image", Answer::text(200, pngBytes(6, 6, Qt::red), "image/png"));
    server.route("GET", "/pics/bora.png", Answer::text(200, pngBytes(4, 4, Qt::blue), "image/png"));
    server.route("GET", "/pics/empty.png", Answer::text(200, QByteArray(), "image/png"));
    AvatarImages images(container, 40);
    // Counts finished loads, which is how a painted list learns that it should paint again.
    QSignalSpy arrived(&images, &AvatarImages::arrived);
    const QString full = server.baseUrl() + QStringLiteral("/pics/bora.png");
    const QString empty = server.baseUrl() + QStringLiteral("/pics/empty.png");
    // The first request for an image returns nothing and starts the load; the list paints without
    // it until it arrives.
    EXPECT_TRUE(images.imageFor(QStringLiteral("/u/2/me.png")).isNull()) << "pending";
    EXPECT_TRUE(images.imageFor(full).isNull());
    EXPECT_TRUE(images.imageFor(empty).isNull());
    // No address at all: there is nothing to load, and the count of arrivals below stays at 3.
    EXPECT_TRUE(images.imageFor(std::nullopt).isNull());
    EXPECT_TRUE(images.imageFor(QString()).isNull());
    // The empty answer is announced as well, so three addresses make three arrivals.
    ASSERT_TRUE(waitFor([&] { return arrived.count() == 3; }));
    // A path on its own goes through the service's image route, which answers in red.
    EXPECT_EQ(images.imageFor(QStringLiteral("/u/2/me.png")).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(images.imageFor(full).pixelColor(0, 0), QColor(Qt::blue)) << "a full address is fetched as given";
    EXPECT_TRUE(images.imageFor(empty).isNull()) << "no bytes: the initial is painted";
    // Each address was asked for twice, and the second time was answered from memory.
    EXPECT_EQ(requestsTo("GET", "/api/file/image"), 1);
    EXPECT_EQ(requestsTo("GET", "/pics/bora.png"), 1) << "asked once however often it is painted";
}

// The painted lists' avatars: a bounded number of images, none carrying the text its file had. One let go
// comes back when asked for again.
TEST_F(DmScreens, PaintedListsHoldABoundedNumberOfAvatarsWithoutTheirText) {
    // The text makes the file far larger than its 6 by 6 pixels, so keeping it would show clearly
    // in the bytes held.
    const QByteArray withText = pngWithTextChunk(pngBytes(6, 6, Qt::red), 256 * 1024);
    server.route("GET", "/api/file/image", Answer::text(200, withText, "image/png"));
    AvatarImages images(container, 40);
    QSignalSpy arrived(&images, &AvatarImages::arrived);
    // A different address for each number, so that none is answered from memory.
    const auto address = [](int i) { return QStringLiteral("/u/%1/me.png").arg(i); };
    // Forty more than may be held, which forces the oldest ones out.
    const int asked = AvatarImages::kMaxImages + 40;
    for (int i = 0; i < asked; ++i) {
        EXPECT_TRUE(images.imageFor(address(i)).isNull());
        // A painted list asks for the rows it shows, a screenful at a time.
        if (i % 32 == 31) {
            ASSERT_TRUE(waitFor([&] { return arrived.count() == i + 1; }, 20000));
        }
    }
    ASSERT_TRUE(waitFor([&] { return arrived.count() == asked; }, 20000));
    // More arrived than this, so the rest have been let go.
    EXPECT_EQ(images.heldCount(), AvatarImages::kMaxImages);
    const QImage last = images.imageFor(address(asked - 1));
    ASSERT_FALSE(last.isNull());
    EXPECT_TRUE(last.textKeys().isEmpty());
    // All the pictures have the same size, so the count times one image is what the pixels alone
    // take up; anything beyond would be text still held.
    EXPECT_EQ(images.heldBytes(), qint64(images.heldCount()) * last.sizeInBytes()) << "pixels alone";

    // The first went; asked for again, it comes back.
    EXPECT_TRUE(images.imageFor(address(0)).isNull());
    // The condition is also what asks for the image; the first call above has started the load
    // already.
    ASSERT_TRUE(waitFor([&] { return !images.imageFor(address(0)).isNull(); }, 10000));
    EXPECT_EQ(images.imageFor(address(0)).pixelColor(0, 0), QColor(Qt::red));
    // Taking the first one back pushed another out, so the bound still holds.
    EXPECT_EQ(images.heldCount(), AvatarImages::kMaxImages);
}

// An answer larger than any file a member can send is not one of theirs: the image shows its broken face.
TEST_F(DmScreens, AChatImagePastTheLargestFileShowsTheBrokenImage) {
    // A file is fetched in two steps: the service gives an address with an expiry, and the bytes
    // come from there.
    server.route("GET", "/v1/files/41",
                 Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/41.png?sig=x",)"
                                                  R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                       .arg(server.baseUrl())
                                       .toUtf8()));
    // Still a readable picture: a reader ignores what follows its end.
    server.route("GET", "/signed/41.png",
                 Answer::text(200, pngBytes(16, 9, Qt::blue) + QByteArray(kMaxChatFileBytes, '\0'), "image/png"));
    ChatFileImage image(container, QStringLiteral("41"), false, 120, 120);
    image.show();
    ASSERT_TRUE(waitFor([&] { return image.face() != ChatFileImage::Face::Pending; }, 20000));
    // The picture's own bytes come on top of a filling as long as the limit, so the answer is over
    // it by the length of the picture.
    EXPECT_EQ(image.face(), ChatFileImage::Face::Broken);
}

TEST_F(DmScreens, APhotoOpensInTheOneViewerThatZoomsPansAndCloses) {
    server.route(
        "GET", "/v1/channels/g1/drawer",
        Answer::json(200, R"({"data":{"messages":[)" + mediaItem("40", "image/png", true, "2025-01-20T10:00:00Z") +
                              R"(],"hasMore":false}})"));
    server.route("GET", "/v1/files/40",
                 Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/40.png?sig=x",)"
                                                  R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                       .arg(server.baseUrl())
                                       .toUtf8()));
    // A picture of 16 to 9 in a window that is taller than wide, so it has to be fitted and cannot
    // just fill the space.
    server.route("GET", "/signed/40.png", Answer::text(200, pngBytes(160, 90, QColor(0x3b, 0x82, 0xf6)), "image/png"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("g1"));
    drawer.resize(420, 640);
    drawer.show();
    ASSERT_TRUE(waitFor([&] { return drawer.tab(0) && drawer.tab(0)->items().size() == 1; }));
    QApplication::processEvents();
    auto* tile = drawer.tab(0)->findChild<QPushButton*>(QStringLiteral("dmDrawerItem-40"));
    ASSERT_NE(tile, nullptr);
    auto* thumb = tile->findChild<ChatFileImage*>();
    ASSERT_NE(thumb, nullptr);
    // The tile shows its picture before it is clicked, so the viewer is opened from a loaded tile.
    ASSERT_TRUE(waitFor([&] { return thumb->face() == ChatFileImage::Face::Image; }));

    tile->click();
    QWidget* viewer = nullptr;
    // The search is repeated in the condition and its result kept, so the pointer is set when the
    // wait ends.
    ASSERT_TRUE(waitFor([&] { return (viewer = drawer.findChild<QWidget*>(QStringLiteral("chat_image_viewer"))); }));
    auto* full = viewer->findChild<QWidget*>(QStringLiteral("chat_image_full"));
    ASSERT_NE(full, nullptr);
    auto* image = full->findChild<ChatFileImage*>();
    ASSERT_NE(image, nullptr);
    // The viewer has an image widget of its own, apart from the tile's, which loads for itself.
    ASSERT_TRUE(waitFor([&] { return image->face() == ChatFileImage::Face::Image; }));
    EXPECT_EQ(image->geometry(), full->rect()) << "fitted inside at first";
    saveBothThemes(drawer, QStringLiteral("dm_channel_drawer_photo_viewer"));

    // The wheel zooms up to 5x, a drag pans a zoomed image, zooming back out centres it again.
    const QPointF centre = QPointF(full->rect().center());
    // Twelve notches are more than are needed for the largest zoom, so the size checked below is
    // the limit and not a step on the way.
    for (int i = 0; i < 12; ++i) {
        QWheelEvent up(centre, full->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       false);
        QApplication::sendEvent(full, &up);
    }
    const QRect zoomed = image->geometry();
    EXPECT_EQ(zoomed.size(), full->size() * 5);
    // Compares the sums of the edges, which is twice the centre, and so avoids rounding to a half
    // pixel.
    EXPECT_EQ(zoomed.left() + zoomed.right(), full->rect().left() + full->rect().right()) << "centred";
    const QPoint to = full->rect().center() + QPoint(30, 20);
    QTest::mousePress(full, Qt::LeftButton, {}, full->rect().center());
    // Built by hand, since a drag is a move with the left button held: no button changes in this
    // event, but one is down.
    QMouseEvent drag(QEvent::MouseMove, QPointF(to), full->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(full, &drag);
    // The image follows the pointer exactly: 30 to the right and 20 down.
    EXPECT_EQ(image->geometry(), zoomed.translated(30, 20));
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(full, Qt::Key_Minus);
    // Zooming out stops at the fitted size and also undoes the drag, so the photo cannot be left
    // off centre.
    EXPECT_EQ(image->geometry(), full->rect());

    // The photo is the viewer's first stop, named for what it is and the keys it takes: plus zooms, and an
    // arrow looks further that way, up to the image's edge.
    EXPECT_EQ(QApplication::focusWidget(), full);
    EXPECT_EQ(full->accessibleName(), QStringLiteral("Photo"));
    EXPECT_EQ(full->accessibleDescription(), QStringLiteral("Plus and minus zoom, arrow keys move a zoomed photo"));
    QTest::keyClick(full, Qt::Key_Right);
    EXPECT_EQ(image->geometry(), full->rect()) << "nothing to move at the fitted size";
    // One step is enough to make the image larger than its frame, which gives the arrows something
    // to move.
    QTest::keyClick(full, Qt::Key_Plus);
    const QRect enlarged = image->geometry();
    QTest::keyClick(full, Qt::Key_Right);
    // An arrow moves the view, so the image goes the opposite way, by a tenth of the frame's
    // width.
    EXPECT_EQ(image->geometry(), enlarged.translated(-full->width() / 10, 0));
    // Keeps pressing past the point where the edges meet; the presses beyond it must have no
    // effect.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(full, Qt::Key_Right);
        QTest::keyClick(full, Qt::Key_Down);
    }
    // One pixel is allowed for rounding in the zoomed size.
    EXPECT_NEAR(image->geometry().right(), full->rect().right(), 1) << "stops at the right edge";
    EXPECT_NEAR(image->geometry().bottom(), full->rect().bottom(), 1) << "stops at the bottom edge";
    // One step out takes back the one step in, and the moved image is centred again.
    QTest::keyClick(full, Qt::Key_Minus);
    EXPECT_EQ(image->geometry(), full->rect());

    // Download and close are keyboard controls with names; the download reports inside the viewer.
    auto* download = viewer->findChild<QToolButton*>(QStringLiteral("viewer_download"));
    auto* close = viewer->findChild<QToolButton*>(QStringLiteral("viewer_close"));
    ASSERT_NE(download, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(download->accessibleName().isEmpty());
    EXPECT_EQ(download->focusPolicy(), Qt::StrongFocus);
    // Messages about the download must show within the viewer, since the drawer's own would be
    // covered by it.
    EXPECT_TRUE(viewer->isAncestorOf(kit::ui::SnackBarHost::of(download)));
    // Turns null when the viewer is destroyed, so the wait below proves that it is gone and not
    // merely hidden.
    QPointer<QWidget> open(viewer);
    close->click();
    EXPECT_TRUE(waitFor([&] { return open.isNull(); }));
}

// A keyboard member in the media tab: the grid reads as the one focused element, its photo opens in the
// viewer, which reads as one focused photo, and Esc gives the focus back to that photo.
TEST_F(DmScreens, TheMediaGridAndItsViewerHoldOneFocusAndEscReturnsToThePhoto) {
    server.route(
        "GET", "/v1/channels/g1/drawer",
        Answer::json(200, R"({"data":{"messages":[)" + mediaItem("40", "image/png", true, "2025-01-20T10:00:00Z") +
                              R"(],"hasMore":false}})"));
    // The viewer fetches the full picture by the file's id, in the two steps of address and bytes.
    server.route("GET", "/v1/files/40",
                 Answer::json(200, QStringLiteral(R"({"data":{"url":"%1/signed/40.png?sig=x",)"
                                                  R"("expiresAt":"2099-01-01T00:00:00Z"}})")
                                       .arg(server.baseUrl())
                                       .toUtf8()));
    server.route("GET", "/signed/40.png", Answer::text(200, pngBytes(160, 90, QColor(0x3b, 0x82, 0xf6)), "image/png"));
    ChannelDrawerScreen drawer(container, noRouter(), QStringLiteral("g1"));
    drawer.resize(430, 640);
    drawer.show();
    drawer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&drawer));
    ASSERT_TRUE(waitFor([&] { return drawer.tab(0) && drawer.tab(0)->items().size() == 1; }));
    QApplication::processEvents();
    // Collects each element that claims the focus, from the drawer down. The viewer belongs to the
    // drawer, so the same walk covers both.
    const auto focusedElements = [&] {
        QStringList out;
        std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
            if (!node || !node->isValid() || depth > 64)
                return;
            if (node->state().focused)
                out << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i), depth + 1);
        };
        visit(QAccessible::queryAccessibleInterface(&drawer), 0);
        return out;
    };
    auto* tabs = drawer.findChild<QTabBar*>(QStringLiteral("dmDrawerTabs"));
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs, Qt::Key_Tab);
    // The first stop after the bar is the scrolling list, which goes by the name of its tab.
    EXPECT_EQ(focusedElements(), QStringList{tabs->tabText(0)});

    auto* tile = drawer.tab(0)->findChild<QPushButton*>(QStringLiteral("dmDrawerItem-40"));
    ASSERT_NE(tile, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The second stop is the photo itself, which becomes the place to come back to.
    ASSERT_EQ(QApplication::focusWidget(), tile);
    QTest::keyClick(tile, Qt::Key_Space);
    QWidget* viewer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (viewer = drawer.findChild<QWidget*>(QStringLiteral("chat_image_viewer"))); }));
    // Lets the viewer finish opening and take the focus before the tree is read.
    QApplication::processEvents();
    // The tile behind must have given up its focus, or there would be two names here.
    EXPECT_EQ(focusedElements(), QStringList{QStringLiteral("Photo")});
    QPointer<QWidget> open(viewer);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return open.isNull(); }));
    // The viewer held the focus when it was destroyed; it goes back to the tile that opened it, so
    // the member keeps their place in the grid.
    EXPECT_EQ(QApplication::focusWidget(), tile);
}

TEST_F(DmScreens, TheVideoPageRefusesAnAddressThatIsNotHttp) {
    // The service's answer is well formed and differs from a usual one only in the scheme of its
    // address.
    server.route("GET", "/v1/files/41",
                 Answer::json(200, R"({"data":{"url":"file:///etc/passwd","expiresAt":"2099-01-01T00:00:00Z"}})"));
    QWidget window;
    window.resize(420, 640);
    window.show();
    VideoMessageView* page = showVideoMessage(&window, container, QStringLiteral("41"));
    ASSERT_NE(page, nullptr);
    // The address is known only after the service has answered, so the refusal shows a little
    // after the page opens.
    ASSERT_TRUE(waitFor([&] { return page->face() == VideoMessageView::Face::Failed; }));
    EXPECT_EQ(page->playback(), nullptr) << "no player was made for it";
    ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr) << "modal over the window";
    EXPECT_TRUE(kit::ui::ModalOverlay::topmost()->isAncestorOf(page));
    // The page's messages appear inside the overlay, above the window it covers.
    EXPECT_TRUE(kit::ui::ModalOverlay::topmost()->isAncestorOf(kit::ui::SnackBarHost::of(page)));
    QPointer<VideoMessageView> open(page);
    // Esc has to work on a page without a player as well, or a failed video could not be closed by
    // keyboard.
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return open.isNull(); }));
}

} // namespace
} // namespace vl

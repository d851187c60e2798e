// The messenger screens' rules that need no screen: breakpoints and panes, who may be picked, what the
// settings offer and the operator's way out, links, months and sizes of the drawer, list badges.
#include "app/l10n/app_localizations.h"
#include "app/screens/dm/channel_drawer_screen.h"
#include "app/screens/dm/channel_settings_screen.h"
#include "app/screens/dm/chat_list_screen.h"
#include "app/screens/dm/chat_split_layout.h"
#include "app/screens/dm/member_picker_screen.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using Centre = SplitPanes::Centre;
using Side = SplitPanes::Side;

// Each case passes one number both as the window's width and as the layout's, so the breakpoints
// stand alone: below 840 there is one pane, from 840 a list beside the centre, and from 1200 the
// members panel as well when no choice was made.
TEST(ChatSplitPanes, BreakpointsAndPaneChoice) {
    struct Case {
        int width;
        bool channel;
        MembersPanelChoice choice;
        // The last initialiser, the flag that the panel yields, is written out in one case; where
        // it is left out it counts as false.
        SplitPanes expected;
    };
    const auto u = MembersPanelChoice::unset;
    const auto shown = MembersPanelChoice::shown;
    const auto hidden = MembersPanelChoice::hidden;
    const Case cases[] = {
        {839, false, u, {false, true, Centre::list, Side::none}},
        {839, true, u, {false, false, Centre::room, Side::none}},
        {839, true, shown, {false, false, Centre::room, Side::none}},
        {840, false, u, {true, true, Centre::emptyRoom, Side::none}},
        {840, true, u, {true, true, Centre::room, Side::rail}},
        {1199, true, u, {true, true, Centre::room, Side::rail}},
        {1200, true, u, {true, true, Centre::room, Side::panel}},
        {1200, false, u, {true, true, Centre::emptyRoom, Side::none}},
        {1600, true, hidden, {true, true, Centre::room, Side::rail}},
        {1600, false, shown, {true, true, Centre::emptyRoom, Side::none}},
        // Shown, but the room beside the panel would be too narrow: the rail stands in.
        {900, true, shown, {true, true, Centre::room, Side::rail, true}},
        {1100, true, shown, {true, true, Centre::room, Side::panel}},
    };
    // All rows share one comparison, so the trace is what tells a failing row. The choice is cast
    // to int because an enum class has no stream output of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " channel=" << c.channel << " choice=" << int(c.choice));
        // With the panel open the list, panel and dividers take 622 px. At 1100 that leaves the
        // room 478 and the panel stays; at 900 it would leave 278, so the rail takes its place.
        EXPECT_EQ(chooseSplitPanes(c.width, c.width, c.channel, c.choice), c.expected);
    }
}

// In the shell the layout has the window less the side rail and its divider; the panel, chosen shown, stands
// beside the room only while the room keeps its readable width, and the room never has less.
TEST(ChatSplitPanes, ThePanelYieldsBeforeTheRoomFallsBelowItsWidth) {
    struct Case {
        int window;
        Side side;
        int room;
    };
    // The last two rail rows and the first panel row meet at the limit: 1055 less 73 is 982, less
    // 622 leaves exactly 360. One pixel less would leave 359, so at 1054 the rail takes over, the
    // fixed part shrinks to 390 and the room gets 591.
    const Case cases[] = {
        {840, Side::rail, 377},   {1000, Side::rail, 537},  {1054, Side::rail, 591},
        {1055, Side::panel, 360}, {1200, Side::panel, 505}, {1300, Side::panel, 605},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // The breakpoints go by the window and the room's width by this pane: a window of 840
        // still counts as wide although its pane is 767.
        const int pane = c.window - 72 - 1;
        // The unset choice is held to the minimum width alone. Its side comes from the 1200
        // breakpoint, so at 1055 it gives the rail where the table, written for the shown choice,
        // expects the panel.
        for (const auto choice : {MembersPanelChoice::shown, MembersPanelChoice::unset}) {
            const SplitPanes panes = chooseSplitPanes(c.window, pane, true, choice);
            EXPECT_GE(splitRoomWidth(pane, panes), kMinRoomWidth);
            if (choice == MembersPanelChoice::shown) {
                EXPECT_EQ(panes.side, c.side);
                // This flag tells a rail that stands in for a panel chosen shown from a rail that
                // was asked for.
                EXPECT_EQ(panes.panelYields, c.side == Side::rail);
                EXPECT_EQ(splitRoomWidth(pane, panes), c.room);
            }
        }
    }
}

TEST(ChatListRules, LocationsBadgesAndTheOtherMember) {
    EXPECT_EQ(chatSplitLocation(QStringLiteral("42")), QStringLiteral("/dm?channel=42"));
    // The id is percent-encoded; a bare "&" would end the query value and cut the id short.
    EXPECT_EQ(chatSplitLocation(QStringLiteral("a b&c")), QStringLiteral("/dm?channel=a%20b%26c"));
    EXPECT_EQ(unreadBadgeText(0), QString());
    EXPECT_EQ(unreadBadgeText(99), QStringLiteral("99"));
    // The cap starts right after 99, so 100 and 1000 read the same.
    EXPECT_EQ(unreadBadgeText(100), QStringLiteral("99+"));
    EXPECT_EQ(unreadBadgeText(1000), QStringLiteral("99+"));

    ChannelDto channel;
    channel.members = {ChannelMemberDto{QStringLiteral("1")}, ChannelMemberDto{QStringLiteral("2")}};
    EXPECT_EQ(otherChannelMember(channel, QStringLiteral("1"))->userId, QStringLiteral("2"));
    // With an empty own id nobody can be called the other member, even with two members present.
    EXPECT_EQ(otherChannelMember(channel, QString()), nullptr);
    channel.members = {ChannelMemberDto{QStringLiteral("1")}};
    // A channel holding only me falls back to my own entry, which gives the row a name and an
    // avatar; only an empty member list yields null.
    EXPECT_EQ(otherChannelMember(channel, QStringLiteral("1"))->userId, QStringLiteral("1"));
    channel.members.clear();
    EXPECT_EQ(otherChannelMember(channel, QStringLiteral("1")), nullptr);
}

// Sets just the fields the directory rules read; the rest keep their defaults.
UserListItemDto user(std::int64_t id, const char* name, bool deleted = false) {
    UserListItemDto u;
    u.id = id;
    u.name = QString::fromUtf8(name);
    u.isDeleted = deleted;
    return u;
}

TEST(ChatListRules, TheAvatarWaitsForTheDirectory) {
    const AppLocalizationsEn l10n;
    ChannelDto channel;
    channel.id = QStringLiteral("g");
    channel.type = QStringLiteral("group");
    channel.name = QStringLiteral("Launch");
    channel.members = {ChannelMemberDto{QStringLiteral("1")}, ChannelMemberDto{QStringLiteral("2")}};
    // While the directory loads, the cell falls back to the channel's name and carries no image.
    // The fourth argument is the id of the selected channel, here none.
    const ChannelCell waiting =
        channelCellFor(channel, QStringLiteral("1"), kit::AsyncValue<UserDirectory>::loading(), {}, l10n);
    EXPECT_EQ(waiting.avatarName, QStringLiteral("Launch"));
    EXPECT_FALSE(waiting.avatarImage.has_value());
    EXPECT_FALSE(waiting.lastActivity.has_value());
    // Any exception object makes the error state, so an int is enough; the fallback is the same as
    // while loading.
    const ChannelCell failed = channelCellFor(
        channel, QStringLiteral("1"), kit::AsyncValue<UserDirectory>::error(std::make_exception_ptr(1)), {}, l10n);
    EXPECT_EQ(failed.avatarName, QStringLiteral("Launch"));

    // Only user 2 is in the directory. The name still resolves, because the avatar goes by the
    // other member and not by me.
    UserDirectory directory;
    UserListItemDto bora = user(2, "Bora");
    bora.profileImage = QStringLiteral("/files/bora.png");
    directory.insert(2, bora);
    const ChannelCell arrived = channelCellFor(
        channel, QStringLiteral("1"), kit::AsyncValue<UserDirectory>::data(directory), QStringLiteral("g"), l10n);
    EXPECT_EQ(arrived.avatarName, QStringLiteral("Bora"));
    EXPECT_EQ(arrived.avatarImage, QStringLiteral("/files/bora.png"));
    EXPECT_TRUE(arrived.selected);
}

TEST(MemberPickerRules, CandidatesLeaveOutMeTheHiddenAndTheDeleted) {
    UserDirectory directory;
    for (const auto& u :
         {user(1, "Me"), user(2, "alice"), user(3, "Bob"), user(4, "Gone", true), user(5, "Bob"), user(6, "Zed")})
        directory.insert(u.id, u);
    // Comparing ids rather than names keeps the two Bobs, 3 and 5, apart.
    const auto ids = [](const QList<UserListItemDto>& list) {
        QList<std::int64_t> out;
        for (const auto& u : list)
            out << u.id;
        return out;
    };
    // Upper case sorts before lower case; equal names are both listed.
    EXPECT_EQ(ids(memberPickerCandidates(directory, 1, {})), (QList<std::int64_t>{3, 5, 6, 2}));
    // The third argument is the hidden set: without 3 and 6, the second Bob and alice remain,
    // still in name order.
    EXPECT_EQ(ids(memberPickerCandidates(directory, 1, {3, 6})), (QList<std::int64_t>{5, 2}));
    // Without a signed-in user nobody is left out on that ground.
    EXPECT_EQ(ids(memberPickerCandidates(directory, std::nullopt, {})), (QList<std::int64_t>{3, 5, 1, 6, 2}));
}

// Members get the ids "1" up to the count, and the role goes into the channel's own role field,
// not into a member entry.
ChannelDto settingsChannel(const char* type, const char* role, bool frozen, int members) {
    ChannelDto c;
    c.type = QString::fromLatin1(type);
    c.myRole = QString::fromLatin1(role);
    c.isFrozen = frozen;
    for (int i = 1; i <= members; ++i)
        c.members.append(ChannelMemberDto{QString::number(i)});
    return c;
}

TEST(ChannelSettingsRules, RowsByTypeRoleAndFreeze) {
    struct Case {
        const char* what;
        ChannelDto channel;
        ChannelSettingsRows rows;
    };
    // A direct channel offers none of the four rows, even to an operator. In a group a plain
    // member has the third alone and loses it to a freeze, while the operator keeps all four
    // either way.
    const Case cases[] = {
        {"direct", settingsChannel("direct", "member", false, 2), {false, false, false, false}},
        {"direct, operator", settingsChannel("direct", "operator", false, 2), {false, false, false, false}},
        {"group member", settingsChannel("group", "member", false, 3), {false, false, true, false}},
        {"group member, frozen", settingsChannel("group", "member", true, 3), {false, false, false, false}},
        {"group operator", settingsChannel("group", "operator", false, 3), {true, true, true, true}},
        {"group operator, frozen", settingsChannel("group", "operator", true, 3), {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(channelSettingsRows(c.channel), c.rows);
    }
}

TEST(ChannelSettingsRules, AnOperatorWithOthersHandsOverBeforeLeaving) {
    // The member count includes the operator: with 2 there is somebody to hand over to, with 1
    // there is nobody and leaving is free. The type of the channel plays no part.
    EXPECT_TRUE(leaveNeedsHandOver(settingsChannel("group", "operator", false, 2)));
    EXPECT_TRUE(leaveNeedsHandOver(settingsChannel("direct", "operator", false, 2)));
    EXPECT_FALSE(leaveNeedsHandOver(settingsChannel("group", "operator", false, 1)));
    EXPECT_FALSE(leaveNeedsHandOver(settingsChannel("group", "member", false, 5)));
}

TEST(ChannelDrawerRules, LinksInText) {
    struct Case {
        const char* text;
        QStringList links;
    };
    const Case cases[] = {
        {"see (https://a.example/x), later", {"https://a.example/x"}},
        {"go to http://b.example/p . now", {"http://b.example/p"}},
        {"HTTPS://C.example/Q?x=1\"quoted\" and <https://d.example/>",
         {"HTTPS://C.example/Q?x=1", "https://d.example/"}},
        {"twice https://e.example https://e.example", {"https://e.example", "https://e.example"}},
        {"trailing https://f.example/a]);!?", {"https://f.example/a"}},
        {"no links here, ftp://g.example", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(extractLinks(QString::fromUtf8(c.text)), c.links);
    }
}

TEST(ChannelDrawerRules, SizesMonthsAndPages) {
    EXPECT_EQ(drawerFileSize(0), QStringLiteral("0.0 KB"));
    // The unit is chosen from the bytes before rounding: 1048575 is one byte short of a megabyte,
    // so it stays in KB and rounds up to 1024.0.
    EXPECT_EQ(drawerFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(drawerFileSize(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(drawerFileSize(2621440), QStringLiteral("2.5 MB"));

    const auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); };
    EXPECT_EQ(drawerMonthLabel(at(2024, 3, 14)), QStringLiteral("2024-03"));
    // The short date has no leading zeros, unlike the month label above.
    EXPECT_EQ(drawerShortDate(at(2024, 3, 4)), QStringLiteral("3/4"));

    const auto msg = [&](const char* id, QDateTime when) {
        MessageDto m;
        m.id = QString::fromLatin1(id);
        m.createdAt = when;
        return m;
    };
    // One list is passed to both calls, as the drawer keeps adding older pages to what it holds.
    QList<MessageDto> items;
    appendDrawerPage(items, {msg("9", at(2025, 1, 20)), msg("8", at(2025, 1, 2)), msg("7", at(2024, 12, 30))});
    // An overlapping page from the service adds only what is new.
    appendDrawerPage(items, {msg("7", at(2024, 12, 30)), msg("6", at(2024, 12, 1)), msg("6", at(2024, 12, 1))});
    QStringList ids;
    for (const auto& m : items)
        ids << m.id;
    // The second page repeats 7, already held, and brings 6 twice, so duplicates are dropped both
    // against the list and within a page.
    EXPECT_EQ(ids, (QStringList{"9", "8", "7", "6"}));
    const auto sections = drawerSections(items);
    // The entries are read by position below, so a wrong count has to stop the test here.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].label, QStringLiteral("2025-01"));
    EXPECT_EQ(sections[0].items.size(), 2);
    EXPECT_EQ(sections[1].label, QStringLiteral("2024-12"));
    EXPECT_EQ(sections[1].items.size(), 2);
}

} // namespace
} // namespace vl

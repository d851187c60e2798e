// Rows of the conversation: what a state turns into, how the model publishes changes, where the pieces of a
// bubble go and what a point hits.
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_layout.h"
#include "app/screens/dm/message_list/message_rows.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/screens/dm/widgets/sticker_image.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "tests/app/chat/chat_messages_fakes.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// Pixel sizes keep the fonts independent of the screen's resolution. failureText stays empty here;
// a test that lays out a failed row sets it.
MessageLayoutEnv testEnv() {
    MessageLayoutEnv e;
    e.body.setPixelSize(14);
    e.small.setPixelSize(12);
    e.senderRole.setPixelSize(11);
    e.emoji15.setPixelSize(15);
    e.readMarkText = QStringLiteral("You read up to here.");
    e.noticeText = QStringLiteral("Notice");
    e.fileFallback = QStringLiteral("File");
    e.stickerFallback = QStringLiteral("(Sticker)");
    return e;
}

// User 1 is in the first reaction only, so for that viewer the first chip is their own and the
// second is not.
MessageDto withReactions(MessageDto m) {
    m.reactions = {ReactionDto{QStringLiteral("👍"), {QStringLiteral("1"), QStringLiteral("2")}},
                   ReactionDto{QStringLiteral("🔥"), {QStringLiteral("2")}}};
    return m;
}

// One state with several kinds of row at once, so the list of keys shows their order: the loading
// row, the messages as given, then the pending ones.
TEST(MessageRows, StateBecomesRowsInOrder) {
    const AppLocalizationsEn l;
    ChatMessagesState state;
    state.isLoading = true;
    MessageDto admin = msg(3);
    admin.type = QStringLiteral("admin");
    MessageDto file = msg(4);
    file.type = QStringLiteral("file");
    MessageDto reply = msg(5, QStringLiteral("1"));
    // The two empty fields leave this file quote with neither text nor a name, which is what
    // brings out the fallback label.
    reply.replyTo = ReplyPreviewDto{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("file"), {}, {}};
    state.messages = {msg(1, QStringLiteral("1")), msg(2), admin, file, reply};
    PendingMessage p;
    p.clientMsgId = QStringLiteral("u1");
    p.kind = QStringLiteral("text");
    state.pending = {p};
    ChannelDto channel;
    channel.id = QStringLiteral("c");
    // The last value is how far each member has read. For message 1 the marks are 5, 1 and 0: a
    // mark equal to the id counts as read, so only the 0 adds to the unread count.
    channel.members = {ChannelMemberDto{QStringLiteral("1"), QStringLiteral("member"), QStringLiteral("5")},
                       ChannelMemberDto{QStringLiteral("2"), QStringLiteral("member"), QStringLiteral("1")},
                       ChannelMemberDto{QStringLiteral("3"), QStringLiteral("member"), QStringLiteral("0")}};

    // The viewer is user 1, and message 2 is named as the first unread one, so the divider belongs
    // on its row.
    const auto rows = buildMessageRows(state, nullptr, QStringLiteral("1"), &channel, QStringLiteral("2"), l);
    QStringList keys;
    for (const auto& r : rows)
        keys << r.key();
    // The file's key has a prefix while the text and admin rows use the bare id; the pending row
    // is keyed by its clientMsgId.
    EXPECT_EQ(keys, (QStringList{"loading", "1", "2", "3", "file_4", "5", "pending_u1"}));
    EXPECT_TRUE(rows[1].mine);
    EXPECT_EQ(rows[1].unread, 1); // member 3 has not read message 1; member 2 has
    EXPECT_FALSE(rows[2].mine);
    EXPECT_EQ(rows[2].unread, 0); // never on other people's messages
    EXPECT_TRUE(rows[2].divider);
    EXPECT_EQ(rows[3].kind, MessageRowKind::Admin);
    EXPECT_EQ(rows[4].kind, MessageRowKind::File);
    ASSERT_TRUE(rows[5].reply());
    EXPECT_EQ(rows[5].reply()->label, QStringLiteral("Reply to 2"));
    EXPECT_EQ(rows[5].reply()->preview, QStringLiteral("File")); // a file quote without a name
    EXPECT_EQ(rows[5].replyToId(), QStringLiteral("2"));

    // A null channel and an absent unread id are valid input. With loading off no indicator stands
    // ahead of the messages, so the first key is that of message 1.
    state.isLoading = false;
    EXPECT_EQ(buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l).front().key(),
              QStringLiteral("1"));
    state.messages.clear();
    EXPECT_EQ(buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l).size(), 1u)
        << "a pending message alone is a list";
}

// Reading stopped at 9. Message 10 is the viewer's own and 11 is an announcement, so the divider
// falls on 12.
TEST(MessageRows, TheDividerSkipsOwnAndAnnouncementMessages) {
    MessageDto admin = msg(11);
    admin.type = QStringLiteral("admin");
    const QList<MessageDto> messages = {msg(9), msg(10, QStringLiteral("1")), admin, msg(12)};
    EXPECT_EQ(firstUnreadId(messages, QStringLiteral("9"), QStringLiteral("1")), QStringLiteral("12"));
    // Without a read mark there is no divider, and neither is there one when the mark is already
    // on the last message.
    EXPECT_EQ(firstUnreadId(messages, std::nullopt, QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(firstUnreadId(messages, QStringLiteral("12"), QStringLiteral("1")), std::nullopt);
}

// A reset makes a view forget its place and its persistent indexes, so setRows() has to describe
// each change as inserts, removes and data changes.
TEST(MessageListModel, OlderPagesNewMessagesAndReactionsAreRowChangesNotResets) {
    const AppLocalizationsEn l;
    MessageListModel model;
    ChatMessagesState state;
    state.isLoading = false;
    state.messages = {msg(5), msg(6)};
    // Reads state by reference, so each call builds the rows from the state as it stands at that
    // moment.
    auto rows = [&] { return buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l); };
    model.setRows(rows());
    // The spies start after the first setRows(), so the initial fill is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    state.isLoading = true; // an older page is loading: the indicator row comes in at the top
    model.setRows(rows());
    state.isLoading = false;
    // Several changes in one step: the indicator goes, 1 to 4 come in as rows 0 to 3, message 5
    // moves to row 4 unchanged, 6 gains reactions at row 5, and 7 is added as row 6.
    state.messages = {msg(1), msg(2), msg(3), msg(4), msg(5), withReactions(msg(6)), msg(7)};
    model.setRows(rows());

    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removes.size(), 1); // the indicator
    ASSERT_EQ(inserts.size(), 3); // indicator, the older page at the top, the new message at the end
    // rowsInserted carries the parent, the first row and the last row, so entries 1 and 2 are the
    // range.
    EXPECT_EQ(inserts[1][1].toInt(), 0);
    EXPECT_EQ(inserts[1][2].toInt(), 3);
    EXPECT_EQ(inserts[2][1].toInt(), 6);
    // Message 5 only moved, so it must not be reported; the one change is message 6 at its new
    // row.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 5);
    EXPECT_EQ(model.rowOfMessage(QStringLiteral("6")), 5);
}

// A sender's record is built once and shared by their rows, and a quote's label names its sender: a change in
// the directory must still reach exactly the rows that show it.
TEST(MessageListModel, DirectoryChangesReachEveryRowOfTheSenderAndTheQuotesOfThem) {
    const AppLocalizationsEn l;
    ChatMessagesState state;
    state.isLoading = false;
    MessageDto file = msg(3);
    file.type = QStringLiteral("file");
    file.file = ChatFileInfoDto{QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 10, false};
    MessageDto quoting = msg(4);
    quoting.replyTo =
        ReplyPreviewDto{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("text"), QStringLiteral("hi"), {}};
    // User 2 sent rows 0, 2 and 3, user 3 sent row 1 and is quoted in row 3, and row 4 is the
    // viewer's own.
    state.messages = {msg(1), msg(2, QStringLiteral("3")), file, quoting, msg(5, QStringLiteral("1"))};
    // Only the role of user 2 and the name of user 3 vary. User 1 has no entry, so row 4 has
    // nothing here that could change.
    auto directoryWith = [](const char* role, const char* threeName) {
        UserDirectory directory;
        UserListItemDto two;
        two.id = 2;
        two.name = QStringLiteral("Hana Kim");
        two.roleName = QString::fromLatin1(role);
        directory.insert(2, two);
        UserListItemDto three;
        three.id = 3;
        three.name = QString::fromLatin1(threeName);
        directory.insert(3, three);
        return directory;
    };
    // Row 3 appears in both real changes for different reasons: user 2 sent it, so the role
    // reaches it, and it quotes user 3, so the name does too. The first case passes a newly built
    // directory with equal values, which must not count as a change.
    const struct {
        const char* name;
        UserDirectory next;
        QList<int> changedRows;
    } cases[] = {
        {"nothing", directoryWith("Designer", "Jun Park"), {}},
        {"a sender's role, on each of their rows", directoryWith("Lead", "Jun Park"), {0, 2, 3}},
        {"a sender's name, on their rows and the quotes of them", directoryWith("Designer", "Jun Seo"), {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UserDirectory first = directoryWith("Designer", "Jun Park");
        // A new model for each case, so that every comparison starts from the first directory.
        MessageListModel model;
        model.setRows(buildMessageRows(state, &first, QStringLiteral("1"), nullptr, std::nullopt, l));
        // Pins the label before the change, so the signals that follow can only come from the
        // second directory.
        ASSERT_EQ(model.rowAt(3)->reply()->label, QStringLiteral("Reply to Jun Park"));
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(buildMessageRows(state, &c.next, QStringLiteral("1"), nullptr, std::nullopt, l));
        QList<int> changed;
        // Keeps just the first row of each signal, so the expected lists need one signal per row
        // in ascending order. Rows 2 and 3 merged into one range would show up as 2 alone.
        for (const auto& signal : changes)
            changed << signal[0].toModelIndex().row();
        EXPECT_EQ(changed, c.changedRows);
        EXPECT_EQ(model.rowAt(2)->roleName(), c.next.value(2).roleName);
    }
}

// Heights are kept beside the rows: they must move with their rows when a page comes in above, and a row
// whose look changed measures again.
TEST(MessageListView, HeightsFollowTheirRowsAndMeasureAgainWhenTheLookChanges) {
    const AppLocalizationsEn l;
    MessageListView list(nullptr);
    list.setMyUserId(QStringLiteral("1"));
    // Long enough to wrap, so the two heights differ and one kept for the wrong row is noticed.
    const QString longText = QStringLiteral("many words ").repeated(60);
    auto text = [](qint64 id, const QString& t) {
        MessageDto m = msg(id);
        m.text = t;
        return m;
    };
    ChatMessagesState state;
    state.isLoading = false;
    state.messages = {text(5, QStringLiteral("short")), text(6, longText)};
    auto rows = [&] { return buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l); };
    list.setRows(rows());
    // Both heights are measured before the rows change, so there are kept values that could end up
    // on the wrong row.
    const int shortHeight = list.heightOf(0);
    const int longHeight = list.heightOf(1);
    ASSERT_LT(shortHeight, longHeight);

    // The new pair on top is long then short, the reverse of the old rows 0 and 1. Heights that
    // stayed at their index would read short, long where long, short is expected.
    state.messages = {text(1, longText), text(2, QStringLiteral("short")), text(5, QStringLiteral("short")),
                      text(6, longText)};
    list.setRows(rows());
    const QList<int> expected = {longHeight, shortHeight, shortHeight, longHeight};
    for (int row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(list.heightOf(row), expected[row]) << row;
        // The kept height and the full layout must agree, or the space given to a row would not
        // fit what is drawn in it.
        EXPECT_EQ(list.layoutOf(row).height, expected[row]) << row;
    }

    // The id is the same and only the text grew, so the list has to notice the content to drop the
    // old height.
    state.messages[2] = text(5, longText);
    list.setRows(rows());
    EXPECT_EQ(list.heightOf(2), longHeight);
    EXPECT_EQ(list.layoutOf(2).height, longHeight);
}

// Drawing a sticker's label loads a large fallback face: the list has the picture drawn on a worker when it
// measures the row, and the worker's picture is the one the paint would draw.
TEST(MessageListView, StickerPicturesAreDrawnAheadOnAWorkerAndMatchTheOnesDrawnHere) {
    const AppLocalizationsEn l;
    const QString id = QStringLiteral("bye");
    // Readiness is asked for by pixel size, so this must be the size the list itself uses: the
    // sticker's size times the screen's pixel ratio, rounded. A throwaway list supplies the ratio.
    const int size = qRound(StickerImage::kSize * MessageListView(nullptr).devicePixelRatioF());
    MessageListView list(nullptr);
    list.setMyUserId(QStringLiteral("1"));
    ChatMessagesState state;
    state.isLoading = false;
    MessageDto sticker = msg(7);
    sticker.type = QStringLiteral("sticker");
    sticker.text = id;
    MessageDto unknown = msg(8);
    unknown.type = QStringLiteral("sticker");
    unknown.text = QStringLiteral("not-in-the-catalogue");
    state.messages = {msg(6), sticker, unknown};
    list.setRows(buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l));
    // Measuring is what sets off the drawing, so the heights are asked for though their values are
    // not used.
    for (int row = 0; row < 3; ++row)
        list.heightOf(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stickerPictureReady(id, size); }, 5000));
    // Checked after the wait, so that a drawing wrongly started for this id would have had some
    // time to finish.
    EXPECT_FALSE(stickerPictureReady(unknown.text.value(), size));

    const int oddSize = 73; // asked for by nothing else
    // Makes sure that the picture found later comes from the calls below.
    ASSERT_FALSE(stickerPictureReady(id, oddSize));
    prepareStickerPicture(id, oddSize);
    prepareStickerPicture(id, oddSize); // already on its way: no second drawing
    ASSERT_TRUE(QTest::qWaitFor([&] { return stickerPictureReady(id, oddSize); }, 5000));
    const QImage prepared = stickerPicture(id, oddSize);
    // Drawn directly on this thread. QImage compares contents, so the check below is pixel by
    // pixel.
    const QImage here = drawStickerPicture(id, oddSize);
    ASSERT_EQ(prepared.size(), QSize(oddSize, oddSize));
    EXPECT_EQ(prepared, here) << "the worker draws the same pixels, the label included";
    // Copies of one QImage share a cacheKey, while an equal picture drawn again gets a new one.
    // Comparing the pixels alone could not tell the two apart.
    EXPECT_EQ(stickerPicture(id, oddSize).cacheKey(), prepared.cacheKey()) << "kept, not drawn again";
}

TEST(MessageLayout, OwnAndOtherBubblesAndWhatEachPointHits) {
    const AppLocalizationsEn l;
    LocalizationScope scope;
    ChatMessagesState state;
    state.isLoading = false;
    MessageDto reply = withReactions(msg(2));
    reply.replyTo = ReplyPreviewDto{
        QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("text"), QStringLiteral("the question"), {}};
    // Both messages carry the same reactions and the viewer is user 1, so row 0 is laid out as
    // their own and row 1, with the quote, as another's.
    state.messages = {withReactions(msg(1, QStringLiteral("1"))), reply};
    const auto rows = buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l);
    const int width = 430;
    const MessageLayout mine = layoutMessageRow(rows[0], width, testEnv(), QStringLiteral("1"));
    const MessageLayout other = layoutMessageRow(rows[1], width, testEnv(), QStringLiteral("1"));

    // Own bubbles sit on the right with the time to their left; others' past the avatar with time on the right.
    EXPECT_EQ(mine.bubble.right(), width - message_metrics::kSide - 1);
    EXPECT_LT(mine.time.right(), mine.bubble.left());
    EXPECT_TRUE(mine.avatar.isNull());
    EXPECT_EQ(other.bubble.left(), message_metrics::kColumn);
    EXPECT_GT(other.time.left(), other.bubble.right());
    // The avatar stands on the bubble's foot and not on the row's, as the reaction bar still
    // follows below.
    EXPECT_EQ(other.avatar.bottom(), other.bubble.bottom());
    EXPECT_FALSE(other.sender.isNull());
    // The reaction bar starts under the bubble: 52 for others, flush right for the user's own.
    ASSERT_EQ(other.chips.size(), 2u);
    EXPECT_EQ(other.chips[0].rect.left(), message_metrics::kColumn);
    // This part closes the bar, so its right edge shows the whole bar ending in line with the
    // bubble.
    EXPECT_EQ(mine.reactionWho.right(), width - message_metrics::kSide - 1);
    EXPECT_TRUE(mine.chips[0].mine);
    EXPECT_FALSE(mine.chips[1].mine);
    // The height has to take in the bar under the bubble, or the next row would overlap it.
    EXPECT_GT(other.height, other.reactionWho.bottom());

    // Row and layout are held by reference and belong together: a layout only makes sense with the
    // row it was made from, and both must outlive the cases.
    struct Case {
        const char* what;
        const MessageRow& row;
        const MessageLayout& layout;
        QPoint point;
        MessagePart part;
        QString emoji;
    };
    // The points are taken from the laid-out rectangles, so the cases follow a change of metrics.
    // The exception is x = 2, which lies left of everything on an own row. The quote must be told
    // apart from the bubble around it.
    const Case cases[] = {
        {"the quote jumps", rows[1], other, other.quote.center(), MessagePart::Quote, {}},
        {"the text is the bubble", rows[1], other, other.text.center(), MessagePart::Bubble, {}},
        {"a chip toggles its emoji", rows[1], other, other.chips[1].rect.center(), MessagePart::Reaction,
         QStringLiteral("🔥")},
        {"add", rows[0], mine, mine.reactionAdd.center(), MessagePart::ReactionAdd, {}},
        {"who", rows[0], mine, mine.reactionWho.center(), MessagePart::ReactionWho, {}},
        {"the avatar is nothing", rows[1], other, other.avatar.center(), MessagePart::None, {}},
        {"the empty side is nothing", rows[0], mine, QPoint(2, mine.bubble.center().y()), MessagePart::None, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageHit hit = hitTestMessage(c.row, c.layout, c.point);
        EXPECT_EQ(hit.part, c.part);
        // Only a chip fills in the emoji; for all the other parts it must stay empty.
        EXPECT_EQ(hit.emoji, c.emoji);
    }
}

TEST(MessageLayout, PendingFileAdminAndStickerRows) {
    const AppLocalizationsEn l;
    ChatMessagesState state;
    state.isLoading = false;
    MessageDto sticker = msg(1);
    sticker.type = QStringLiteral("sticker");
    sticker.text = QStringLiteral("not-a-sticker");
    MessageDto admin = msg(2);
    admin.type = QStringLiteral("admin");
    admin.text = QStringLiteral("Office closed on Friday");
    MessageDto file = msg(3);
    file.type = QStringLiteral("file");
    file.file = ChatFileInfoDto{QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), 1536, false};
    PendingMessage failed;
    failed.clientMsgId = QStringLiteral("f");
    failed.kind = QStringLiteral("text");
    failed.text = QStringLiteral("hi");
    failed.failed = true;
    // Copied from the failed message, so the two rows differ only in their id and in the flag.
    PendingMessage sending = failed;
    sending.clientMsgId = QStringLiteral("s");
    sending.failed = false;
    state.messages = {sticker, admin, file};
    state.pending = {failed, sending};
    // Pending rows follow the three messages, so the failed one is row 3 and the one being sent is
    // row 4.
    const auto rows = buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, l);
    const int width = 400;
    MessageLayoutEnv env = testEnv();

    const MessageLayout s = layoutMessageRow(rows[0], width, env, QStringLiteral("1"));
    EXPECT_EQ(s.sticker.size(), QSize(120, 60)) << "an unknown sticker shows its fallback box";
    const MessageLayout a = layoutMessageRow(rows[1], width, env, QStringLiteral("1"));
    EXPECT_GT(a.bubble.left(), message_metrics::kSide) << "announcements are inset more than bubbles";
    // In a centred box the left and right edges add up to width - 1: at width 400, a box from 50
    // to 349 gives 399.
    EXPECT_EQ(a.bubble.left() + a.bubble.right(), width - 1) << "and centred";
    EXPECT_EQ(hitTestMessage(rows[1], a, a.bubble.center()).part, MessagePart::None);
    const MessageLayout f = layoutMessageRow(rows[2], width, env, QStringLiteral("1"));
    EXPECT_FALSE(f.fileSize.isNull());
    EXPECT_EQ(hitTestMessage(rows[2], f, f.bubble.center()).part, MessagePart::FileContent);

    // The failure line is taken from the environment and not from the row, so it is set for the
    // failed row and cleared again before the next one is laid out.
    env.failureText = QStringLiteral("Couldn't send");
    const MessageLayout pf = layoutMessageRow(rows[3], width, env, QStringLiteral("1"));
    // The lead of a failed message takes clicks and gets 24 pixels each way; for a message being
    // sent it is a 14 pixel mark that answers to nothing.
    EXPECT_EQ(pf.pendingLead.size(), QSize(24, 24));
    EXPECT_FALSE(pf.pendingError.isNull());
    EXPECT_EQ(hitTestMessage(rows[3], pf, pf.pendingLead.center()).part, MessagePart::PendingRetry);
    env.failureText.clear();
    const MessageLayout ps = layoutMessageRow(rows[4], width, env, QStringLiteral("1"));
    EXPECT_EQ(ps.pendingLead.size(), QSize(14, 14));
    EXPECT_EQ(hitTestMessage(rows[4], ps, ps.pendingLead.center()).part, MessagePart::None)
        << "a message being sent has no retry";
}

TEST(MessageLayout, PreviewTextsStopAtTwoLinesWithAnEllipsis) {
    QFont font;
    font.setPixelSize(12);
    const QString longText = QStringLiteral(
        "Faster sync, calmer notifications, a new board view and many more changes "
        "that do not fit into two lines of a small card at all");
    // The lines come back joined by line breaks, so splitting gives their number. The limits are
    // 160 pixels and two lines.
    const QStringList lines = elideToLines(font, longText, 160, 2).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // The ellipsis counts towards the width, so text has to be cut back far enough to make room
    // for it.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), 160);
    EXPECT_EQ(elideToLines(font, QStringLiteral("Short"), 160, 2), QStringLiteral("Short"));
}

TEST(FileBubble, KindsAndSizes) {
    auto fileMessage = [](std::optional<ChatFileInfoDto> info) {
        MessageDto m = msg(1);
        m.type = QStringLiteral("file");
        m.file = std::move(info);
        return m;
    };
    // A mime type, when there is one, decides by the part before its slash: photo.jpg stays
    // "application" despite its ending. Without one the file's ending decides in any letter case,
    // and a name with no ending falls back to "application".
    const struct {
        const char* name;
        const char* mime;
        const char* prefix;
    } kinds[] = {
        {"a.bin", "image/PNG", "image"},
        {"photo.jpg", "application/octet-stream", "application"},
        {"doc.pdf", "application/pdf", "application"},
        {"clip.MOV", "", "video"},
        {"song.flac", "", "audio"},
        {"README", "", "application"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(inferMimePrefix(
                      fileMessage(ChatFileInfoDto{QString::fromLatin1(k.name), QString::fromLatin1(k.mime), 1, false})),
                  QString::fromLatin1(k.prefix));
    }
    EXPECT_EQ(inferMimePrefix(fileMessage(std::nullopt)), QStringLiteral("application"));
    EXPECT_EQ(formatFileSize(1048576), QStringLiteral("1.0 MB"));
    // The unit changes at exactly 1048576 bytes. One byte less is still shown in kilobytes, and
    // 1048575 / 1024 = 1023.999 rounds up to 1024.0.
    EXPECT_EQ(formatFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(formatFileSize(1536), QStringLiteral("1.5 KB"));
    // An unknown size gives an empty text, so it cannot be mistaken for an empty file.
    EXPECT_EQ(formatFileSize(std::nullopt), QString());
}

} // namespace
} // namespace vl

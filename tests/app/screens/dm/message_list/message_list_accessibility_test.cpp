// The painted conversation as a screen reader sees it: rows with their painted actions as named buttons
// that press like a click.
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/screens/dm/message_list/message_list_accessible.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"
#include "tests/app/chat/chat_messages_fakes.h"
#include "tests/app/screens/dm/message_list/list_test_support.h"
#include "tests/support/foreign_objects.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

// The first test fills a conversation state by hand, turns it into rows for a real list view and
// walks the interface tree Qt returns for it: the list, its rows, then the buttons inside a row.
// One helper collects a row's button names, the other fires a button's press action, and signal
// spies on the view show where each press ended up. The second test is about which interface
// object Qt hands out for the list when another one already sits in its cache. Neither needs a
// chat service.
QStringList namesOf(QAccessibleInterface* row) {
    QStringList out;
    for (int i = 0; i < row->childCount(); ++i)
        out << row->child(i)->text(QAccessible::Name);
    return out;
}

// A failed ASSERT returns from this helper only. The test is marked as failed, but the caller
// carries on with its next line.
void press(QAccessibleInterface* action) {
    ASSERT_NE(action, nullptr);
    QAccessibleActionInterface* actions = action->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
}

TEST(MessageListAccessibility, PaintedActionsHaveNamesAndPress) {
    test::loadAppLook();
    LocalizationScope l10n;
    // The expected names below are literal English strings, so the language is set before the
    // first row is built.
    l10n.setLocale(QStringLiteral("en"));

    ChatMessagesState state;
    MessageDto hello = test::msg(2);
    hello.text = QStringLiteral("Morning!");
    state.messages.push_back(hello);
    MessageDto reacted = test::msg(3, QStringLiteral("1"));
    reacted.text = QStringLiteral("Looks great");
    // Two others chose the thumb and only the viewer, member 1, the party popper. That gives the
    // chip names "👍 2" and "🎉 1, including you" further down.
    reacted.reactions = {ReactionDto{QStringLiteral("👍"), {QStringLiteral("2"), QStringLiteral("3")}},
                         ReactionDto{QStringLiteral("🎉"), {QStringLiteral("1")}}};
    reacted.replyTo = ReplyPreviewDto{
        QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("text"), QStringLiteral("Morning!"), {}};
    state.messages.push_back(reacted);
    MessageDto pdf = test::msg(6);
    pdf.type = QStringLiteral("file");
    pdf.file = ChatFileInfoDto{QStringLiteral("Q1 report.pdf"), QStringLiteral("application/pdf"), 1536000, false};
    state.messages.push_back(pdf);
    // The trailing true sets this text apart from one still being sent, and its row is expected to
    // offer a retry button.
    state.pending = {test::pendingText(QStringLiteral("b"), QStringLiteral("This one did not go through"), true)};

    MessageListView list(nullptr);
    list.setMyUserId(QStringLiteral("1"));
    list.setFailureText([](const PendingMessage&) { return QStringLiteral("Couldn't send the message."); });
    list.resize(560, 900);
    // Directory, channel and unread divider are left out, so the names checked here depend on
    // nothing but the messages.
    list.setRows(buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, currentLocalizations()));
    list.show();
    // Rows need their places before the tree is read, because the rectangle and hit checks below
    // compare real geometry.
    list.layoutNow();
    QApplication::processEvents();

    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("Messages"));
    // An ASSERT, because from here on model row numbers are used as child indexes of the
    // accessible list.
    ASSERT_EQ(view->childCount(), list.messageModel()->rowCount());
    auto rowOf = [&](const QString& id) { return view->child(list.messageModel()->rowOfMessage(id)); };

    QAccessibleInterface* row = rowOf(QStringLiteral("3"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_TRUE(row->text(QAccessible::Name).contains(QStringLiteral("Looks great")));
    EXPECT_EQ(view->indexOfChild(row), list.messageModel()->rowOfMessage(QStringLiteral("3")));
    // The order counts as much as the names. The presses below pick buttons by position: 0 is the
    // quote, 1 and 2 the chips, 3 the picker and 4 the list of who reacted.
    EXPECT_EQ(namesOf(row), (QStringList{QStringLiteral("Go to the original message"), QStringLiteral("👍 2"),
                                         QStringLiteral("🎉 1, including you"), QStringLiteral("Add reaction"),
                                         QStringLiteral("Reactions")}));
    for (int i = 0; i < row->childCount(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* action = row->child(i);
        EXPECT_EQ(action->role(), QAccessible::Button);
        // Parent, index and hit test must all lead back to the same object, or a reader that walks
        // the tree and one that asks by screen position would disagree.
        EXPECT_EQ(action->parent(), row);
        EXPECT_EQ(row->indexOfChild(action), i);
        EXPECT_TRUE(row->rect().contains(action->rect())) << "an action lies inside its row";
        EXPECT_EQ(row->childAt(action->rect().center().x(), action->rect().center().y()), action);
    }
    EXPECT_TRUE(row->child(2)->state().checked) << "my own reaction reads as pressed";
    EXPECT_FALSE(row->child(1)->state().checked);

    // A spy records only what is emitted after it was made, so all six exist before the first
    // press.
    QSignalSpy quote(&list, &MessageListView::quoteActivated);
    QSignalSpy toggled(&list, &MessageListView::reactionToggled);
    QSignalSpy picker(&list, &MessageListView::reactionPickRequested);
    QSignalSpy who(&list, &MessageListView::reactorsRequested);
    QSignalSpy file(&list, &MessageListView::fileActivated);
    QSignalSpy retry(&list, &MessageListView::retryRequested);
    // Child 2, the viewer's own chip, is left out, so exactly one toggle has to arrive.
    press(row->child(0));
    press(row->child(1));
    press(row->child(3));
    press(row->child(4));
    ASSERT_EQ(quote.size(), 1);
    EXPECT_EQ(quote.at(0).at(0).toString(), QStringLiteral("2"));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled.at(0), (QVariantList{QStringLiteral("3"), QStringLiteral("👍")}));
    EXPECT_EQ(picker.size(), 1);
    EXPECT_EQ(who.size(), 1);

    QAccessibleInterface* card = rowOf(QStringLiteral("6"));
    ASSERT_EQ(namesOf(card), QStringList{QStringLiteral("Open Q1 report.pdf")});
    press(card->child(0));
    ASSERT_EQ(file.size(), 1);
    EXPECT_EQ(file.at(0).at(0).toString(), QStringLiteral("6"));

    // A pending text is found by its row key, "pending_" plus its own id, while the retry signal
    // carries the bare id "b".
    QAccessibleInterface* pending = view->child(list.messageModel()->rowOfKey(QStringLiteral("pending_b")));
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(namesOf(pending), QStringList{QStringLiteral("Retry sending")});
    press(pending->child(0));
    ASSERT_EQ(retry.size(), 1);
    EXPECT_EQ(retry.at(0).at(0).toString(), QStringLiteral("b"));

    EXPECT_TRUE(namesOf(rowOf(QStringLiteral("2"))).isEmpty()) << "a plain text has nothing to press";

    // The names follow the language; a row that left the list turns invalid instead of pointing elsewhere.
    l10n.setLocale(QStringLiteral("ja"));
    // No rows are set after the language switch, so the row interface obtained earlier has to give
    // the new name by itself.
    EXPECT_EQ(row->child(3)->text(QAccessible::Name), QStringLiteral("リアクションを追加"));
    QAccessibleInterface* gone = row->child(3);
    // Index 1 is message 3, the message behind both `row` and `gone`.
    state.messages.removeAt(1);
    list.setRows(buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, currentLocalizations()));
    EXPECT_FALSE(row->isValid());
    EXPECT_FALSE(gone->isValid());
    EXPECT_EQ(view->childCount(), list.messageModel()->rowCount());
}

// An interface that a library built without type information made for the list (the web engine's carry
// none) is told from the list's own without dynamic_cast, and gives way to it.
TEST(MessageListAccessibility, AnEarlierForeignInterfaceGivesWayToTheList) {
    MessageListView list(nullptr);
    // The object name is how the foreign interface is aimed at this one widget.
    list.setObjectName(QStringLiteral("foreignFacedList"));
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(own, nullptr);
    // Qt keeps one interface per object. The list's own is dropped here so that the next query has
    // to create one and gets the foreign interface.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(own));
    test::giveForeignFaceOnce(list.objectName());
    QAccessibleInterface* foreign = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(foreign, nullptr);
    // Only the id is kept for the later comparison, as the foreign interface may no longer exist
    // once the list's own has been installed.
    const QAccessible::Id foreignId = QAccessible::uniqueId(foreign);
    installMessageListAccessibility(&list);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(QAccessible::uniqueId(face), foreignId);
    EXPECT_EQ(face->role(), QAccessible::List);
    installMessageListAccessibility(&list);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&list), face); // its own stays
}

} // namespace
} // namespace vl

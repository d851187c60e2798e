// The kanban board: its lane readers, lanes from the service or the board, card areas, folding lanes,
// and moving a card (saved, or refused and left where the service keeps it).
#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/boards/kanban_board_view.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "boards_fixture.h"
#include "kit/ui/bottom_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QLabel>

namespace vl::test {
namespace {

using boards::KanbanLaneDef;

// Both parse and as_object throw on bad input, so a typo in a JSON literal ends the test with an
// exception instead of handing over empty props.
boost::json::object propsOf(const char* json) { return boost::json::parse(json).as_object(); }

// No list and an empty list are two answers. A missing or non-array "kanbanColumns" gives nullopt,
// which lets the service's lanes through in kanbanLanes, while [] is a real choice of no lanes and
// leaves the unclassified lane alone.
TEST(KanbanLanesTest, ReadsTheBoardsOwnLanes) {
    EXPECT_EQ(boards::definedLanes(propsOf(R"({})")), std::nullopt);
    EXPECT_EQ(boards::definedLanes(propsOf(R"({"kanbanColumns": "x"})")), std::nullopt);
    EXPECT_EQ(boards::definedLanes(propsOf(R"({"kanbanColumns": []})")), QList<KanbanLaneDef>());
    // Five entries give three lanes: the one with a number as title and the bare string are
    // dropped without failing the rest.
    const auto lanes = boards::definedLanes(propsOf(R"({"kanbanColumns": [
        {"title": " Doing ", "color": "#3b82f6"},
        {"title": "Done", "originTitle": " Closed "},
        {"title": 5}, "x", {"title": "Later", "originTitle": ""}]})"));
    ASSERT_TRUE(lanes);
    ASSERT_EQ(lanes->size(), 3);
    // The first part is the key, trimmed from the origin title or, when that is missing or empty,
    // from the title. The title and the last part keep their spaces, so " Doing " has the key
    // "Doing" but is still shown and kept as written.
    EXPECT_EQ((*lanes)[0], (KanbanLaneDef{"Doing", " Doing ", QStringLiteral("#3b82f6"), " Doing "}));
    EXPECT_EQ((*lanes)[1], (KanbanLaneDef{"Closed", "Done", std::nullopt, " Closed "}));
    EXPECT_EQ((*lanes)[2], (KanbanLaneDef{"Later", "Later", std::nullopt, "Later"}));

    // A cell's text finds its lane by title or by origin title, with outer spaces ignored: "Done"
    // and "Closed " both lead to the key "Closed".
    EXPECT_EQ(boards::resolveLaneKey(QStringLiteral(" Doing"), *lanes), QStringLiteral("Doing"));
    EXPECT_EQ(boards::resolveLaneKey(QStringLiteral("Done"), *lanes), QStringLiteral("Closed"));
    EXPECT_EQ(boards::resolveLaneKey(QStringLiteral("Closed "), *lanes), QStringLiteral("Closed"));
    // Case counts, so "closed" matches nothing. No match and blank text both give the empty key,
    // which is also the key of the unclassified lane.
    EXPECT_EQ(boards::resolveLaneKey(QStringLiteral("closed"), *lanes), QString());
    EXPECT_EQ(boards::resolveLaneKey(QStringLiteral("  "), *lanes), QString());
}

TEST(KanbanLanesTest, PicksTheCardsColumns) {
    const QList<ViewerColumnDto> visible = {gridColumn(9, "No.", "row_id_block"), gridColumn(1, "Name", "text_block"),
                                            gridColumn(2, "Status", "text_block"),
                                            gridColumn(3, "Owner", "text_block")};
    // With no areas set, the row number column is passed over, the next visible column (1) becomes
    // the title and one more (2) the only line; column 3 is left out.
    EXPECT_EQ(boards::cardAreasOf({}, visible), (boards::KanbanCardAreas{1, {2}}));
    // Areas that name at least one column replace the default whole: without "A" the card has no
    // title. Numbers written as text count, and "x" is skipped.
    EXPECT_EQ(boards::cardAreasOf(propsOf(R"({"kanbanCardAreas": {"D": [5, "6", "x"]}})"), visible),
              (boards::KanbanCardAreas{std::nullopt, {5, 6}}));
    // The lines do not follow the letters: C comes before B, then D and E. 2.7 is cut to 2, not
    // rounded, which gives 3, 2, 4, 8.
    EXPECT_EQ(boards::cardAreasOf(propsOf(R"({"kanbanCardAreas": {"A": "1", "B": 2.7, "C": 3, "D": [4], "E": "8"}})"),
                                  visible),
              (boards::KanbanCardAreas{1, {3, 2, 4, 8}}));
    // Areas that name nothing fall back to the visible columns.
    EXPECT_EQ(boards::cardAreasOf(propsOf(R"({"kanbanCardAreas": {"A": "x"}})"), visible),
              (boards::KanbanCardAreas{1, {2}}));
    EXPECT_EQ(boards::cardAreasOf({}, {visible[0], visible[1]}), (boards::KanbanCardAreas{1, {}}));
}

TEST(KanbanLanesTest, GroupsCardsUnderLanes) {
    KanbanDataDto data;
    // The second lane has an empty key: it is the service's own lane for cards without a value.
    // Card 3 is in "Gone", which neither the service nor the board lists.
    data.lanes = {{QStringLiteral("Open"), QStringLiteral("Open items"), QStringLiteral("#ff0000")},
                  {QString(), QStringLiteral("none"), std::nullopt}};
    for (int n = 1; n <= 4; ++n) {
        ViewerRowDto card;
        card.rowNum = n;
        data.cards.append(card);
    }
    data.laneByRowNum = {
        {1, QStringLiteral("Open")}, {2, QString()}, {3, QStringLiteral("Gone")}, {4, QStringLiteral("Open")}};
    // A card's own cell wins over the lane the answer names.
    data.cards[3].cells.insert(QStringLiteral("2"), QStringLiteral("Doing"));

    // With nullopt the service's lanes are used. Cards 1 and 4 fall under "Open", card 2 under the
    // empty key, and card 3 is in no lane at all. The lane with the empty key takes the title
    // passed in, not the service's "none".
    const auto server = boards::kanbanLanes(data, std::nullopt, 2, QStringLiteral("Unclassified"));
    ASSERT_EQ(server.size(), 2);
    EXPECT_EQ(server[0].lane.title, QStringLiteral("Open items"));
    EXPECT_EQ(server[0].cards.size(), 2); // the service's grouping: lane values only
    EXPECT_EQ(server[1].lane.title, QStringLiteral("Unclassified"));
    EXPECT_EQ(server[1].cards.size(), 1);

    const auto defined = boards::definedLanes(propsOf(R"({"kanbanColumns": [{"title": "Open"}, {"title": "Doing"}]})"));
    // With the board's own lanes the cell in column 2 is read first: card 4 goes to "Doing"
    // although the answer says "Open". Cards 2 and 3 match no lane and share an unclassified lane
    // added at the end.
    const auto lanes = boards::kanbanLanes(data, defined, 2, QStringLiteral("Unclassified"));
    ASSERT_EQ(lanes.size(), 3);
    EXPECT_EQ(lanes[0].cards.size(), 1);
    EXPECT_EQ(lanes[1].cards.first().rowNum, 4);
    EXPECT_EQ(lanes[2].lane, (KanbanLaneDef{QString(), QStringLiteral("Unclassified"), std::nullopt, QString()}));
    EXPECT_EQ(lanes[2].cards.size(), 2);

    // Every card in a lane: no unclassified lane.
    data.laneByRowNum = {{1, "Open"}, {2, "Open"}, {3, "Doing"}, {4, "Open"}};
    // Card 4 still has "Doing" in its cell, so the lanes hold cards 1 and 2, and 3 and 4. Nothing
    // is left over, and the extra lane is not added.
    EXPECT_EQ(boards::kanbanLanes(data, defined, 2, QStringLiteral("Unclassified")).size(), 2);
    // An empty list of lanes sends every card to the unclassified lane.
    const auto none = boards::kanbanLanes(data, QList<KanbanLaneDef>(), 2, QStringLiteral("Unclassified"));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].cards.size(), 4);
}

// Sets up a board on the fixture's fake services. Rows, locks, access and failures have to be set
// before show, because the board has already done its first load when show returns; the tests read
// views->calls right after it.
class KanbanBoardTest : public BoardsTest {
protected:
    boards::KanbanBoardView* show(const char* props) {
        board = place(new boards::KanbanBoardView(*container, widgetOf("kanbanBoard", props),
                                                  QStringLiteral("Help desk"), services()));
        return board;
    }
    // Finds the card by its object name. A card in a folded lane is still found, as folding hides
    // it but does not remove it; null means the board has no such card.
    boards::BoardCard* card(std::int64_t rowNum) const {
        return board->findChild<boards::BoardCard*>(QStringLiteral("card-") + QString::number(rowNum));
    }
    // Reads the lane's key, not its title, from the name of the card's parent: "lane-cards-Closed"
    // gives "Closed" for the lane shown as "Done". The unclassified lane gives an empty string, so
    // a missing card needs the separate answer "(none)".
    QString laneOf(std::int64_t rowNum) const {
        boards::BoardCard* c = card(rowNum);
        if (!c)
            return QStringLiteral("(none)");
        const QString name = c->parentWidget()->objectName();
        return name.mid(QStringLiteral("lane-cards-").size());
    }
    // The object name is checked before the static_cast, since the topmost overlay can also be the
    // row sheet, which must not be taken for the move sheet.
    static kit::ui::BottomSheet* moveSheet() {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay && overlay->objectName() == QStringLiteral("kanbanMoveSheet")
                   ? static_cast<kit::ui::BottomSheet*>(overlay)
                   : nullptr;
    }
    // Column 2 holds the lane value, column 1 the card's title, columns 3 and 4 its lines. The
    // third lane has the key "Closed" and the title "Done", so a test can tell which of the two
    // the board uses.
    static constexpr const char* kLanes =
        R"({"kanbanColumnField": 2, "kanbanColumns": [{"title": "Open", "color": "#22c55e"},
            {"title": "Waiting", "color": "#f59e0b"}, {"title": "Done", "originTitle": "Closed"}],
            "kanbanCardAreas": {"A": 1, "B": 3, "D": [4]}})";

    boards::KanbanBoardView* board = nullptr;
};

// A table without a lane column: the table's name is still read and shown as title, but no cards
// are asked for.
TEST_F(KanbanBoardTest, WithoutALaneColumnAsksNothing) {
    fill(3);
    show(R"({})");
    EXPECT_TRUE(views->calls.isEmpty());
    auto* line = board->findChild<QLabel*>(QStringLiteral("board-not-set-up"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), l().boardsNotSetUp());
    EXPECT_EQ(board->titleLabel()->text(), QStringLiteral("Support tickets"));
}

TEST_F(KanbanBoardTest, WithoutATableShowsOnlyTheNotSetUpLine) {
    // The widget is built here and not by show, because nullopt has to take the place of the
    // table. Without one neither service is called, and so there is no title to show.
    WidgetConfigDto widget = widgetOf("kanbanBoard", kLanes, std::nullopt);
    board = place(new boards::KanbanBoardView(*container, widget, QStringLiteral("Help desk"), services()));
    EXPECT_TRUE(source->calls.isEmpty());
    EXPECT_TRUE(views->calls.isEmpty());
    EXPECT_NE(board->findChild<QLabel*>(QStringLiteral("board-not-set-up")), nullptr);
    EXPECT_FALSE(board->titleLabel()->isVisible());
}

TEST_F(KanbanBoardTest, ShowsTheBoardsLanesWithTheirCards) {
    fill(7);
    show(kLanes);
    // The request carries the lane keys, so the third lane goes out as "Closed" and not as "Done".
    EXPECT_EQ(views->calls, QStringList({"kanban 104 2 [Open,Waiting,Closed]"}));
    // Rows 1, 4, 7 wait; 2, 5 are closed; 3, 6 are open.
    EXPECT_EQ(laneOf(3), QStringLiteral("Open"));
    EXPECT_EQ(laneOf(4), QStringLiteral("Waiting"));
    EXPECT_EQ(laneOf(5), QStringLiteral("Closed"));
    EXPECT_EQ(board->findChild<QWidget*>(QStringLiteral("lane-")), nullptr); // no unclassified lane
    boards::BoardCard* first = card(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasTitle());
    // Column 1 is already the title and is not repeated among the lines.
    EXPECT_EQ(first->shownColumns(), QList<std::int64_t>({3, 4}));
    EXPECT_TRUE(first->hasLongPress());
    auto* hint = board->findChild<QLabel*>(QStringLiteral("kanban-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), l().kanbanMoveHint());
    saveBothThemes(*window, QStringLiteral("kanban_board"));
}

TEST_F(KanbanBoardTest, FoldsALaneAndKeepsItFoldedOverReloads) {
    fill(7);
    show(kLanes);
    auto* header = board->findChild<QAbstractButton*>(QStringLiteral("lane-Waiting"));
    ASSERT_NE(header, nullptr);
    // The count covers the lane's cards, here rows 1, 4 and 7.
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Waiting (3)"));
    QTest::mouseClick(header, Qt::LeftButton);
    settle();
    // isVisibleTo asks whether the card is hidden within the board, so the answer does not depend
    // on the state of the window around it.
    EXPECT_FALSE(card(1)->isVisibleTo(board));
    EXPECT_TRUE(card(3)->isVisibleTo(board));
    await(board->load());
    settle();
    EXPECT_TRUE(board->collapsedLanes().contains(QStringLiteral("Waiting")));
    EXPECT_FALSE(card(1)->isVisibleTo(board));
    // Looked up again, so that the test does not depend on the old header outliving the reload.
    header = board->findChild<QAbstractButton*>(QStringLiteral("lane-Waiting"));
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Space);
    settle();
    EXPECT_TRUE(card(1)->isVisibleTo(board));
}

TEST_F(KanbanBoardTest, MovesACardThroughTheSheetAndReloads) {
    fill(7);
    show(kLanes);
    card(3)->setFocus();
    // The Menu key is the keyboard's way to the sheet that a long press opens; the card must have
    // the focus first.
    QTest::keyClick(card(3), Qt::Key_Menu);
    settle();
    kit::ui::BottomSheet* sheet = moveSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("kanban-move-title"))->text(), l().kanbanMoveQuestion());
    // Every lane but the card's own.
    EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("move-lane-Open")), nullptr);
    savePng(*window, QStringLiteral("kanban_move_sheet_light"));
    auto* done = sheet->findChild<QAbstractButton*>(QStringLiteral("move-lane-Closed"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    settle();
    ASSERT_EQ(source->writes.size(), 1);
    const auto json = source->writes[0].toJson();
    const auto& change = json.at("changes").as_array()[0].as_object();
    // The move is an ordinary cell change: the lane column (2) of the card's row (3) gets the new
    // lane's value.
    EXPECT_EQ(change.at("targetField").at("columnId").as_int64(), 2);
    EXPECT_EQ(change.at("targetField").at("rowNum").as_int64(), 3);
    EXPECT_EQ(change.at("changeInfo").at("cellValue").as_string(), "Closed"); // the origin title
    EXPECT_EQ(change.at("widgetId").as_string(), "w1");
    // One call for the first load and one for the reload after the write. The card's new place
    // comes from that reload.
    EXPECT_EQ(views->calls.size(), 2);
    EXPECT_EQ(laneOf(3), QStringLiteral("Closed"));
}

// Reloads update the lanes in place: after the row sheet or a move the same card keeps the keyboard
// focus, also in its new lane, and the page keeps its scroll position.
TEST_F(KanbanBoardTest, AReloadKeepsTheFocusedCardAndThePagesScroll) {
    // 24 rows make the page long enough to scroll past 300, which the next assertions need.
    fill(24);
    show(kLanes);
    QScrollBar* page = pageScrollOf(board);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->maximum(), 300);
    page->setValue(300);
    // Row 13 waits like rows 1, 4 and 7. The QPointer turns null if the card is deleted, so the
    // comparisons below fail when a reload builds a new card instead of keeping this one.
    const QPointer<boards::BoardCard> focused = card(13); // in "Waiting"
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    auto* overlay = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(overlay, nullptr);
    // Closing the row sheet sets off the reload, the second call.
    overlay->finish();
    settle();
    EXPECT_EQ(views->calls.size(), 2);
    EXPECT_EQ(card(13), focused.data());
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
    EXPECT_EQ(page->value(), 300);

    QTest::keyClick(focused, Qt::Key_Menu);
    settle();
    ASSERT_NE(moveSheet(), nullptr);
    QTest::mouseClick(moveSheet()->findChild<QAbstractButton*>(QStringLiteral("move-lane-Closed")), Qt::LeftButton);
    settle();
    // The same card object is moved under the other lane, which is how it can keep the focus.
    EXPECT_EQ(laneOf(13), QStringLiteral("Closed"));
    EXPECT_EQ(card(13), focused.data());
    EXPECT_EQ(QApplication::focusWidget(), focused.data());
}

TEST_F(KanbanBoardTest, ARefusedMoveLeavesTheCardWhereTheServiceKeepsIt) {
    fill(7);
    show(kLanes);
    // The service answers this write with a refusal for the row. That is a different path from
    // failWrite below, where the request itself fails.
    source->refusals.push_back({QStringLiteral("ROW_LOCKED"), QStringLiteral("locked")});
    const ViewerRowDto row = card(3)->row();
    await(board->moveTo(row, KanbanLaneDef{"Waiting", "Waiting", std::nullopt, "Waiting"}));
    settle();
    EXPECT_EQ(source->writes.size(), 1);
    EXPECT_EQ(laneOf(3), QStringLiteral("Open"));
    // The table counts from 0, so table[2] is row 3.
    EXPECT_EQ(source->table[2].cells.value(QStringLiteral("2")), QStringLiteral("Open"));
    EXPECT_FALSE(snackText().isEmpty());
    EXPECT_EQ(views->calls.size(), 2); // reloaded all the same
    // A failure of the request itself is told the same way.
    source->failWrite = readDenied();
    await(board->moveTo(card(3)->row(), KanbanLaneDef{"Waiting", "Waiting", std::nullopt, "Waiting"}));
    settle();
    EXPECT_EQ(laneOf(3), QStringLiteral("Open"));
}

TEST_F(KanbanBoardTest, MovingIntoTheUnclassifiedLaneWritesNothingIntoTheCell) {
    fill(4);
    // "Someday" names no lane, so row 1 brings up the unclassified lane, the last in the list and
    // the target of the move below.
    source->table[0].cells.insert(QStringLiteral("2"), QStringLiteral("Someday"));
    show(kLanes);
    EXPECT_EQ(laneOf(1), QString());
    await(board->moveTo(card(2)->row(), board->lanes().last().lane));
    settle();
    // The empty text is written, not the title the unclassified lane shows; otherwise that title
    // would end up as a value in the cell.
    EXPECT_EQ(source->writes.last().toJson().at("changes").as_array()[0].at("changeInfo").at("cellValue").as_string(),
              "");
    EXPECT_EQ(laneOf(2), QString());
}

TEST_F(KanbanBoardTest, OnlyWritersMoveAndOnlyUnlockedRows) {
    fill(4);
    // Locks row 3 (index 2) before the board loads it.
    source->table[2].setting = boost::json::parse(R"({"rowState": {"locked": true}})").as_object();
    show(kLanes);
    EXPECT_FALSE(card(3)->hasLongPress());
    EXPECT_TRUE(card(1)->hasLongPress());
    // The long press is called directly, past any mouse handling, and still must not open the
    // sheet for a locked row.
    card(3)->longPress();
    settle();
    EXPECT_EQ(moveSheet(), nullptr);
}

TEST_F(KanbanBoardTest, ReadersGetNoHintAndNoMoves) {
    fill(4);
    access->allowed = false;
    show(kLanes);
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("kanban-hint")), nullptr);
    EXPECT_FALSE(card(1)->hasLongPress());
}

TEST_F(KanbanBoardTest, ServerLanesWhenTheBoardDefinesNone) {
    // Three rows cover the three states: 1 waits, 2 is closed, 3 is open.
    fill(3);
    views->serverLanes = {{QStringLiteral("Open"), QStringLiteral("Open"), QStringLiteral("#22c55e")},
                          {QStringLiteral("Waiting"), QStringLiteral("Waiting"), std::nullopt}};
    // The column number is given as text here and is read like the number 2. Without
    // "kanbanColumns" the request says "none" instead of a list of keys.
    show(R"({"kanbanColumnField": "2"})");
    EXPECT_EQ(views->calls, QStringList({"kanban 104 2 none"}));
    EXPECT_EQ(laneOf(3), QStringLiteral("Open"));
    EXPECT_EQ(laneOf(1), QStringLiteral("Waiting"));
    // Service lanes get no added unclassified lane, so a card whose value is not among them is not
    // shown.
    EXPECT_EQ(card(2), nullptr); // "Closed" has no lane
    // Without card areas: the first visible column titles the card, the second is its only line.
    EXPECT_EQ(card(1)->shownColumns(), QList<std::int64_t>({2}));
}

TEST_F(KanbanBoardTest, TappingACardOpensTheRowSheetAndReloadsAfter) {
    fill(4);
    show(kLanes);
    QTest::mouseClick(card(2), Qt::LeftButton);
    settle();
    auto* overlay = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(overlay, nullptr);
    auto* sheet = overlay->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->showsRow());
    // Nothing was edited, yet closing the sheet reloads the board.
    overlay->finish();
    settle();
    EXPECT_EQ(views->calls.size(), 2);
}

// A value the sheet left in doubt (its save and read-back unanswered) is read again by itself after the
// sheet closed; once the service settles it the board loads again, and a value not stored is said so.
TEST_F(KanbanBoardTest, AValueLeftInDoubtBySheetSettlesByItselfAndTheBoardLoadsAgain) {
    // Put in place before the board is made, so that waits on the default clock end by
    // clock.advance and the 30 seconds below take no real time.
    kit::ScopedDefaultClock useClock(clock);
    fill(4);
    show(kLanes);
    const QString before = source->table[1].cells.value(QStringLiteral("1"));
    QTest::mouseClick(card(2), Qt::LeftButton);
    settle();
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    GridCellField* subject = sheet->field(1);
    ASSERT_NE(subject, nullptr);
    // Three things together leave the save in doubt: the write is answered late, the rows cannot
    // be read back, and the board cannot load either.
    source->lateWriteMs = 30000;
    source->failRows = serviceUnavailable();
    views->fail = serviceUnavailable();
    // The task is held here and not awaited, because the clock has to be moved on while the save
    // is still running.
    std::optional<QCoro::Task<void>> saving;
    saving.emplace(subject->save(QStringLiteral("Printer jams")));
    settle();
    clock.advance(30000);
    settle();
    ASSERT_FALSE(subject->isSaving());
    kit::ui::ModalOverlay::topmost()->finish();
    settle();
    // Counted after the sheet closed, so a load caused by closing it is not mistaken for the one
    // that follows the settled value.
    const qsizetype loads = views->calls.size();

    // Refused after all; the service answers again.
    ViewerCells cells = source->table[1].cells;
    // Puts the old text back into row 2, so that the next read finds the new value not stored.
    cells.insert(QStringLiteral("1"), before);
    source->table[1] = source->table[1].withCells(cells);
    source->failRows = nullptr;
    source->lateWriteMs = 0;
    views->fail = nullptr;
    clock.advance(2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views->calls.size() > loads; }, 20000)) << "loaded again";
    settle();
    ASSERT_NE(card(2), nullptr);
    EXPECT_EQ(card(2)->row().cells.value(QStringLiteral("1")), before);
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), l().gridCouldNotSave());
    // Settling the value reads again but does not repeat the write, which could otherwise store
    // the text after the user was told it was not saved.
    EXPECT_EQ(source->writes.size(), 1) << "never sent again";
}

TEST_F(KanbanBoardTest, ReadDenialBeforeMetaShowsTheDeniedCard) {
    // The read fails before the table's columns are known, so the denied card takes the board's
    // place and no lanes are asked for.
    source->failMeta = readDenied();
    show(kLanes);
    EXPECT_NE(board->findChild<QWidget*>(QStringLiteral("table-read-denied-card")), nullptr);
    EXPECT_TRUE(views->calls.isEmpty());
}

TEST_F(KanbanBoardTest, AFailedFirstLoadOffersRetry) {
    fill(3);
    // A plain error, unlike a denial, may pass, so the board offers a retry button.
    source->failMeta = std::make_exception_ptr(std::runtime_error("down"));
    show(kLanes);
    auto* retry = board->findChild<QAbstractButton*>(QStringLiteral("board-retry"));
    ASSERT_NE(retry, nullptr);
    saveBothThemes(*window, QStringLiteral("kanban_board_failed"));
    source->failMeta = nullptr;
    QTest::mouseClick(retry, Qt::LeftButton);
    settle();
    EXPECT_NE(card(1), nullptr);
    // A later failure keeps the lanes on screen.
    views->fail = std::make_exception_ptr(std::runtime_error("down"));
    // The lanes are loaded by now, so the failure neither clears them nor puts the failure view in
    // their place.
    await(board->load());
    settle();
    EXPECT_NE(card(1), nullptr);
    EXPECT_EQ(board->findChild<QWidget*>(QStringLiteral("board-failure")), nullptr);
}

} // namespace
} // namespace vl::test

// The grid board over a table in memory: the header and count, paging, search, groups, adding rows,
// the failure and read-denied states, form boards' own columns and the sub-table link.
#include "app/screens/board/grid/grid_board_view.h"
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/writes/create_doubts.h"
#include "grid_fixture.h"
#include "kit/router/router.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include <vector>

namespace vl::test {
namespace {

class GridBoardViewTest : public GridTest {
protected:
    GridBoardView* show(boost::json::object props = {}, std::optional<QList<std::int64_t>> selected = std::nullopt,
                        GridNavigation navigation = {}) {
        WidgetConfigDto widget;
        widget.id = QStringLiteral("w1");
        widget.type = QStringLiteral("gridBoard");
        widget.properties = std::move(props);
        widget.dataTableId = 104;
        return showWidget(std::move(widget), std::move(selected), std::move(navigation));
    }
    GridBoardView* showWidget(WidgetConfigDto widget, std::optional<QList<std::int64_t>> selected = std::nullopt,
                              GridNavigation navigation = {}) {
        // The page's scrolling list around the board.
        auto* scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        board = new GridBoardView(*container, std::move(widget), QStringLiteral("Help desk"), std::move(selected),
                                  std::move(navigation), source);
        column->addWidget(board);
        column->addStretch(1);
        scroll->setWidget(page);
        window->layout()->addWidget(scroll);
        showWindow();
        settle();
        return board;
    }
    template <class T>
    T* find(const char* name) const {
        return board->findChild<T*>(QString::fromLatin1(name));
    }
    bool visible(const char* name) const {
        auto* w = board->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(board);
    }
    QStringList keys() const {
        QStringList out;
        for (const auto& e : board->list()->cardModel()->entries())
            out.append(e.key);
        return out;
    }
    void tap(const QString& key) {
        GridCardList* list = board->list();
        const QRect rect = list->entryRect(key);
        ASSERT_FALSE(rect.isEmpty()) << key.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.top() + 16));
        settle();
    }
    static GridRowSheet* openSheet() {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay ? overlay->findChild<GridRowSheet*>() : nullptr;
    }
    // The question asked before another add, when one is open.
    static kit::ui::ModalOverlay* openQuestion() {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay && overlay->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")) ? overlay : nullptr;
    }
    // What the open question says.
    static QString question() {
        auto* overlay = openQuestion();
        auto* message = overlay ? overlay->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return message ? message->text() : QString();
    }
    static void answer(bool addAnother) {
        auto* question = openQuestion();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(question->findChild<QPushButton*>(addAnother ? QStringLiteral("dialogConfirmButton")
                                                                       : QStringLiteral("dialogCancelButton")),
                          Qt::LeftButton);
        settle();
    }
    const GridCardEntry* card(const QString& key) const {
        for (const auto& e : board->list()->cardModel()->entries())
            if (e.key == key)
                return &e;
        return nullptr;
    }
    QString spoken(const QString& key) const {
        GridCardListModel* model = board->list()->cardModel();
        return model->data(model->index(model->indexOfKey(key)), Qt::AccessibleTextRole).toString();
    }
    // The keys of the cards marked as rows an add in doubt may have made.
    QStringList marked() const {
        QStringList out;
        for (const auto& e : board->list()->cardModel()->entries())
            if (e.mayBeAdd)
                out.append(e.key);
        return out;
    }
    // Three rows shown; Add row's answer is cut before the service stores it, while another member adds an empty
    // row 4.
    void addLostWhileAnotherMemberAddsRow4() {
        fill(3);
        show();
        source->lateWriteMs = 30000;
        source->lostUnmade = true;
        source->meanwhile = [this] {
            ViewerRowDto theirs;
            theirs.rowNum = 4;
            theirs.dataRowId = source->nextDataRowId++;
            source->table.append(theirs);
        };
        QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
        settle();
        clock.advance(30000);
        settle();
    }
    void reopen() {
        delete window->findChild<QScrollArea*>();
        board = nullptr;
        show();
    }

    GridBoardView* board = nullptr;
};

TEST_F(GridBoardViewTest, PagesThroughRowsAndCountsThemAll) {
    fill(45);
    show();
    EXPECT_EQ(find<QLabel>("board-title")->text(), QStringLiteral("Support tickets"));
    EXPECT_EQ(find<QLabel>("board-count")->text(), QStringLiteral("45 rows"));
    EXPECT_EQ(board->list()->cardModel()->rowCount(), 30);
    EXPECT_EQ(keys().first(), QStringLiteral("row-1"));
    ASSERT_TRUE(visible("board-load-more"));
    EXPECT_EQ(find<QPushButton>("board-load-more")->text(), QStringLiteral("Load more (15)"));
    EXPECT_TRUE(visible("board-add-row"));
    saveBothThemes(*window, QStringLiteral("grid_board"));

    // The next page arrives while a ring stands in for the button.
    source->delay = 10;
    QTest::mouseClick(find<QPushButton>("board-load-more"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(visible("board-loading-more"));
    EXPECT_FALSE(visible("board-load-more"));
    clock.advance(10);
    settle();
    EXPECT_EQ(board->list()->cardModel()->rowCount(), 45);
    EXPECT_FALSE(visible("board-load-more"));
    EXPECT_FALSE(visible("board-loading-more"));
    // The list is as tall as its cards: the page scrolls, not the list.
    EXPECT_EQ(board->list()->height(), board->list()->contentHeight());
    EXPECT_GT(board->list()->height(), 45 * 80);
}

TEST_F(GridBoardViewTest, CardsShowFourFieldsAndCountTheRest) {
    fill(3);
    source->table[1] = source->table[1].withCells(source->table[1].cells);
    boost::json::object setting = boost::json::parse(R"({"rowState":{"locked":true}})").as_object();
    ViewerRowDto locked = source->table[2];
    locked.setting = setting;
    source->table[2] = locked;
    show();
    GridCardListModel* model = board->list()->cardModel();
    CellValueView renderer;
    const GridRowCardLayout first = model->card(0).layout(400, renderer);
    EXPECT_EQ(first.fields.size(), 4);
    EXPECT_EQ(first.hidden, 4);
    EXPECT_FALSE(first.locked);
    EXPECT_TRUE(first.subTable.isEmpty());
    const GridRowCardLayout third = model->card(2).layout(400, renderer);
    EXPECT_TRUE(third.locked);
    EXPECT_FALSE(third.lock.isEmpty());
    // The locked row still opens.
    tap(QStringLiteral("row-3"));
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->title(), QStringLiteral("Row 3"));

    // Every field shown, no lock, no sub-table: no footer at all.
    QList<ViewerColumnDto> two = source->meta.columns.mid(0, 2);
    const ViewerRowDto plain = source->table[0];
    const GridRowCardLayout all = GridRowCard(&two, &plain, 104, 4, false).layout(400, renderer);
    EXPECT_EQ(all.fields.size(), 2);
    EXPECT_FALSE(all.footer);
    const QList<ViewerColumnDto> none;
    const GridRowCardLayout empty = GridRowCard(&none, &plain, 104, 4, true).layout(400, renderer);
    EXPECT_TRUE(empty.fields.isEmpty());
    EXPECT_TRUE(empty.footer);
}

TEST_F(GridBoardViewTest, WithoutATableOnlyTheFailureLineShows) {
    WidgetConfigDto widget;
    widget.id = QStringLiteral("w1");
    widget.type = QStringLiteral("gridBoard");
    showWidget(widget);
    EXPECT_EQ(board->controller(), nullptr);
    EXPECT_TRUE(visible("board-no-table"));
    EXPECT_FALSE(visible("board-retry"));
    EXPECT_FALSE(visible("board-skeleton"));
    EXPECT_TRUE(source->calls.isEmpty());
}

TEST_F(GridBoardViewTest, AFailedFirstLoadOffersRetryAndAReadDenialShowsItsCard) {
    fill(5);
    source->failRows = std::make_exception_ptr(std::runtime_error("offline"));
    show();
    EXPECT_TRUE(visible("board-failure"));
    EXPECT_TRUE(visible("board-retry"));
    EXPECT_FALSE(visible("table-read-denied-card"));
    saveBothThemes(*board, QStringLiteral("grid_board_failed"));
    source->failRows = nullptr;
    QTest::mouseClick(find<QPushButton>("board-retry"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(visible("board-failure"));
    EXPECT_EQ(board->list()->cardModel()->rowCount(), 5);
}

TEST_F(GridBoardViewTest, ATableTheMemberMayNotReadShowsTheDeniedCard) {
    fill(2);
    source->failRows = readDenied();
    show();
    EXPECT_TRUE(visible("table-read-denied-card"));
    EXPECT_FALSE(visible("board-failure"));
    EXPECT_FALSE(visible("board-count"));
    saveBothThemes(*board, QStringLiteral("grid_board_denied"));
}

TEST_F(GridBoardViewTest, ReadOnlyBoardsOfferNoAdding) {
    struct Case {
        const char* props;
        bool allowed;
    };
    for (const Case& c : {Case{R"({"mainGridViewConfig":{"isReadOnly":true}})", true}, Case{"{}", false}}) {
        SCOPED_TRACE(c.props);
        source->table.clear();
        access->allowed = c.allowed;
        container = std::make_unique<kit::ProviderContainer>();
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        show(boost::json::parse(c.props).as_object());
        settle();
        EXPECT_FALSE(board->canWrite());
        EXPECT_FALSE(visible("board-add-row"));
        EXPECT_TRUE(visible("board-empty"));
        EXPECT_EQ(find<QLabel>("board-empty")->text(), QStringLiteral("No rows yet"));
        EXPECT_FALSE(visible("board-empty-add-row"));
    }
}

TEST_F(GridBoardViewTest, SearchFiltersOnSubmitAndClosingClearsIt) {
    fill(12);
    show();
    QTest::mouseClick(find<QToolButton>("board-search"), Qt::LeftButton);
    ASSERT_TRUE(visible("board-search-field"));
    auto* field = find<QLineEdit>("board-search-field");
    QTest::keyClicks(field, QStringLiteral("#1003"));
    settle();
    EXPECT_EQ(board->controller()->search(), QString()) << "typing alone does not search";
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(board->controller()->search(), QStringLiteral("#1003"));
    EXPECT_EQ(keys(), QStringList{QStringLiteral("row-3")});

    field->setText(QStringLiteral("nothing like it"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(visible("board-empty"));
    EXPECT_EQ(find<QLabel>("board-empty")->text(), QStringLiteral("No results"));
    EXPECT_FALSE(visible("board-empty-add-row")) << "no add button while searching, even when writable";

    QTest::mouseClick(find<QToolButton>("board-search"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(visible("board-search-field"));
    EXPECT_EQ(board->controller()->search(), QString());
    EXPECT_EQ(board->list()->cardModel()->rowCount(), 12);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(GridBoardViewTest, GroupsOpenCloseAndPageOnTheirOwn) {
    fill(100);
    // Rows 1..100 by status; a few without one.
    for (int i : {4, 9}) {
        ViewerCells cells = source->table[i - 1].cells;
        cells.insert(QStringLiteral("2"), QString());
        source->table[i - 1] = source->table[i - 1].withCells(cells);
    }
    source->meta.viewerSetting =
        boost::json::parse(
            R"({"useRowGrouping":true,"rowGroupingColumnField":2,"defaultExpandedGroupValue":"Waiting"})")
            .as_object();
    show();
    const QStringList k = keys();
    ASSERT_TRUE(k.contains(QStringLiteral("group-Waiting")));
    ASSERT_TRUE(k.contains(QStringLiteral("group-Open")));
    ASSERT_TRUE(k.contains(QStringLiteral("group-")));
    // Only the default group is open; it holds 30 of its rows and offers the rest.
    const int waiting = board->list()->cardModel()->indexOfKey(QStringLiteral("group-Waiting"));
    EXPECT_TRUE(board->list()->cardModel()->entry(waiting).expanded);
    EXPECT_TRUE(k.contains(QStringLiteral("group-more-Waiting")));
    const int more = board->list()->cardModel()->indexOfKey(QStringLiteral("group-more-Waiting"));
    const auto& footer = board->list()->cardModel()->entry(more);
    EXPECT_EQ(footer.footer, GridCardEntry::Footer::loadMore);
    const std::int64_t left = footer.count;
    EXPECT_GT(left, 0);
    EXPECT_EQ(board->list()->cardModel()->data(board->list()->cardModel()->index(more), Qt::DisplayRole).toString(),
              QStringLiteral("Load more (%1)").arg(left));
    // The group of no value is titled "(Empty)", whatever its label.
    const int empty = board->list()->cardModel()->indexOfKey(QStringLiteral("group-"));
    EXPECT_TRUE(board->list()
                    ->cardModel()
                    ->data(board->list()->cardModel()->index(empty), Qt::DisplayRole)
                    .toString()
                    .startsWith(QStringLiteral("(Empty)")));
    saveBothThemes(*window, QStringLiteral("grid_board_groups"));

    const QRect button = board->list()->footerButtonRect(QStringLiteral("group-more-Waiting"));
    QTest::mouseClick(board->list()->viewport(), Qt::LeftButton, {}, button.center());
    settle();
    EXPECT_FALSE(keys().contains(QStringLiteral("group-more-Waiting")));

    tap(QStringLiteral("group-Open"));
    EXPECT_TRUE(board->list()
                    ->cardModel()
                    ->entry(board->list()->cardModel()->indexOfKey(QStringLiteral("group-Open")))
                    .expanded);
    EXPECT_GT(keys().indexOf(QStringLiteral("row-3")), keys().indexOf(QStringLiteral("group-Open")));
    tap(QStringLiteral("group-Waiting"));
    EXPECT_FALSE(keys().contains(QStringLiteral("row-1"))) << "a closed group shows only its header";

    // A group whose next rows fail offers "Retry", which loads them.
    tap(QStringLiteral("group-Closed"));
    source->failRows = std::make_exception_ptr(std::runtime_error("offline"));
    const QString closedMore = QStringLiteral("group-more-Closed");
    QTest::mouseClick(board->list()->viewport(), Qt::LeftButton, {},
                      board->list()->footerButtonRect(closedMore).center());
    settle();
    auto footerOf = [&] {
        return board->list()->cardModel()->entry(board->list()->cardModel()->indexOfKey(closedMore)).footer;
    };
    ASSERT_GE(board->list()->cardModel()->indexOfKey(closedMore), 0);
    EXPECT_EQ(footerOf(), GridCardEntry::Footer::retry);
    source->failRows = nullptr;
    QTest::mouseClick(board->list()->viewport(), Qt::LeftButton, {},
                      board->list()->footerButtonRect(closedMore).center());
    settle();
    EXPECT_EQ(board->list()->cardModel()->indexOfKey(closedMore), -1);
}

// Entries rebuilt on each refresh are compared by what they show: an unchanged group repaints nothing,
// while a group whose label or value changed is repainted and reads its new texts.
TEST_F(GridBoardViewTest, RebuiltGroupEntriesRepaintOnlyWhenTheirTextsChange) {
    auto entries = [](const QString& value, const QString& label) {
        GridCardEntry header;
        header.kind = GridCardEntry::Kind::groupHeader;
        header.key = QStringLiteral("group-a");
        header.group = GridCardGroupText(value, label);
        GridCardEntry row;
        row.key = QStringLiteral("row-1");
        return std::vector<GridCardEntry>{header, row};
    };
    GridCardListModel model;
    model.setEntries(entries(QStringLiteral("a"), QStringLiteral("A")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    struct Case {
        QString value;
        QString label;
        int repaints;
        QString shown;
    };
    for (const Case& c : {Case{"a", "A", 0, "A (0)"}, Case{"a", "Alpha", 1, "Alpha (0)"},
                          Case{"b", "Alpha", 1, "Alpha (0)"}, Case{"", "Alpha", 1, "(Empty) (0)"}}) {
        changed.clear();
        model.setEntries(entries(c.value, c.label));
        EXPECT_EQ(changed.size(), c.repaints) << c.value.toStdString() << " " << c.label.toStdString();
        EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), c.shown);
        EXPECT_EQ(model.data(model.index(0), GridCardListModel::GroupValueRole).toString(), c.value);
        EXPECT_FALSE(model.data(model.index(1), GridCardListModel::GroupValueRole).isValid());
    }
}

TEST_F(GridBoardViewTest, AnAddedRowJoinsTheEmptyGroupAndOpensItsSheet) {
    fill(6);
    source->meta.viewerSetting =
        boost::json::parse(R"({"useRowGrouping":true,"rowGroupingColumnField":2})").as_object();
    show();
    EXPECT_FALSE(keys().contains(QStringLiteral("group-")));
    source->delay = 5;
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(board->isAdding());
    EXPECT_TRUE(visible("board-adding"));
    EXPECT_FALSE(visible("board-add-row"));
    clock.advance(5);
    settle();
    EXPECT_FALSE(board->isAdding());
    const QStringList k = keys();
    ASSERT_TRUE(k.contains(QStringLiteral("group-")));
    EXPECT_EQ(k.indexOf(QStringLiteral("group-")), 0) << "the empty group is made at the top";
    EXPECT_TRUE(k.contains(QStringLiteral("row-7")));
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->title(), QStringLiteral("Row 7"));
}

// A keyboard member adds a row, from the header or from the empty board: the focus waits on the progress
// (never on a card), and closing the new row's sheet with Escape brings it back to "Add row".
TEST_F(GridBoardViewTest, EscapeFromTheNewRowsSheetReturnsToAddRow) {
    for (const auto& [rows, button] : {std::pair{3, "board-add-row"}, std::pair{0, "board-empty-add-row"}}) {
        SCOPED_TRACE(button);
        source->table.clear();
        source->delay = 0;
        fill(rows);
        show();
        auto* add = find<QAbstractButton>(button);
        ASSERT_TRUE(add && add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        source->delay = 5;
        QTest::keyClick(add, Qt::Key_Space);
        settle();
        ASSERT_TRUE(board->isAdding());
        EXPECT_EQ(window->focusWidget(), find<QWidget>("board-adding"));
        clock.advance(5);
        settle();
        ASSERT_NE(openSheet(), nullptr);
        EXPECT_EQ(openSheet()->title(), QStringLiteral("Row %1").arg(rows + 1));
        QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(openSheet(), nullptr);
        EXPECT_EQ(window->focusWidget(), find<QWidget>("board-add-row"));
        delete window->findChild<QScrollArea*>();
        board = nullptr;
    }
}

TEST_F(GridBoardViewTest, ARefusedAddShowsTheSnackBarAndAddsNothing) {
    fill(2);
    show();
    source->refusals.push_back({QStringLiteral("TABLE_WRITE_DENIED"), QStringLiteral("no")});
    test::await(board->addRow());
    settle();
    ASSERT_TRUE(snacks->isShowing());
    EXPECT_TRUE(snacks->currentText().startsWith(QStringLiteral("Couldn’t save · ")));
    EXPECT_EQ(board->list()->cardModel()->rowCount(), 2);
    EXPECT_EQ(openSheet(), nullptr);
}

// The service adds the row but its answer misses the client's receive time-out. The row it made is new and
// empty, as another member's new row would be: it is never opened as ours, and the member is told once that
// it may have been added. Read right after, the row is marked as the one it may be; not readable then (an error
// at once, or a stall to the next time-out), the add is a plain doubt and no row is ever marked for it. Either
// way the next press asks before it adds, readable or not, and adds when told to.
struct LateAddCase {
    const char* name;
    bool readFails;
    qint64 readStallMs;
    friend void PrintTo(const LateAddCase& c, std::ostream* os) { *os << c.name; }
};

class GridLateAddTest : public GridBoardViewTest, public ::testing::WithParamInterface<LateAddCase> {};

TEST_P(GridLateAddTest, ARowAddedPastTheTimeOutIsADoubtAndTheNextPressAsksFirst) {
    const LateAddCase& c = GetParam();
    fill(3);
    show();
    source->lateWriteMs = 30000;
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    ASSERT_EQ(source->calls.count(QStringLiteral("add")), 1);
    EXPECT_EQ(source->calls.count(QStringLiteral("newest 0")), 1) << "one read before the add: the newest row";
    // The service stops answering reads once the add is on its way.
    source->readDelay = c.readStallMs;
    if (c.readFails)
        source->failRows = c.readStallMs ? receiveTimedOut() : serviceUnavailable();
    clock.advance(30000);
    settle();
    ASSERT_EQ(source->table.size(), 4) << "the service added the row";
    if (c.readStallMs) {
        EXPECT_TRUE(board->isAdding()) << "no second add while the rows are read again";
        EXPECT_FALSE(visible("board-add-row"));
        clock.advance(c.readStallMs);
        settle();
        clock.advance(c.readStallMs);
        settle();
    }
    EXPECT_FALSE(board->isAdding());
    EXPECT_TRUE(visible("board-add-row"));
    ASSERT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), c.readFails ? l().gridAddInDoubt() : l().gridAddMayBeMarked())
        << "never a failure";
    EXPECT_EQ(openSheet(), nullptr) << "a new empty row is never taken for ours";

    // From a board opened again: marked only as the first look saw it.
    source->readDelay = 0;
    source->lateWriteMs = 0;
    source->failRows = nullptr;
    reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->controller()->rows().size() == 4; }, 10000));
    const QStringList marks = c.readFails ? QStringList{} : QStringList{QStringLiteral("row-4")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked() == marks; }, 10000)) << marked().join(' ').toStdString();
    EXPECT_EQ(spoken(QStringLiteral("row-4")).contains(l().gridMayBeYourRow()), !c.readFails);
    EXPECT_FALSE(spoken(QStringLiteral("row-3")).contains(l().gridMayBeYourRow()));

    // Pressed again, the rows readable or not: the member is asked. Declined, nothing is added; asked again and
    // told to, a row of its own, even while the rows cannot be read before it.
    if (c.readFails)
        source->failRows = serviceUnavailable();
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    ASSERT_NE(openQuestion(), nullptr);
    EXPECT_EQ(question(), c.readFails ? l().gridAddAskUnmarked() : l().gridAddAskMessage());
    EXPECT_EQ(marked(), marks) << "the rows it may be, marked while asked";
    answer(false);
    EXPECT_EQ(source->calls.count(QStringLiteral("add")), 1);
    EXPECT_FALSE(board->isAdding());
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    answer(true);
    EXPECT_EQ(source->calls.count(QStringLiteral("add")), 2);
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->title(), QStringLiteral("Row 5"));
    EXPECT_TRUE(marked().isEmpty()) << "the member settled it";
}

INSTANTIATE_TEST_SUITE_P(ReadBack, GridLateAddTest,
                         ::testing::Values(LateAddCase{"found", false, 0}, LateAddCase{"failed", true, 0},
                                           LateAddCase{"stalled", true, 30000}),
                         [](const ::testing::TestParamInfo<LateAddCase>& info) { return info.param.name; });

// An add whose answer was cut before the service stored it, while another member added a row: their new empty
// row is marked as the one ours may be, never opened nor written. Once they fill it in, it is no longer marked;
// the add stays in doubt, and the next press still asks first.
TEST_F(GridBoardViewTest, AnAddBesideAnotherMembersAddNeverTakesTheirRow) {
    addLostWhileAnotherMemberAddsRow4();
    ASSERT_EQ(source->table.size(), 4) << "only theirs";
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_EQ(snacks->currentText(), l().gridAddMayBeMarked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->controller()->rows().size() == 4; }, 10000));
    EXPECT_EQ(marked(), QStringList{QStringLiteral("row-4")});

    source->lateWriteMs = 0;
    source->lostUnmade = false;
    source->table[3] = source->table[3].withCells({{QStringLiteral("1"), QStringLiteral("Theirs")}});
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    ASSERT_NE(openQuestion(), nullptr) << "still in doubt";
    EXPECT_EQ(question(), l().gridAddAskUnmarked());
    EXPECT_TRUE(marked().isEmpty()) << "their filled row is no longer marked";
    answer(true);
    EXPECT_EQ(source->calls.count(QStringLiteral("add")), 2);
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->title(), QStringLiteral("Row 5"));
    EXPECT_TRUE(source->writes.isEmpty()) << "their row was never written";
}

// Only the rows there when a lost add was first looked for can be it: another member's empty row added after
// that, seen from the board opened again, is never marked; the next press still asks first.
TEST_F(GridBoardViewTest, ARowAddedAfterTheLookIsNeverMarked) {
    fill(3);
    show();
    source->lateWriteMs = 30000;
    source->lostUnmade = true;
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    clock.advance(30000);
    settle();
    ASSERT_EQ(source->table.size(), 3) << "nothing made yet";
    EXPECT_EQ(snacks->currentText(), l().gridAddInDoubt()) << "a doubt, never a failure";

    source->lateWriteMs = 0;
    source->lostUnmade = false;
    ViewerRowDto theirs; // minutes later
    theirs.rowNum = 4;
    theirs.dataRowId = source->nextDataRowId++;
    source->table.append(theirs);
    reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->controller()->rows().size() == 4; }, 10000));
    settle();
    EXPECT_TRUE(marked().isEmpty());
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    ASSERT_NE(openQuestion(), nullptr) << "the add not answered in time may still be made";
    EXPECT_EQ(question(), l().gridAddAskUnmarked());
    EXPECT_TRUE(marked().isEmpty());
    answer(false);
    EXPECT_EQ(source->calls.count(QStringLiteral("add")), 1);
}

// A row number freed by a delete is given to the next row: an add stored under a number the table held before,
// its answer lost, is still a new row (its id is new). It is marked, never said to have failed.
TEST_F(GridBoardViewTest, AnAddUnderAFreedNumberIsNeverSaidToHaveFailed) {
    fill(3);
    show();
    source->lateWriteMs = 30000;
    source->meanwhile = [this] { source->table.removeLast(); }; // another member deletes the last row
    QTest::mouseClick(find<QToolButton>("board-add-row"), Qt::LeftButton);
    settle();
    clock.advance(30000);
    settle();
    ASSERT_EQ(source->table.size(), 3);
    ASSERT_EQ(source->table.last().rowNum, 3) << "ours took the freed number";
    EXPECT_EQ(snacks->currentText(), l().gridAddMayBeMarked());
    EXPECT_FALSE(snacks->currentText().startsWith(l().gridCouldNotSave()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->controller()->rereading() && marked().size() == 1; }, 10000));
    EXPECT_EQ(marked(), QStringList{QStringLiteral("row-3")});
}

// A row marked on its card as the one a lost add may have made is marked in its sheet too, and a reader hears it
// there: a member about to write into it learns it may be another member's row. Opened by a tap or from the
// keyboard alike; an unmarked row's sheet says nothing. Settled while the sheet is open, the mark goes there too.
TEST_F(GridBoardViewTest, TheSheetOfAMarkedRowCarriesItsMark) {
    addLostWhileAnotherMemberAddsRow4();
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked() == QStringList{QStringLiteral("row-4")}; }, 10000));

    const auto sheetMark = [] {
        GridRowSheet* sheet = openSheet();
        auto* mark = sheet ? sheet->findChild<QWidget*>(QStringLiteral("rowSheetMayBeAdd")) : nullptr;
        return mark && mark->isVisibleTo(sheet);
    };
    const auto closeSheet = [] {
        if (auto* overlay = kit::ui::ModalOverlay::topmost())
            overlay->finish();
        settle();
    };
    struct Case {
        const char* key;
        bool byKeyboard;
        bool marked;
    };
    for (const Case& c : {Case{"row-4", false, true}, Case{"row-4", true, true}, Case{"row-3", false, false},
                          Case{"row-3", true, false}}) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(testing::Message() << c.key << (c.byKeyboard ? " by keyboard" : " by tap"));
        if (c.byKeyboard) {
            GridCardList* list = board->list();
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(list->cardModel()->index(list->cardModel()->indexOfKey(key)));
            QTest::keyClick(list, Qt::Key_Return);
            settle();
        } else {
            tap(key);
        }
        GridRowSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), QStringLiteral("Row ") + key.mid(4));
        EXPECT_EQ(sheetMark(), c.marked);
        EXPECT_EQ(sheet->isMarkedMayBeAdd(), c.marked);
        EXPECT_EQ(sheet->accessibleDescription().contains(l().gridMayBeYourRow()), c.marked);
        if (c.marked) {
            EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("rowSheetMayBeAddText"))->text(),
                      l().gridMayBeYourRow());
        }
        closeSheet();
    }

    tap(QStringLiteral("row-4"));
    ASSERT_TRUE(sheetMark());
    saveBothThemes(*window, QStringLiteral("grid_row_sheet_may_be_add"));
    for (const QString& key : createDoubts(*container)->keys())
        createDoubts(*container)->forget(key);
    settle();
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_FALSE(sheetMark()) << "settled while open";
    EXPECT_FALSE(openSheet()->accessibleDescription().contains(l().gridMayBeYourRow()));
    closeSheet();
}

TEST_F(GridBoardViewTest, FormBoardsShowTheirChosenColumnsInTheirOrder) {
    fill(1);
    show(boost::json::parse(R"({"excludeColumnIds":[5]})").as_object(), QList<std::int64_t>{5, 3, 99});
    const QList<ViewerColumnDto> columns = board->visibleColumns();
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[0].columnId, 5);
    EXPECT_EQ(columns[1].columnId, 3);

    // Without chosen ids the excluded list applies.
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    show(boost::json::parse(R"({"excludeColumnIds":[5, "1"]})").as_object());
    QList<std::int64_t> ids;
    for (const auto& c : board->visibleColumns())
        ids.append(c.columnId);
    EXPECT_EQ(ids, (QList<std::int64_t>{2, 3, 4, 6, 7, 8}));
}

TEST_F(GridBoardViewTest, TheSubTableLinkOpensTheSubRowsScreen) {
    fill(3);
    source->meta.viewerSetting = boost::json::parse(R"({"subGridSharedConfig":{"subGridField":205}})").as_object();
    ViewerMetaDto sub;
    sub.group.groupName = QStringLiteral("Steps");
    sub.columns = {gridColumn(1, "Step", "text_block"), gridColumn(2, "State", "text_block")};
    source->otherMetas.insert(205, sub);
    ViewerRowDto step;
    step.rowNum = 1;
    step.cells = gridCells({{1, "Call back"}, {2, "open"}});
    source->subRows.insert(10002, {step});

    // A local router with the page routes' shape: the sub-table route beside the page.
    RouterSlot slot = std::make_shared<QPointer<kit::router::Router>>();
    kit::router::RouterConfig config;
    config.initialLocation = QStringLiteral("/page/p1");
    std::vector<kit::router::Route> children = gridRoutes(RouteContext{*container, slot});
    children.insert(children.begin(),
                    routing::route(QStringLiteral(":id"), [](const kit::router::RouteState&) { return new QWidget; }));
    config.routes = {routing::route(
        QStringLiteral("/page"), [](const kit::router::RouteState&) { return new QWidget; }, children)};
    auto router = std::make_unique<kit::router::Router>(config);
    *slot = router.get();
    window->layout()->addWidget(router->rootNavigator());

    GridNavigation navigation{slot, QStringLiteral("p1")};
    show({}, std::nullopt, navigation);
    const QRect link = board->list()->subTableRect(QStringLiteral("row-2"));
    ASSERT_FALSE(link.isEmpty());
    QTest::mouseClick(board->list()->viewport(), Qt::LeftButton, {}, link.center());
    settle();
    EXPECT_EQ(openSheet(), nullptr) << "the link does not open the row";
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/page/p1/subgrid/10002"));
    auto* screen = router->rootNavigator()->findChild<SubGridScreen*>();
    ASSERT_NE(screen, nullptr);
    settle();
    EXPECT_EQ(screen->title(), QStringLiteral("Steps - #10002"));
    EXPECT_EQ(screen->subRows().size(), 1);
    EXPECT_TRUE(source->calls.contains(QStringLiteral("subgrid 104 10002 0")));
}

// The member's path through a cell saved while the service is down: the save and its read-back go
// unanswered, the sheet says the change may have been saved, and the card marks the value once the sheet
// is closed. Nobody opens anything again, yet once the service answers the value settles by itself: stored,
// it loses its mark; not stored, the stored value shows again and "Couldn't save" is said, under the cell
// when the sheet is still open.
struct CellInDoubtCase {
    const char* name;
    bool stored;
    bool sheetOpen;
    friend void PrintTo(const CellInDoubtCase& c, std::ostream* os) { *os << c.name; }
};

class GridCellInDoubtTest : public GridBoardViewTest, public ::testing::WithParamInterface<CellInDoubtCase> {};

TEST_P(GridCellInDoubtTest, ACellInDoubtIsMarkedOnItsCardAndSettlesByItself) {
    const CellInDoubtCase& c = GetParam();
    kit::ScopedDefaultClock useClock(clock);
    fill(3);
    show();
    const QString before = source->table[1].cells.value(QStringLiteral("1"));
    const QString sent = QStringLiteral("Printer jams");
    tap(QStringLiteral("row-2"));
    GridRowSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    GridCellField* subject = sheet->field(1);
    source->lateWriteMs = 30000;
    source->failRows = serviceUnavailable();
    std::optional<QCoro::Task<void>> saving;
    saving.emplace(subject->save(sent));
    settle();
    clock.advance(30000);
    settle();
    ASSERT_FALSE(subject->isSaving());
    auto* note = subject->findChild<QLabel*>(QStringLiteral("cell-unconfirmed"));
    ASSERT_TRUE(note && note->isVisibleTo(subject));
    EXPECT_EQ(note->text(), l().gridMayHaveSaved());
    if (!c.sheetOpen) {
        kit::ui::ModalOverlay::topmost()->finish();
        settle();
        ASSERT_EQ(openSheet(), nullptr);
    }
    ASSERT_NE(card(QStringLiteral("row-2")), nullptr);
    EXPECT_EQ(card(QStringLiteral("row-2"))->row.cells.value(QStringLiteral("1")), sent);
    EXPECT_EQ(card(QStringLiteral("row-2"))->unconfirmed, QList<std::int64_t>{1}) << "the card marks the value";
    EXPECT_TRUE(spoken(QStringLiteral("row-2")).contains(l().gridMayHaveSaved()));
    EXPECT_TRUE(card(QStringLiteral("row-1"))->unconfirmed.isEmpty());

    // The service refused it after all (or stored it), and answers again.
    if (!c.stored) {
        ViewerCells cells = source->table[1].cells;
        cells.insert(QStringLiteral("1"), before);
        source->table[1] = source->table[1].withCells(cells);
    }
    source->failRows = nullptr;
    source->lateWriteMs = 0;
    clock.advance(2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->controller()->rereading(); }, 20000));
    settle();
    const QString shown = c.stored ? sent : before;
    EXPECT_EQ(card(QStringLiteral("row-2"))->row.cells.value(QStringLiteral("1")), shown);
    EXPECT_TRUE(card(QStringLiteral("row-2"))->unconfirmed.isEmpty()) << "the mark goes";
    EXPECT_FALSE(spoken(QStringLiteral("row-2")).contains(l().gridMayHaveSaved()));
    const bool toldOnBoard = snacks->isShowing() && snacks->currentText() == l().gridCouldNotSave();
    EXPECT_EQ(toldOnBoard, !c.stored);
    if (c.sheetOpen) {
        EXPECT_EQ(subject->data().value, shown);
        EXPECT_FALSE(note->isVisibleTo(subject));
        EXPECT_EQ(subject->errorText(), c.stored ? std::nullopt : std::optional<QString>(l().gridCouldNotSave()));
    }
    EXPECT_EQ(source->writes.size(), 1) << "never sent again";
}

INSTANTIATE_TEST_SUITE_P(Settled, GridCellInDoubtTest,
                         ::testing::Values(CellInDoubtCase{"stored", true, false},
                                           CellInDoubtCase{"notStored", false, false},
                                           CellInDoubtCase{"notStoredSheetOpen", false, true},
                                           CellInDoubtCase{"storedSheetOpen", true, true}),
                         [](const ::testing::TestParamInfo<CellInDoubtCase>& info) { return info.param.name; });

} // namespace
} // namespace vl::test

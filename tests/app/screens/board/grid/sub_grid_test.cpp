// The sub-table: which columns it shows, how its id cells read, and its screen's loading, paging,
// empty and failed states.
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "grid_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace vl::test {
namespace {

// Tests the sub-table at two levels. The first two tests call plain functions on hand-made JSON,
// columns and rows: SubGridDisplay::from turns settings into display choices, subGridColumns
// applies them, and subGridDisplayedRow fills the id cells of those columns. The fixture then puts
// a real SubGridScreen over the scripted source, where rows are stored under the parent's key 55
// and column data under the sub-table id 205. Source failures and delays must be set before show()
// or before the click that loads, since the screen reads them while loading.
boost::json::object json(const char* text) { return boost::json::parse(text).as_object(); }

TEST(SubGridDisplayTest, ReadsExclusionsAndTheIdColumnSwitch) {
    struct Case {
        const char* widget;
        std::optional<const char*> table;
        bool show;
    };
    // With no setting on either side the id columns show. A widget value that is present but not
    // boolean counts as true and stops the lookup, while an absent or null one passes the question
    // to the table, where the number 1 again reads as true.
    const Case cases[] = {
        {"{}", std::nullopt, true},
        {R"({"subGridSharedConfig":{"showIdColumn":false}})", std::nullopt, false},
        // A text is not a boolean: true, and the table is not asked.
        {R"({"subGridSharedConfig":{"showIdColumn":"false"}})", R"({"subGridSharedConfig":{"showIdColumn":false}})",
         true},
        // Null in the widget leaves it to the table.
        {R"({"subGridSharedConfig":{"showIdColumn":null}})", R"({"subGridSharedConfig":{"showIdColumn":false}})",
         false},
        {"{}", R"({"subGridSharedConfig":{"showIdColumn":1}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        std::optional<boost::json::object> table;
        if (c.table)
            table = json(*c.table);
        EXPECT_EQ(SubGridDisplay::from(json(c.widget), table).showIdColumns, c.show);
    }
    // Whole numbers and numeric text are taken, "x" is dropped and 3.7 is cut to 3. The table's 1
    // is missing from the result because a list in the widget replaces the table's list and is not
    // merged with it.
    const SubGridDisplay display =
        SubGridDisplay::from(json(R"({"subGridSharedConfig":{"excludeColumnIds":[12,"13","x",3.7]}})"),
                             json(R"({"subGridSharedConfig":{"excludeColumnIds":[1]}})"));
    EXPECT_EQ(display.excludedColumnIds, (QSet<std::int64_t>{12, 13, 3}));
}

TEST(SubGridDisplayTest, ShowsIdColumnsFirstAndNeverTheParentLink) {
    // Its column type is plain text; the viewerType option alone makes it an id column.
    ViewerColumnDto viewerId = gridColumn(4, "Key", "text_block", R"({"viewerType":"ROW_ID_BLOCK"})");
    const QList<ViewerColumnDto> columns = {
        gridColumn(1, "Step", "text_block"), gridColumn(2, "parent_row_num", "number_block"),
        gridColumn(3, "No.", "rowIdBlock"),  viewerId,
        gridColumn(5, "Note", "text_block"), gridColumn(6, "Id", "row_id"),
    };
    auto ids = [](const QList<ViewerColumnDto>& shown) {
        QList<std::int64_t> out;
        for (const auto& c : shown)
            out.append(c.columnId);
        return out;
    };
    // Id columns 3, 4 and 6 move to the front in their given order, then 1 and 5 follow in theirs.
    // Column 2 drops out although nothing excludes it.
    EXPECT_EQ(ids(subGridColumns(columns, {{}, true})), (QList<std::int64_t>{3, 4, 6, 1, 5}));
    // Switching id columns off removes 3, 4 and 6, and the exclusion removes 5, which leaves
    // column 1.
    EXPECT_EQ(ids(subGridColumns(columns, {{5}, false})), (QList<std::int64_t>{1}));

    // Id cells read the parent's key and the sub-row's own.
    ViewerRowDto parent;
    // The two numbers differ on purpose: a key of 55 proves that the data row id is used and not
    // the row number 7.
    parent.rowNum = 7;
    parent.dataRowId = 55;
    ViewerRowDto sub;
    sub.rowNum = 2;
    // Column 3 holds a value that must be overwritten, and column 6 has no cell at all but must
    // still get one.
    sub.cells = gridCells({{3, "stored"}, {1, "Call"}});
    const QList<ViewerColumnDto> shown = subGridColumns(columns, {{}, true});
    const ViewerRowDto displayed = subGridDisplayedRow(sub, shown, subGridParentKey(parent));
    EXPECT_EQ(subGridParentKey(parent), 55);
    EXPECT_EQ(displayed.cells.value(QStringLiteral("3")), QStringLiteral("55-2"));
    EXPECT_EQ(displayed.cells.value(QStringLiteral("6")), QStringLiteral("55-2"));
    EXPECT_EQ(displayed.cells.value(QStringLiteral("1")), QStringLiteral("Call"));
    EXPECT_EQ(displayed.rowNum, 2);
    // Without id columns shown, nothing is rewritten.
    EXPECT_EQ(subGridDisplayedRow(sub, subGridColumns(columns, {{}, false}), 55), sub);
}

class SubGridScreenTest : public GridTest {
protected:
    // Fills the source, builds the request and shows the screen in the current window. The
    // window's layout takes ownership of the screen, so a test that replaces the window must give
    // it a new layout before calling this again.
    SubGridScreen* show(std::int64_t subRows) {
        ViewerMetaDto meta;
        meta.group.groupName = QStringLiteral("Steps");
        meta.columns = {gridColumn(1, "Step", "text_block"), gridColumn(2, "Id", "row_id_block"),
                        gridColumn(3, "State", "text_block")};
        source->otherMetas.insert(205, meta);
        QList<ViewerRowDto> rows;
        for (int i = 1; i <= subRows; ++i) {
            // No cell is given for column 2, so whatever its id cell shows was worked out by the
            // screen.
            ViewerRowDto r;
            r.rowNum = i;
            r.cells = gridCells({{1, "Call back"}, {3, "open"}});
            rows.append(r);
        }
        source->subRows.insert(55, rows);
        SubGridRequest request;
        request.source = source;
        request.parentTableId = 104;
        request.subTableId = 205;
        request.parentRow.rowNum = 7;
        request.parentRow.dataRowId = 55;
        screen = new SubGridScreen(request, [this] { backs++; });
        window->layout()->addWidget(screen);
        showWindow();
        return screen;
    }
    // A child that does not exist counts as not visible. Visibility is judged relative to the
    // screen, so the state of the window around it does not matter.
    bool visible(const char* name) const {
        auto* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(screen);
    }

    // Owned by the window; it dangles once the window is replaced, until the next screen is
    // assigned.
    SubGridScreen* screen = nullptr;
    int backs = 0;
};

TEST_F(SubGridScreenTest, ListsSubRowsThirtyAtATime) {
    // The delay keeps the first load open until the clock moves by 5, which makes the progress
    // state observable.
    source->delay = 5;
    show(45);
    EXPECT_EQ(screen->title(), QStringLiteral("View sub-table"));
    EXPECT_TRUE(visible("subGridProgress"));
    clock.advance(5);
    settle();
    // The name comes from the loaded group and the number from the parent's key, so the generic
    // title lasts until the data is in.
    EXPECT_EQ(screen->title(), QStringLiteral("Steps - #55"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("subGridCount"))->text(), QStringLiteral("45 rows"));
    EXPECT_EQ(screen->list()->cardModel()->rowCount(), 30);
    EXPECT_EQ(screen->list()->cardModel()->entry(0).key, QStringLiteral("subrow-1"));
    EXPECT_EQ(screen->list()->cardModel()->entry(0).row.cells.value(QStringLiteral("2")), QStringLiteral("55-1"));
    // Every column, no hidden count, no sub-table link.
    CellValueView renderer;
    const GridRowCardLayout layout = screen->list()->cardModel()->card(0).layout(400, renderer);
    EXPECT_EQ(layout.fields.size(), 3);
    EXPECT_FALSE(layout.footer);
    auto* more = screen->findChild<QPushButton*>(QStringLiteral("subgrid-load-more"));
    ASSERT_TRUE(visible("subgrid-load-more"));
    // 45 rows less the 30 already listed leaves 15.
    EXPECT_EQ(more->text(), QStringLiteral("Load more (15)"));
    saveBothThemes(*window, QStringLiteral("sub_grid_screen"));

    // A tap on a card does nothing.
    QSignalSpy taps(screen->list(), &GridCardList::rowTapped);
    const QRect card = screen->list()->entryRect(QStringLiteral("subrow-1"));
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);

    // A failed further page leaves the list and offers the button again.
    source->failRows = std::make_exception_ptr(std::runtime_error("offline"));
    QTest::mouseClick(more, Qt::LeftButton);
    clock.advance(5);
    settle();
    EXPECT_EQ(screen->subRows().size(), 30);
    EXPECT_TRUE(visible("subgrid-load-more"));
    source->failRows = nullptr;
    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    EXPECT_TRUE(visible("subGridMoreProgress"));
    clock.advance(5);
    settle();
    EXPECT_EQ(screen->subRows().size(), 45);
    EXPECT_FALSE(visible("subgrid-load-more"));
    // Three reads under the parent's key: the first page, the page that failed and its repeat. The
    // repeat does not load the first page again.
    EXPECT_EQ(source->subGridKeys, (QList<std::int64_t>{55, 55, 55}));
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("subGridBack")), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

TEST_F(SubGridScreenTest, EmptyFailedAndDeniedStates) {
    show(0);
    EXPECT_TRUE(visible("subGridEmpty"));
    EXPECT_FALSE(visible("subgrid-load-more"));
    saveBothThemes(*window, QStringLiteral("sub_grid_empty"));

    source->failMeta = std::make_exception_ptr(std::runtime_error("offline"));
    // Destroys the earlier screen along with its window, so the failure is met by a fresh first
    // load.
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    show(3);
    EXPECT_TRUE(visible("subGridFailed"));
    EXPECT_TRUE(visible("subgrid-retry"));
    EXPECT_FALSE(visible("subgrid-leave"));
    source->failMeta = nullptr;
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("subgrid-retry")), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->subRows().size(), 3);

    // A refused read has a card of its own and is told apart from an ordinary failure.
    source->failRows = readDenied();
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    show(3);
    EXPECT_TRUE(visible("table-read-denied-card"));

    // Reached without its request: nothing to retry, so the way back stands in its place.
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    screen = new SubGridScreen(std::nullopt, [this] { backs++; });
    window->layout()->addWidget(screen);
    showWindow();
    EXPECT_TRUE(visible("subGridFailed"));
    EXPECT_FALSE(visible("subgrid-retry"));
    ASSERT_TRUE(visible("subgrid-leave"));
    auto* leave = screen->findChild<QPushButton*>(QStringLiteral("subgrid-leave"));
    EXPECT_EQ(leave->text(), l().gridBack());
    QTest::mouseClick(leave, Qt::LeftButton);
    // Counts the press on the leave button, the one way back taken in this test.
    EXPECT_EQ(backs, 1);
}

} // namespace
} // namespace vl::test

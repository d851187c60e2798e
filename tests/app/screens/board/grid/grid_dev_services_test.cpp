// The grid board against the real dev services: the tickets table pages, a cell edit comes back with
// its recalculated cost, and a ticket's tasks open on the sub-table screen.
#include "app/board/board_config.h"
#include "app/board/board_data_source.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/board/table_write_access.h"
#include "kit/async/detached.h"
#include "tests/app/screens/me/dev_services.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>

namespace vl::test {
namespace {

class GridDevServicesTest : public MeDevServicesTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

    test::DevServices services;
};

TEST_F(GridDevServicesTest, TicketsPageEditAndOpenTheirTasks) {
    WidgetConfigDto widget;
    widget.id = QStringLiteral("w-tickets");
    widget.type = QStringLiteral("gridBoard");
    widget.dataTableId = 104;
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* board = new GridBoardView(*container, widget, QStringLiteral("Help desk"));
    scroll->setWidget(board);
    show(scroll);
    ASSERT_TRUE(until([&] { return board->controller() && board->controller()->rows().size() == 30; }));
    auto* count = board->findChild<QLabel*>(QStringLiteral("board-count"));
    EXPECT_EQ(count->text(), QStringLiteral("75 rows"));
    EXPECT_EQ(board->findChild<QPushButton*>(QStringLiteral("board-load-more"))->text(),
              QStringLiteral("Load more (45)"));
    ASSERT_TRUE(until([&] { return readTableWriteAllowed(*container, 104).has_value(); }));
    EXPECT_TRUE(board->canWrite());
    saveBothThemes(*window, QStringLiteral("grid_board_dev_services"));

    // Row 2: four hours make a cost of 160 on the service's side.
    kit::startDetached("test", board->openRow(2));
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    GridCellField* hours = sheet->field(3);
    test::await(hours->startEdit());
    ASSERT_TRUE(hours->isEditing());
    test::await(hours->save(QStringLiteral("4")));
    EXPECT_FALSE(hours->isEditing());
    EXPECT_FALSE(hours->errorText().has_value());
    EXPECT_EQ(sheet->field(6)->data().value, QStringLiteral("160"));
    EXPECT_EQ(board->controller()->rowByNum(2)->cells.value(QStringLiteral("6")), QStringLiteral("160"));
    kit::ui::ModalOverlay::topmost()->finish();
    QApplication::processEvents();

    // Its tasks, three of them, under the ticket's data row id.
    const std::optional<std::int64_t> subTable = subGridTableId(board->controller()->meta()->viewerSetting);
    ASSERT_EQ(subTable, 105);
    EXPECT_FALSE(board->list()->subTableRect(QStringLiteral("row-2")).isEmpty());
    SubGridRequest request;
    request.display = SubGridDisplay::from(widget.properties, board->controller()->meta()->viewerSetting);
    request.source = container->read(boardDataSourceProvider);
    request.parentTableId = 104;
    request.subTableId = *subTable;
    request.parentRow = *board->controller()->rowByNum(2);
    auto* screen = new SubGridScreen(request);
    window->layout()->addWidget(screen);
    scroll->hide();
    screen->show();
    ASSERT_TRUE(until([&] { return screen->subRows().size() == 3; }));
    EXPECT_EQ(screen->title(), QStringLiteral("Team tasks - #10002"));
    EXPECT_EQ(screen->list()->cardModel()->entry(0).row.cells.value(QStringLiteral("1")),
              QStringLiteral("Step 1 of ticket #1002"));
}

// A row number freed by a delete is given to the next row, but its data row id never is: single rows and
// pages of rows carry it, so the new row is told from the one deleted even when both are empty.
TEST_F(GridDevServicesTest, ARowNumberGivenAgainHoldsARowWithAnotherId) {
    const std::shared_ptr<BoardDataSource> source = container->read(boardDataSourceProvider);
    const std::optional<ViewerRowDto> seeded = test::await(source->loadRow(104, 2));
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->dataRowId, 10002) << "seeded rows keep their ids";

    const auto addEmpty = [&] {
        const ViewerAddRowResponseDto added = test::await(source->addRow(104));
        EXPECT_TRUE(added.success);
        return added.field.value_or(0);
    };
    const std::int64_t first = addEmpty();
    const std::optional<ViewerRowDto> made = test::await(source->loadRow(104, first));
    ASSERT_TRUE(made && made->dataRowId);
    ViewerChangesRequest remove;
    remove.changes.append(ViewerChangeItem::forRowDelete(first));
    EXPECT_TRUE(test::await(source->saveChanges(104, remove)).success);

    const std::int64_t again = addEmpty();
    EXPECT_EQ(again, first) << "the number is given again";
    const std::optional<ViewerRowDto> other = test::await(source->loadRow(104, again));
    ASSERT_TRUE(other && other->dataRowId);
    EXPECT_NE(*other->dataRowId, *made->dataRowId);
    EXPECT_GT(*other->dataRowId, *made->dataRowId);
    const ViewerRowsDto page = test::await(source->loadRows(104, 30, 60, std::nullopt));
    ASSERT_FALSE(page.rows.isEmpty());
    EXPECT_EQ(page.rows.last().rowNum, again);
    EXPECT_EQ(page.rows.last().dataRowId, other->dataRowId);
}

} // namespace
} // namespace vl::test

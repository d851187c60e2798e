// The grid board against the real dev services: the tickets table pages, a cell edit comes back with
// its recalculated cost, and a ticket's tasks open on the sub-table screen.
#include "app/board/board_config.h"
#include "app/board/board_data_source.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/screens/board/grid/grid_card_list.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/board/table_write_access.h"
#include "app/l10n/bind_text.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/screens/me/dev_services.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>

namespace vl::test {
namespace {

// The member's data source, with the answer to an add lost on its way back: before the service stored the row
// or after, while another member adds an empty row to the same table.
class AddAnswerLost final : public BoardDataSource {
public:
    explicit AddAnswerLost(std::shared_ptr<BoardDataSource> real) : real_(std::move(real)) {}

    bool stored = false;   // the service stores ours before the answer is lost
    bool othersAdd = true; // another member adds an empty row meanwhile
    bool loseNext = true;
    int ours = 0; // adds of this member that reached the service

    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t tableId, std::optional<QString> widgetId) override {
        return real_->loadMeta(tableId, std::move(widgetId));
    }
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset,
                                        std::optional<QString> search) override {
        return real_->loadRows(tableId, limit, offset, std::move(search));
    }
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t tableId, QString column,
                                                      std::optional<QString> search) override {
        return real_->loadGroupedRows(tableId, std::move(column), std::move(search));
    }
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t tableId, QString column, QString value, std::int64_t offset,
                                             std::optional<QString> search) override {
        return real_->loadGroupRows(tableId, std::move(column), std::move(value), offset, std::move(search));
    }
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t tableId, std::int64_t parentKey,
                                               std::int64_t offset) override {
        return real_->loadSubGridRows(tableId, parentKey, offset);
    }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request) override {
        return real_->saveChanges(tableId, std::move(request));
    }
    QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t tableId, std::int64_t rowNum) override {
        return real_->loadRow(tableId, rowNum);
    }
    QCoro::Task<QList<std::int64_t>> loadRowNumbers(std::int64_t tableId) override {
        return real_->loadRowNumbers(tableId);
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId) override {
        const std::shared_ptr<BoardDataSource> real = real_;
        if (!std::exchange(loseNext, false)) {
            ++ours;
            auto adding = real->addRow(tableId);
            co_return co_await std::move(adding);
        }
        if (othersAdd) {
            auto theirs = real->addRow(tableId);
            co_await std::move(theirs);
        }
        if (stored) {
            ++ours;
            auto adding = real->addRow(tableId);
            co_await std::move(adding);
        }
        throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("lost"));
    }

private:
    std::shared_ptr<BoardDataSource> real_;
};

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

// The grid's Add row beside another member's add, its own answer lost before or after the service stored it: the
// other member's new empty row is never opened as ours (our values would go into their row), and the next
// press, from the board opened again, sends nothing while a new empty row may be ours.
TEST_F(GridDevServicesTest, AnAddBesideAnotherMembersAddNeverTakesTheirRowNorAddsTwice) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "ours stored, answer lost" : "cut before ours was stored");
        createDoubts(*container)->forget(tableRowCreateKey(104)); // the case before's doubt
        const auto source = std::make_shared<AddAnswerLost>(container->read(boardDataSourceProvider));
        source->stored = stored;
        const std::int64_t before = test::await(source->loadRowNumbers(104)).size();
        WidgetConfigDto widget;
        widget.id = QStringLiteral("w-tickets");
        widget.type = QStringLiteral("gridBoard");
        widget.dataTableId = 104;
        const auto press = [&](const QString& told) {
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            auto* board = new GridBoardView(*container, widget, QStringLiteral("Help desk"), std::nullopt, {}, source);
            scroll->setWidget(board);
            show(scroll);
            ASSERT_TRUE(until([&] { return board->controller() && !board->controller()->rows().isEmpty(); }));
            ASSERT_TRUE(until([&] { return readTableWriteAllowed(*container, 104).has_value(); }));
            test::await(board->addRow());
            EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "no row sheet opened";
            ASSERT_TRUE(snacks->isShowing());
            EXPECT_EQ(snacks->currentText(), told);
            delete scroll;
        };
        const AppLocalizations& l = currentLocalizations();
        press(l.gridMayHaveSaved());
        const std::int64_t afterFirst = test::await(source->loadRowNumbers(104)).size();
        EXPECT_EQ(afterFirst, before + (stored ? 2 : 1));
        press(l.gridAddNotToldApart());
        EXPECT_EQ(test::await(source->loadRowNumbers(104)).size(), afterFirst) << "nothing added blindly";
        EXPECT_EQ(source->ours, stored ? 1 : 0);
    }
}

} // namespace
} // namespace vl::test

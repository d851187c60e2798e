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
#include "app/auth/auth_controller.h"
#include "tests/support/dev_services_signin.h"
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
// or after, while another member adds an empty row to the same table or deletes its last row.
class AddAnswerLost final : public BoardDataSource {
public:
    explicit AddAnswerLost(std::shared_ptr<BoardDataSource> real) : real_(std::move(real)) {}

    bool stored = false;       // the service stores ours before the answer is lost
    bool othersAdd = true;     // another member adds an empty row meanwhile
    bool othersDelete = false; // another member deletes the table's last row meanwhile
    bool loseNext = true;
    bool storedLate = false; // the service holds ours and stores it only after the client's time-out and look
    int ours = 0;            // adds of this member that reached the service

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
    QCoro::Task<ViewerRowsDto> loadNewestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset) override {
        return real_->loadNewestRows(tableId, limit, offset);
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId) override {
        const std::shared_ptr<BoardDataSource> real = real_;
        if (!std::exchange(loseNext, false)) {
            ++ours;
            auto adding = real->addRow(tableId);
            co_return co_await std::move(adding);
        }
        if (othersDelete) {
            auto reading = rowsNow(tableId);
            const QList<ViewerRowDto> rows = co_await std::move(reading);
            std::int64_t last = 0;
            for (const ViewerRowDto& row : rows)
                last = std::max(last, row.rowNum);
            ViewerChangesRequest remove;
            remove.changes.append(ViewerChangeItem::forRowDelete(last));
            auto removing = real->saveChanges(tableId, remove);
            co_await std::move(removing);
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
        held_ = storedLate;
        throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("lost"));
    }
    // The held add, stored now.
    QCoro::Task<void> storeHeld(std::int64_t tableId) {
        const std::shared_ptr<BoardDataSource> real = real_;
        if (!std::exchange(held_, false))
            co_return;
        ++ours;
        auto adding = real->addRow(tableId);
        co_await std::move(adding);
    }
    // Every row the table holds now (the tickets table is far below one read).
    QCoro::Task<QList<ViewerRowDto>> rowsNow(std::int64_t tableId) {
        const std::shared_ptr<BoardDataSource> real = real_;
        auto reading = real->loadNewestRows(tableId, 1000, 0);
        const ViewerRowsDto rows = co_await std::move(reading);
        co_return rows.rows;
    }

private:
    std::shared_ptr<BoardDataSource> real_;
    bool held_ = false;
};

class GridDevServicesTest : public MeDevServicesTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
    static WidgetConfigDto ticketsWidget() {
        WidgetConfigDto widget;
        widget.id = QStringLiteral("w-tickets");
        widget.type = QStringLiteral("gridBoard");
        widget.dataTableId = 104;
        return widget;
    }
    // The tickets board opened afresh in a scroll area of its own, once its rows and write access are read.
    void openTickets(QScrollArea*& scroll, GridBoardView*& board, std::shared_ptr<BoardDataSource> source) {
        delete scroll;
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        board = new GridBoardView(*container, ticketsWidget(), QStringLiteral("Help desk"), std::nullopt, {},
                                  std::move(source));
        scroll->setWidget(board);
        show(scroll);
        GridBoardView* const opened = board;
        ASSERT_TRUE(until([&] { return opened->controller() && !opened->controller()->rows().isEmpty(); }));
        ASSERT_TRUE(until([&] { return readTableWriteAllowed(*container, 104).has_value(); }));
    }
    // The question asked before another add, when one is open.
    static kit::ui::ModalOverlay* openQuestion() {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay && overlay->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")) ? overlay : nullptr;
    }
    static void answerQuestion(bool addAnother) {
        QPushButton* button = openQuestion()->findChild<QPushButton*>(
            addAnother ? QStringLiteral("dialogConfirmButton") : QStringLiteral("dialogCancelButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }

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

// The grid's Add row beside other members' adds and deletes, its own answer lost before or after the service
// stored it: another member's new empty row is never opened as ours (our values would go into their row), and
// a row stored under a number a delete freed is never said to have failed. The member is told once that the
// row may have been added, the rows it may be are marked, and the next press, from the board opened again,
// asks before it adds one row.
TEST_F(GridDevServicesTest, AnAddBesideOtherMembersAddsAndDeletesIsMarkedNeverTakenAndAddedOnceAsked) {
    struct Case {
        const char* name;
        bool stored;
        bool othersAdd;
        bool othersDelete;
        int mayBe; // rows marked
    };
    const Case cases[] = {
        {"cut before ours was stored, theirs added", false, true, false, 1},
        {"ours stored, answer lost, theirs added", true, true, false, 2},
        {"ours stored under the number their delete freed", true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = std::make_shared<AddAnswerLost>(container->read(boardDataSourceProvider));
        source->stored = c.stored;
        source->othersAdd = c.othersAdd;
        source->othersDelete = c.othersDelete;
        const std::int64_t before = test::await(source->rowsNow(104)).size();
        auto* scroll = new QScrollArea;
        GridBoardView* board = nullptr;
        const auto open = [&] { openTickets(scroll, board, source); };
        open();
        test::await(board->addRow());
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "no row sheet opened";
        ASSERT_TRUE(snacks->isShowing());
        EXPECT_EQ(snacks->currentText(), currentLocalizations().gridAddMayBeMarked()) << "never said to have failed";
        EXPECT_EQ(board->mayBeAdded().size(), c.mayBe);
        const std::int64_t afterFirst = test::await(source->rowsNow(104)).size();
        EXPECT_EQ(afterFirst, before + (c.stored ? 1 : 0) + (c.othersAdd ? 1 : 0) - (c.othersDelete ? 1 : 0));

        open();
        kit::startDetached("test", board->addRow());
        ASSERT_TRUE(until([] { return openQuestion() != nullptr; })) << "asked before another add";
        EXPECT_EQ(test::await(source->rowsNow(104)).size(), afterFirst) << "nothing added blindly";
        answerQuestion(true);
        ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() && !openQuestion(); }));
        EXPECT_EQ(test::await(source->rowsNow(104)).size(), afterFirst + 1);
        EXPECT_EQ(source->ours, c.stored ? 2 : 1);
        kit::ui::ModalOverlay::topmost()->finish();
        QApplication::processEvents();
        EXPECT_TRUE(board->mayBeAdded().isEmpty());
        delete scroll;
    }
}

// An add the service stores only after the client stopped waiting for its answer, and after the look that
// followed: never said to have failed, nothing marked, and the next press, from the board opened again, asks
// before it adds; declined, nothing is added.
TEST_F(GridDevServicesTest, AnAddStoredAfterTheTimeOutStaysInDoubtAndTheNextPressAsks) {
    const auto source = std::make_shared<AddAnswerLost>(container->read(boardDataSourceProvider));
    source->othersAdd = false;
    source->storedLate = true;
    const std::int64_t before = test::await(source->rowsNow(104)).size();
    auto* scroll = new QScrollArea;
    GridBoardView* board = nullptr;
    const auto open = [&] { openTickets(scroll, board, source); };
    open();
    test::await(board->addRow());
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "no row sheet opened";
    ASSERT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), currentLocalizations().gridAddInDoubt()) << "never said to have failed";
    EXPECT_TRUE(board->mayBeAdded().isEmpty());
    test::await(source->storeHeld(104));
    EXPECT_EQ(test::await(source->rowsNow(104)).size(), before + 1);

    open();
    EXPECT_TRUE(board->mayBeAdded().isEmpty()) << "a row made after the look is never marked";
    kit::startDetached("test", board->addRow());
    ASSERT_TRUE(until([] { return openQuestion() != nullptr; })) << "asked before another add";
    answerQuestion(false);
    ASSERT_TRUE(until([&] { return !board->isAdding(); }));
    EXPECT_EQ(test::await(source->rowsNow(104)).size(), before + 1) << "nothing added";
    EXPECT_EQ(source->ours, 1);
    delete scroll;
}

// Doubts are the member's, not the sign-in's: an add in doubt, then Log Out and another member's sign-in, who
// sees no mark, is asked nothing and holds none of the first member's doubts; then the first member again,
// whose next press still asks first.
TEST_F(GridDevServicesTest, AnAddInDoubtOutlivesASignOutForItsMemberOnly) {
    const auto source = std::make_shared<AddAnswerLost>(container->read(boardDataSourceProvider));
    source->stored = true;
    source->othersAdd = false;
    auto* scroll = new QScrollArea;
    GridBoardView* board = nullptr;
    const auto open = [&] { openTickets(scroll, board, source); };
    const auto signInAs = [&](const char* email) {
        delete scroll;
        scroll = nullptr;
        test::await(container->notifier(authControllerProvider).logout());
        container->resetScope(kit::ProviderScope::Session);
        ASSERT_TRUE(signInToDevServices(*container, QString::fromLatin1(email)));
    };
    open();
    test::await(board->addRow());
    ASSERT_EQ(snacks->currentText(), currentLocalizations().gridAddMayBeMarked());
    const QSet<std::int64_t> mayBe = board->mayBeAdded();
    ASSERT_EQ(mayBe.size(), 1);
    const std::int64_t rows = test::await(source->rowsNow(104)).size();
    // Every kind of create keeps its doubt in the same place: an announcement in doubt goes the same way.
    const QString announcement = announcementCreateKey(QStringLiteral("c1"), QStringLiteral("Lunch at noon"));
    createDoubts(*container)->hold(announcement, std::optional<QString>());

    signInAs("owner@velmora.test");
    EXPECT_FALSE(createDoubts(*container)->contains(announcement)) << "never used for another member";
    open();
    EXPECT_TRUE(board->mayBeAdded().isEmpty()) << "another member's doubts are never shown";
    kit::startDetached("test", board->addRow());
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    EXPECT_EQ(openQuestion(), nullptr) << "nor asked about";
    kit::ui::ModalOverlay::topmost()->finish();
    QApplication::processEvents();
    EXPECT_EQ(test::await(source->rowsNow(104)).size(), rows + 1);

    signInAs("member@velmora.test");
    EXPECT_TRUE(createDoubts(*container)->contains(announcement));
    open();
    EXPECT_TRUE(board->mayBeAdded().contains(*mayBe.begin())) << "the member's own doubt, marked again";
    kit::startDetached("test", board->addRow());
    ASSERT_TRUE(until([] { return openQuestion() != nullptr; })) << "asked before another add";
    answerQuestion(false);
    EXPECT_EQ(test::await(source->rowsNow(104)).size(), rows + 1) << "nothing added";
    delete scroll;
}

} // namespace
} // namespace vl::test

/*
 * Answers the board tests' service calls from memory: one shared row table backs both the grid
 * source and the kanban, calendar and timeline queries, so rows a test puts in that table are what
 * the next query returns. Setup builds the board queries over the grid source and gives them the
 * test clock; services() then bundles them with the file lists, a settable date and an image
 * factory for the board under test. Queries log their arguments before they wait or fail, so a
 * request can be checked while its answer is still pending. The bundled callbacks read the
 * fixture's members when they are called, not when the bundle is made.
 */
#pragma once
// What the board tests share: the grid tests' table in memory, the kanban, calendar and timeline answers
// computed from that table as the service would, files per post, and a board shown in a page's list.

#include "app/api/board_views_api.h"
#include "app/api/file_api.h"
#include "app/screens/board/boards/board_functions.h"
#include "tests/app/screens/board/grid/grid_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace vl::test {

class FakeBoardViews final : public BoardViewsApi {
public:
    explicit FakeBoardViews(std::shared_ptr<FakeGridSource> source) : source_(std::move(source)) {}

    QStringList calls;
    // Looked at after the wait, so setting it while an answer is pending fails that answer too. It
    // stays set after a throw: queries go on failing until the test clears it.
    std::exception_ptr fail;
    std::int64_t laneColumn = 2;
    // Returned as they stand; lanes are not worked out from the rows.
    QList<KanbanLaneDto> serverLanes;
    std::optional<QStringList> lastLaneKeys;
    // Has an effect only when clock is set too. The answer then comes once the test has advanced
    // the clock this far.
    qint64 delay = 0;
    kit::VirtualClock* clock = nullptr;

    QCoro::Task<KanbanDataDto> kanban(std::int64_t tableId, std::int64_t field,
                                      std::optional<QStringList> keys) override {
        calls.append(QStringLiteral("kanban %1 %2 %3")
                         .arg(tableId)
                         .arg(field)
                         .arg(keys ? QStringLiteral("[") + keys->join(u',') + u']' : QStringLiteral("none")));
        lastLaneKeys = keys;
        co_await wait();
        if (fail)
            std::rethrow_exception(fail);
        KanbanDataDto data;
        data.lanes = serverLanes;
        for (const ViewerRowDto& row : source_->table) {
            // The service sends cards without the lane column's own cell.
            ViewerRowDto card = row;
            ViewerCells cells = row.cells;
            cells.remove(QString::number(field));
            card = card.withCells(cells);
            data.cards.append(card);
            // The lane is read from the original row, because the card has just lost that cell;
            // the row number ties the two together again.
            data.laneByRowNum.insert(row.rowNum, row.cells.value(QString::number(field)));
        }
        co_return data;
    }
    QCoro::Task<ViewerRowsDto> calendar(std::int64_t tableId, std::int64_t dateColumn, QString gridStart,
                                        QString gridEnd, int month, int year) override {
        calls.append(QStringLiteral("calendar %1 %2 %3-%4 %5 %6")
                         .arg(tableId)
                         .arg(dateColumn)
                         .arg(year)
                         .arg(month)
                         .arg(gridStart, gridEnd));
        co_await wait();
        if (fail)
            std::rethrow_exception(fail);
        const QDate from = QDate::fromString(gridStart, Qt::ISODate);
        const QDate to = QDate::fromString(gridEnd, Qt::ISODate);
        ViewerRowsDto out;
        for (const ViewerRowDto& row : source_->table) {
            // Keeps a row when its period and the grid share at least one day, both ends included.
            // With a grid of 2026-04-26 to 2026-06-06, "2026-04-28 ~ 2026-05-03" is kept although
            // it starts before May. Cells without a period are left out.
            const auto period = boards::periodOf(row.cells.value(QString::number(dateColumn)));
            if (period && period->end >= from && period->start <= to)
                out.rows.append(row);
        }
        out.totalRows = out.rows.size();
        co_return out;
    }
    QCoro::Task<ViewerRowsDto> timeline(std::int64_t tableId, std::int64_t column, QString startDate, QString endDate,
                                        std::int64_t offset) override {
        calls.append(
            QStringLiteral("timeline %1 %2 %3 %4 %5").arg(tableId).arg(column).arg(startDate, endDate).arg(offset));
        co_await wait();
        if (fail)
            std::rethrow_exception(fail);
        ViewerRowsDto out;
        // The dates are only logged, not used to filter. With 45 rows and pages of 30, offset 30
        // gives the last 15, and the total stays 45 whatever the page.
        out.rows = source_->table.mid(offset, kTimelinePageSize);
        out.totalRows = source_->table.size();
        co_return out;
    }

private:
    QCoro::Task<void> wait() {
        if (delay > 0 && clock)
            co_await clock->delay(delay);
    }
    std::shared_ptr<FakeGridSource> source_;
};

class FakeFiles final : public FileApi {
public:
    QMap<QString, QList<FileItemDto>> byIdentifier;
    QStringList calls;
    QCoro::Task<QList<FileItemDto>> listFiles(QString category, QString identifier) override {
        calls.append(category + u' ' + identifier);
        // The category does not take part in the lookup; an unknown identifier gives an empty
        // list.
        co_return byIdentifier.value(identifier);
    }
};

inline FileItemDto storedFile(std::int64_t id, const char* name) {
    FileItemDto f;
    f.id = id;
    f.name = QString::fromUtf8(name);
    f.uri = QStringLiteral("/files/") + f.name;
    return f;
}

class BoardsTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        views = std::make_shared<FakeBoardViews>(source);
        views->clock = &clock;
        files = std::make_shared<FakeFiles>();
    }

    boards::BoardServices services() {
        boards::BoardServices s;
        s.dataSource = source;
        s.views = views;
        s.files = files;
        // Asked anew on each call, so a test can change today between two requests and see the
        // board's date range move.
        s.today = [this] { return today; };
        // Logs each request, repeats included, and returns a box without a parent, so the caller
        // has to take ownership.
        s.image = [this](const QString& uri) -> QWidget* {
            images.append(uri);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("image ") + uri);
            box->setAttribute(Qt::WA_StyledBackground);
            box->setStyleSheet(QStringLiteral("background: #6b8fd6;"));
            return box;
        };
        return s;
    }

    // The page's scrolling list that holds a board.
    static QScrollBar* pageScrollOf(QWidget* board) {
        // The search starts at the board itself and the nearest scroll area wins; without one the
        // result is null.
        for (QWidget* w = board; w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w))
                return scroll->verticalScrollBar();
        return nullptr;
    }

    QString snackText() const {
        auto* label = window->findChild<QLabel*>(QStringLiteral("snackBarText"));
        // A hidden label counts as no message, so text left over from an earlier snack is not
        // reported.
        return label && label->isVisible() ? label->text() : QString();
    }

    QDate today{2026, 5, 14};
    std::shared_ptr<FakeBoardViews> views;
    std::shared_ptr<FakeFiles> files;
    QStringList images;
};

} // namespace vl::test

/*
 * Builds sample tickets and error values, serves them through a scripted data source and wraps
 * both in a gtest fixture. A row read notes its call, waits on the virtual clock, throws the error
 * set for it, if any, and only then works out its answer, so it sees the rows as they stand at
 * that moment. Writes change the same list the reads use. SetUp binds a fresh source to the
 * fixture's clock; it holds no rows until fill() or the test adds some. Once a delay is set, an
 * answer comes only after the test advances the clock: settle() runs Qt's events but no virtual
 * time.
 */
#pragma once
// What the grid tests share: a table held in memory that answers like the service (paging, search,
// groups, sub-rows, writes with the recalculated formula cells, scripted refusals), answers that can be
// held back in virtual time, both themes with the icon font, and PNGs of what a widget looks like.

#include "app/api/error_messages.h"
#include "app/api/table_write_access_api.h"
#include "app/board/board_data_source.h"
#include "app/l10n/localization_scope.h"
#include "tests/support/app_look.h"
#include "kit/async/clock.h"
#include "kit/http/http_error.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"
#include "kit/async/detached.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "tests/app/board/widget_config.h"
#include "tests/support/await.h"
#include "tests/support/page_list.h"

#include <boost/json/parse.hpp>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vl::test {

// Both JSON texts are optional; a null pointer leaves that field as the DTO has it. A given text
// must hold a JSON object, or as_object() throws.
inline ViewerColumnDto gridColumn(std::int64_t id, const char* name, const char* blockType,
                                  const char* settingJson = nullptr, const char* automationJson = nullptr) {
    ViewerColumnDto c;
    c.columnId = id;
    c.columnName = QString::fromUtf8(name);
    c.blockType = QString::fromLatin1(blockType);
    if (settingJson)
        c.setting = boost::json::parse(settingJson).as_object();
    if (automationJson)
        c.automation = boost::json::parse(automationJson).as_object();
    return c;
}

// Column ids become decimal string keys, the form in which the source and the tests look cells up.
inline ViewerCells gridCells(std::initializer_list<std::pair<int, const char*>> list) {
    ViewerCells out;
    for (const auto& [key, value] : list)
        out.insert(QString::number(key), QString::fromUtf8(value));
    return out;
}

// The table of tickets every grid test starts from: eight columns of eight kinds.
inline ViewerMetaDto ticketMeta() {
    ViewerMetaDto meta;
    meta.group.groupName = QStringLiteral("Support tickets");
    // The ids are relied on elsewhere: ticketRow() fills cells by them, FakeGridSource groups by
    // column 2 at first, and saveChanges() recomputes 6 from 3.
    meta.columns = {
        gridColumn(1, "Subject", "text_block"),
        gridColumn(2, "Status", "single_selection_block", R"({"options":["Open","Waiting","Closed"]})"),
        gridColumn(3, "Hours", "number_block"),
        gridColumn(4, "Opened", "date_block"),
        gridColumn(5, "Done", "checkbox_block"),
        gridColumn(6, "Cost", "number_block", nullptr, R"({"mode":"formula","expression":"{3} * 40"})"),
        gridColumn(7, "Contact", "email_block"),
        gridColumn(8, "Urgent", "switch_block"),
    };
    return meta;
}

// Every value follows from `n`, so a test can work out what a row holds. Row 2: "Closed" (2 % 3 =
// 2), 3 hours, cost 120, "unchecked" and "0". Row 6: "Open", 7 hours, cost 280.
inline ViewerRowDto ticketRow(std::int64_t n) {
    static const char* statuses[] = {"Open", "Waiting", "Closed"};
    ViewerRowDto row;
    row.rowNum = n;
    // Kept apart from the row number, so code that mixes the two up finds no row. Up to n = 10000
    // it stays below the ids that addRow() hands out from 20001.
    row.dataRowId = 10000 + n;
    // Runs from 1 to 8 and starts over: row 7 has 8 hours, row 8 has 1.
    const int hours = int(n % 8) + 1;
    row.cells = gridCells({{1, ""},
                           {2, statuses[n % 3]},
                           {4, "2026-03-12"},
                           {5, n % 2 ? "checked" : "unchecked"},
                           {7, "help@velmora.test"},
                           {8, n % 2 ? "1" : "0"}});
    // The computed texts go in afterwards because gridCells() takes C strings; this one replaces
    // the empty cell 1 set above.
    row.cells.insert(QStringLiteral("1"), QStringLiteral("#%1 Login fails").arg(1000 + n));
    row.cells.insert(QStringLiteral("3"), QString::number(hours));
    // Must agree with the factor 40 in the column's expression and in saveChanges(), or a save
    // would change the cost by more than the edit explains.
    row.cells.insert(QStringLiteral("6"), QString::number(hours * 40));
    return row;
}

// The client's receive time-out: the request went out, no answer came back in time.
inline std::exception_ptr receiveTimedOut() {
    // Carries no response at all, which sets it apart from the two errors below, where the service
    // did answer with a status.
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("timed out")));
}

// The service answering 503 while it is down.
inline std::exception_ptr serviceUnavailable() {
    kit::http::Response response;
    response.statusCode = 503;
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("unavailable")));
}

// The service's refusal to let the member read a table.
inline std::exception_ptr readDenied() {
    kit::http::Response response;
    response.statusCode = 403;
    // The refusal is named by the code in the body, in addition to the 403 status.
    response.data = boost::json::parse(R"({"error":"TABLE_READ_DENIED"})");
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("denied")));
}

// Plays the service for the code under test. Tests script it through the public fields, which are
// read while a call runs: a change made during a delay still affects the answer under way.
class FakeGridSource final : public BoardDataSource {
public:
    // Keeps a reference to the clock, so the clock must outlive the source and any call still
    // waiting on it.
    explicit FakeGridSource(kit::VirtualClock& clock) : clock_(clock) {}

    ViewerMetaDto meta = ticketMeta();
    QMap<std::int64_t, ViewerMetaDto> otherMetas; // sub-tables
    QList<ViewerRowDto> table;
    QMap<std::int64_t, QList<ViewerRowDto>> subRows; // by parent key
    // The column that groups are built from; the one the caller passes to the group reads is
    // ignored, so a test that groups by another column sets it here.
    QString groupColumn = QStringLiteral("2");
    qint64 delay = 0; // virtual ms every answer but the meta data's waits
    // Thrown by every row read after its wait, and again on each further read until set back to
    // null.
    std::exception_ptr failRows;
    std::exception_ptr failMeta;
    // One entry is used up per write, first in first out, whether the write is an added row or a
    // set of changes. A refused write leaves the table as it was.
    std::deque<std::pair<QString, QString>> refusals; // the next writes' (code, message)
    // Concerns saveChanges() only: thrown before anything is stored or a refusal is taken, and
    // kept until cleared.
    std::exception_ptr failWrite;
    // Writes done, then answered only by the client's receive time-out after this many virtual ms.
    qint64 lateWriteMs = 0;
    // With lateWriteMs: the answer is lost before the row is added; `meanwhile` runs while the add is on its way
    // (another member's add).
    bool lostUnmade = false;
    // Runs once, at the next add that is not refused, before that add picks its row number.
    std::function<void()> meanwhile;
    // Reads (rows, groups, one row) wait this much longer; 0: as `delay`.
    qint64 readDelay = 0;
    // Noted when a call starts, before any wait or error, so failed and pending calls are listed
    // too.
    QStringList calls;
    // Holds refused and failed requests as well: its size counts what was sent, not what was
    // stored.
    QList<ViewerChangesRequest> writes;
    std::int64_t nextDataRowId = 20001; // the service's ids of rows added, never given twice
    QList<std::int64_t> subGridKeys;

    // Without a search every row matches. With one, a row matches if any cell contains the text in
    // either case, so a freshly added row, which has no cells, is then left out.
    QList<ViewerRowDto> matching(const std::optional<QString>& search) const {
        QList<ViewerRowDto> out;
        for (const auto& r : table) {
            // Starting from true when there is no search also keeps the loop below from reading
            // the empty optional, since || stops at the first true.
            bool hit = !search;
            for (const auto& cell : r.cells)
                hit = hit || cell.contains(*search, Qt::CaseInsensitive);
            if (hit)
                out.append(r);
        }
        return out;
    }

    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t tableId, std::optional<QString>) override {
        calls.append(QStringLiteral("meta %1").arg(tableId));
        if (failMeta)
            std::rethrow_exception(failMeta);
        // A table id without an entry of its own gets the main table's meta data.
        co_return otherMetas.value(tableId, meta);
    }
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t, std::int64_t limit, std::int64_t offset,
                                        std::optional<QString> search) override {
        // Without a search the entry still ends in the separating space: "rows 0 ".
        calls.append(QStringLiteral("rows %1 %2").arg(offset).arg(search.value_or(QString())));
        co_await waitToRead();
        if (failRows)
            std::rethrow_exception(failRows);
        const auto all = matching(search);
        // The total counts all matches, not just this page; an offset past the end gives an empty
        // page with the same total.
        co_return ViewerRowsDto{all.mid(offset, limit), all.size()};
    }
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t, QString, std::optional<QString> search) override {
        calls.append(QStringLiteral("grouped"));
        co_await waitToRead();
        if (failRows)
            std::rethrow_exception(failRows);
        ViewerGroupedRowsDto grouped;
        for (const auto& r : matching(search)) {
            const QString value = r.cells.value(groupColumn);
            // Groups come in the order their values first turn up in the table: for rows from
            // fill() that is Waiting, Closed, Open.
            auto it = std::find_if(grouped.groups.begin(), grouped.groups.end(),
                                   [&](const auto& g) { return g.groupValue == value; });
            if (it == grouped.groups.end()) {
                grouped.groups.append({value, value.isEmpty() ? QStringLiteral("none") : value, 0, {}});
                // Looked up anew because append() may move the list and leave the old iterator
                // dangling.
                it = grouped.groups.end() - 1;
            }
            // Only the first 30 rows travel with a group, while rowCount goes on counting. Of 100
            // filled rows 34 are Waiting: 30 come here, the other 4 from loadGroupRows() at offset
            // 30.
            if (it->rows.size() < 30)
                it->rows.append(r);
            ++it->rowCount;
            ++grouped.totalRows;
        }
        co_return grouped;
    }
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t, QString, QString value, std::int64_t offset,
                                             std::optional<QString> search) override {
        calls.append(QStringLiteral("group %1 %2").arg(value).arg(offset));
        // Held back by `delay` alone; readDelay does not apply to further group pages or sub-rows.
        co_await wait();
        if (failRows)
            std::rethrow_exception(failRows);
        QList<ViewerRowDto> members;
        for (const auto& r : matching(search))
            if (r.cells.value(groupColumn) == value)
                members.append(r);
        // The page size equals the cap in loadGroupedRows(), so offset 30 goes on exactly where
        // the first answer stopped.
        co_return ViewerRowsDto{members.mid(offset, 30), members.size()};
    }
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t tableId, std::int64_t parentKey,
                                               std::int64_t offset) override {
        calls.append(QStringLiteral("subgrid %1 %2 %3").arg(tableId).arg(parentKey).arg(offset));
        subGridKeys.append(parentKey);
        co_await wait();
        if (failRows)
            std::rethrow_exception(failRows);
        // A parent without an entry has no sub-rows: an empty page and a total of 0.
        const QList<ViewerRowDto> all = subRows.value(parentKey);
        co_return ViewerRowsDto{all.mid(offset, 30), all.size()};
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t) override {
        calls.append(QStringLiteral("add"));
        co_await wait();
        ViewerAddRowResponseDto answer;
        // Comes before `meanwhile` and the numbering, so a refused add uses up neither the
        // callback nor an id.
        if (!refusals.empty()) {
            auto [code, message] = refusals.front();
            refusals.pop_front();
            answer.errorCode = code;
            answer.error = message;
            co_return answer;
        }
        // The exchange empties the field before the call, so the callback runs once even if it
        // leads to another add. With rows 1 to 6, a callback that appends row 7 makes this add row
        // 8.
        if (meanwhile)
            std::exchange(meanwhile, {})();
        // One above the highest number in use, or 1 in an empty table. A number freed by deleting
        // the last row is therefore given out again; only dataRowId tells the two rows apart.
        std::int64_t next = 1;
        for (const auto& r : table)
            next = std::max(next, r.rowNum + 1);
        ViewerRowDto added;
        added.rowNum = next;
        added.dataRowId = nextDataRowId++;
        // In the lost case the row is not stored, yet its id is spent, and the caller gets the
        // same time-out as when it was stored.
        if (!(lateWriteMs > 0 && lostUnmade))
            table.append(added);
        if (lateWriteMs > 0) {
            co_await clock_.delay(lateWriteMs);
            std::rethrow_exception(receiveTimedOut());
        }
        answer.success = true;
        answer.field = next;
        co_return answer;
    }
    QCoro::Task<ViewerRowsDto> loadNewestRows(std::int64_t, std::int64_t limit, std::int64_t offset) override {
        calls.append(QStringLiteral("newest %1").arg(offset));
        // Only readDelay holds this read back; `delay` has no effect on it.
        if (readDelay > 0)
            co_await clock_.delay(readDelay);
        if (failRows)
            std::rethrow_exception(failRows);
        QList<ViewerRowDto> newest = table;
        // Highest dataRowId first. Rows without one count as 0 and go last, in table order,
        // because the sort is stable.
        std::stable_sort(newest.begin(), newest.end(), [](const ViewerRowDto& a, const ViewerRowDto& b) {
            return a.dataRowId.value_or(0) > b.dataRowId.value_or(0);
        });
        co_return ViewerRowsDto{newest.mid(offset, limit), newest.size()};
    }
    QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t, std::int64_t rowNum) override {
        calls.append(QStringLiteral("row %1").arg(rowNum));
        co_await waitToRead();
        if (failRows)
            std::rethrow_exception(failRows);
        for (const auto& r : table)
            if (r.rowNum == rowNum)
                co_return r;
        // A missing row is an empty answer, not an error, so a caller can tell "gone" from "could
        // not be read".
        co_return std::nullopt;
    }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t tableId, ViewerChangesRequest request) override {
        calls.append(QStringLiteral("changes"));
        writes.append(request);
        co_await wait();
        if (failWrite)
            std::rethrow_exception(failWrite);
        ViewerChangesResponseDto answer;
        // One refusal turns down the whole request; none of its changes is applied.
        if (!refusals.empty()) {
            auto [code, message] = refusals.front();
            refusals.pop_front();
            answer.errorCode = code;
            answer.error = message;
            co_return answer;
        }
        for (const auto& item : request.changes) {
            // A delete names its row by a plain number, a cell change by an object with rowNum and
            // columnId. A delete that finds no row still ends in success.
            if (item.changeType == QStringLiteral("delete")) {
                table.removeIf([&](const ViewerRowDto& r) { return r.rowNum == item.targetField.as_int64(); });
                continue;
            }
            const auto& target = item.targetField.as_object();
            const std::int64_t rowNum = target.at("rowNum").as_int64();
            const std::int64_t columnId = target.at("columnId").as_int64();
            const QString value = QString::fromUtf8(item.changeInfo.at("cellValue").as_string().c_str());
            // A row number that is not in the table changes nothing, and the request still
            // succeeds.
            for (auto& r : table) {
                if (r.rowNum != rowNum)
                    continue;
                ViewerCells cells = r.cells;
                cells.insert(QString::number(columnId), value);
                // Hours "7" give the cost "280"; a text that is no number, such as "seven", gives
                // an empty cost. The new cost is both stored and reported, so the caller can show
                // it without another read.
                if (columnId == 3) {
                    // The formula column reads the hours.
                    bool ok = false;
                    const double hours = value.toDouble(&ok);
                    const QString cost = ok ? QString::number(hours * 40) : QString();
                    cells.insert(QStringLiteral("6"), cost);
                    answer.recalculatedCells.append({tableId, 6, rowNum, cost});
                }
                r = r.withCells(cells);
            }
        }
        // Placed after the changes on purpose: they are in the table already when the time-out is
        // thrown, and the recalculated cells are lost with the answer.
        if (lateWriteMs > 0) {
            co_await clock_.delay(lateWriteMs);
            std::rethrow_exception(receiveTimedOut());
        }
        answer.success = true;
        co_return answer;
    }

private:
    // With no delay the clock is not touched, so a test can await the call without advancing time.
    QCoro::Task<void> wait() {
        if (delay > 0)
            co_await clock_.delay(delay);
    }
    // The two waits add up: a delay of 5 and a readDelay of 30 hold the answer for 35 virtual ms.
    QCoro::Task<void> waitToRead() {
        co_await wait();
        if (readDelay > 0)
            co_await clock_.delay(readDelay);
    }
    kit::VirtualClock& clock_;
};

// Whether the member may write, as the service would answer.
class FakeWriteAccess final : public TableWriteAccessApi {
public:
    // Read on each fetch and given for all ids alike, so a test can change it between two fetches.
    bool allowed = true;
    QCoro::Task<QMap<std::int64_t, bool>> fetch(QList<std::int64_t> ids) override {
        QMap<std::int64_t, bool> out;
        for (std::int64_t id : ids)
            out.insert(id, allowed);
        co_return out;
    }
};

// Base of the grid tests. A derived fixture calls SetUp() here before it uses the source or the
// window.
class GridTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadAppLook(); }

    void SetUp() override {
        scope_ = std::make_unique<LocalizationScope>();
        scope_->setLocale(QStringLiteral("en"));
        setDark(false);
        access = std::make_shared<FakeWriteAccess>();
        // Registered for the whole process, not for this fixture, which is why TearDown() takes it
        // out again.
        setTableWriteAccessApi(access);
        container = std::make_unique<kit::ProviderContainer>();
        source = std::make_shared<FakeGridSource>(clock);
        window = std::make_unique<QWidget>();
        window->resize(430, 880);
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        // A child of the window and deleted with it; the pointer must not be used after
        // TearDown().
        snacks = new kit::ui::SnackBarHost(window.get());
    }

    void TearDown() override {
        // Open overlays are finished first, while the window and the container still exist, so
        // code waiting on them can run to its end.
        while (kit::ui::ModalOverlay* open = kit::ui::ModalOverlay::topmost())
            open->finish();
        // The window goes before the container, and pending deleteLater() calls are carried out in
        // between, so no widget outlives the container.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        setTableWriteAccessApi(nullptr);
    }

    // Numbers start at 1 on each call, so a second call would add rows with the same numbers
    // again.
    void fill(int count) {
        for (int i = 1; i <= count; ++i)
            source->table.append(ticketRow(i));
    }

    // The window is activated as well as shown, since keyboard focus, which some tests check,
    // needs an active window.
    void showWindow() {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    // One pass may post further events or deletions, hence several. Deferred deletions are sent
    // explicitly because processEvents() does not deliver those posted at the current loop level.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A page widget of `type` over `table`, its properties given as JSON.
    static WidgetConfigDto widgetOf(const char* type, const char* propsJson, std::optional<std::int64_t> table = 104) {
        return widgetConfig("w1", type, propsJson, table);
    }

    // Places the view in a page's scrolling list and shows the window.
    template <class View>
    View* place(View* view) {
        window->layout()->addWidget(inPageList(view, window.get()));
        showWindow();
        settle();
        return view;
    }

    static void setDark(bool dark) { setDarkLook(dark); }
    // Settles first so that pending layout and repaint work is in the picture.
    static void savePng(QWidget& widget, const QString& name) {
        settle();
        saveShot(widget, name);
    }
    static void saveBothThemes(QWidget& widget, const QString& name) {
        saveBothLooks(widget, name, [] { settle(); });
    }

    const AppLocalizations& l() const { return scope_->localizations(); }

    std::unique_ptr<LocalizationScope> scope_;
    // Declared before `source`, which refers to it: members are destroyed in reverse order, so the
    // clock goes later.
    kit::VirtualClock clock;
    std::shared_ptr<FakeWriteAccess> access;
    std::unique_ptr<kit::ProviderContainer> container;
    std::shared_ptr<FakeGridSource> source;
    std::unique_ptr<QWidget> window;
    kit::ui::SnackBarHost* snacks = nullptr;
};

} // namespace vl::test

#pragma once

#include "app/api/reread.h"
#include "app/board/board_data_source.h"
#include "kit/async/callback_list.h"
#include "kit/async/subscription.h"

#include <boost/json/object.hpp>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vl {

// One group of a grouped board. Unlike the rows, a group changes in place.
struct BoardRowGroup {
    QString value; // "" for the rows without a value
    QString label;
    std::int64_t rowCount = 0;   // as the service counts them
    QList<std::int64_t> rowNums; // loaded so far, no repeats
    // Rows of this group the service sent, the offset of its next page: rows added here are not in the
    // service's list until it sends them.
    std::int64_t received = 0;
    bool expanded = false;
    bool loading = false;
    std::exception_ptr error;
};

// The rows of one table as one board shows them: meta data, rows paged by 30 or grouped by a column,
// the search, and the writes on rows and cells. Overlapping loads are ordered by a generation: only the
// newest load changes anything. Always owned by a shared pointer (create()): a running operation keeps
// it alive, and after dispose() its answers still land but nobody is told.
class BoardRowsController : public std::enable_shared_from_this<BoardRowsController> {
public:
    static constexpr int kPageSize = 30;

    static std::shared_ptr<BoardRowsController> create(std::shared_ptr<BoardDataSource> source, std::int64_t tableId,
                                                       std::optional<QString> widgetId,
                                                       boost::json::object widgetProps = {});
    BoardRowsController(const BoardRowsController&) = delete;
    BoardRowsController& operator=(const BoardRowsController&) = delete;

    const std::shared_ptr<BoardDataSource>& source() const { return source_; }
    std::int64_t tableId() const { return tableId_; }
    const std::optional<QString>& widgetId() const { return widgetId_; }
    const boost::json::object& widgetProps() const { return widgetProps_; }
    // None: ungrouped.
    const std::optional<QString>& groupingColumn() const { return groupingColumn_; }
    const QList<std::shared_ptr<BoardRowGroup>>& groups() const { return groups_; }
    int pageSize() const { return kPageSize; }
    const std::optional<ViewerMetaDto>& meta() const { return meta_; }
    const QList<ViewerRowDto>& rows() const { return rows_; }
    std::int64_t totalRows() const { return totalRows_; }
    bool loading() const { return loading_; }
    bool loadingMore() const { return loadingMore_; }
    const std::exception_ptr& error() const { return error_; }
    const QString& search() const { return search_; }
    std::uint64_t generation() const { return generation_; }
    bool disposed() const { return disposed_; }
    bool hasMore() const { return !groupingColumn_ && rows_.size() < totalRows_; }

    // For an owner that primes a new controller with what it already holds; notifies nobody.
    void setMeta(ViewerMetaDto meta) { meta_ = std::move(meta); }
    void setRows(QList<ViewerRowDto> rows);
    void setTotalRows(std::int64_t total) { totalRows_ = total; }

    // (Re)loads the meta data once, then the first page or the groups. Never throws.
    QCoro::Task<void> load();
    // The next page (ungrouped). Throws the load's error.
    QCoro::Task<void> loadMore();
    // The next 30 rows of a group. Never throws.
    QCoro::Task<void> loadGroupMore(QString value);
    // Opening an empty group starts its first page.
    void toggleGroup(const QString& value);
    QCoro::Task<void> setSearch(QString text);
    // An empty row; its number. Throws ViewerSaveRejected when refused. Unanswered, the rows are read again
    // and the failure is thrown: a new empty row may be any member's, so none is taken for the one added
    // (the caller keeps the add in doubt).
    QCoro::Task<std::int64_t> addRow();
    // Shown at once; rolled back and thrown on refusal or failure. Unanswered in time, the cell is marked
    // unconfirmed at once and its row read again; when that fails too, the new value stays, still marked,
    // and WriteOutcomeUnknown is thrown. The row is then read again by itself until the service answers:
    // stored clears the mark; not stored puts back what the service holds and tells listenNotStored.
    QCoro::Task<void> saveCell(std::int64_t rowNum, std::int64_t columnField, QString value);
    // Removed once the service agrees. Throws on refusal or failure. Unanswered in time, the row is read
    // again: gone, or the number holding another row than the one shown, is done; when it cannot be read,
    // throws WriteOutcomeUnknown, and a later delete of that number is sent only once the service shows it
    // still holds the row as it was shown then.
    QCoro::Task<void> deleteRow(std::int64_t rowNum);

    std::optional<ViewerRowDto> rowByNum(std::int64_t rowNum) const;
    // A cell whose save may or may not be stored: shown as sent until the service's rows are read again.
    bool isUnconfirmed(std::int64_t rowNum, std::int64_t columnField) const;
    std::shared_ptr<BoardRowGroup> groupOf(const QString& value) const;

    [[nodiscard]] kit::Subscription listen(std::function<void()> changed);
    // A cell left unconfirmed was found not stored: it shows what the service holds again.
    [[nodiscard]] kit::Subscription listenNotStored(
        std::function<void(std::int64_t rowNum, std::int64_t columnField)> told);
    // Whether what is shown may differ from what the service holds and is being read again.
    bool rereading() const { return reread_ && reread_->running(); }
    void dispose();

private:
    BoardRowsController(std::shared_ptr<BoardDataSource> source, std::int64_t tableId, std::optional<QString> widgetId,
                        boost::json::object widgetProps);

    // The search sent: trimmed, none when empty.
    std::optional<QString> requestSearch() const;
    void notify();
    void acceptGroups(const ViewerGroupedRowsDto& grouped);
    // The loaded rows or groups read again without showing a load, when nothing else loads: false when
    // another load runs or overtakes it. A failure leaves what is shown and is thrown.
    QCoro::Task<bool> readBack();
    // After a cell save went unanswered: the row read again (`answered`), its cell in `stored`.
    QCoro::Task<bool> findStoredCell(std::int64_t rowNum, QString key, QString value, std::optional<QString>* stored,
                                     bool* answered);
    // After a delete went unanswered: true when the service holds no row under the number, or another
    // row than `seen` (`replaced`). Throws when it cannot be read, or when there was no row to compare.
    QCoro::Task<bool> findDeletedRow(std::int64_t rowNum, std::optional<ViewerRowDto> seen, QSet<QString> unsure,
                                     bool* replaced);
    // Once a write's outcome is unknown, the next answer of the service reads the rows again.
    void rereadIfStale();
    // One round of reading what is in doubt: the rows of unconfirmed cells, then the rows when stale. True
    // once nothing is in doubt any more.
    QCoro::Task<bool> settleDoubts();
    // Unconfirmed cells of a row read from the service: the value shown is stored, the one before is not.
    void settleCells(std::int64_t rowNum, const std::optional<ViewerRowDto>& held, std::uint64_t readAfter);
    // Before rows read from the service replace the shown ones: unconfirmed cells they do not hold.
    void tellNotStored(const QList<ViewerRowDto>& fresh);
    // Rows the service sent, with the cells whose saves are still on their way shown as they were: the
    // service may not hold them yet, and nothing shows them again when they succeed.
    QList<ViewerRowDto> keepPendingCells(QList<ViewerRowDto> fresh);
    // The cells of a row whose shown value the service may not hold.
    QSet<QString> unsureCells(std::int64_t rowNum) const;
    void dropRow(std::int64_t rowNum);
    void applyRecalculated(const QList<ViewerRecalculatedCellDto>& cells);
    void replaceCell(std::int64_t rowNum, const QString& key, const QString& value);

    // The saves of one cell that overlap in time.
    struct CellSaves {
        std::uint64_t latest = 0;
        QList<std::uint64_t> pending;
        QString confirmed;               // what the service holds as far as we know
        std::optional<QString> restored; // what a rollback put back while older saves still ran
    };
    using CellKey = std::pair<std::int64_t, QString>;

    std::shared_ptr<BoardDataSource> source_;
    std::int64_t tableId_;
    std::optional<QString> widgetId_;
    boost::json::object widgetProps_;
    std::optional<QString> groupingColumn_;
    QList<std::shared_ptr<BoardRowGroup>> groups_;
    std::optional<ViewerMetaDto> meta_;
    QList<ViewerRowDto> rows_;
    std::int64_t totalRows_ = 0;
    bool loading_ = false;
    bool loadingMore_ = false;
    std::exception_ptr error_;
    QString search_;
    std::uint64_t generation_ = 0;
    bool disposed_ = false;

    // Rows the service sent in the current paging, the next page's offset: rows added here shift the
    // service's list by nothing until it sends them.
    std::int64_t received_ = 0;
    QSet<std::int64_t> addedHere_;
    QHash<CellKey, CellSaves> cellSaves_;
    QSet<CellKey> unconfirmed_;
    // What each unconfirmed cell held before its first save in doubt: read back so, that save was not
    // stored; read back as a third value, someone changed it since.
    QHash<CellKey, QString> doubtedFrom_;
    // The save that left each unconfirmed cell in doubt last: a read sent before it says nothing of it.
    QHash<CellKey, std::uint64_t> doubtedBy_;
    // Rows whose delete may have been done, as they were shown: another member's row may hold the number
    // by now.
    QHash<std::int64_t, std::optional<ViewerRowDto>> doubtfulDeletes_;
    // A write's outcome is unknown: what is shown may differ from what the service holds.
    bool stale_ = false;
    std::uint64_t nextSave_ = 0;
    std::unique_ptr<RereadUntilSettled> reread_;
    std::unique_ptr<kit::CallbackList<>> listeners_ = std::make_unique<kit::CallbackList<>>();
    std::unique_ptr<kit::CallbackList<std::int64_t, std::int64_t>> notStoredListeners_ =
        std::make_unique<kit::CallbackList<std::int64_t, std::int64_t>>();
};

} // namespace vl

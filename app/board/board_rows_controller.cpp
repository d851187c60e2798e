/*
 * Holds the rows a board shows for one table, flat or in groups, and keeps them in step with the
 * service through loads, cell saves, adds and deletes. load and readBack replace the whole list,
 * while loadMore and loadGroupMore append pages; each remembers generation_ before its await and
 * drops its answer if the number has moved on. A cell save shows its value at once and is tracked
 * in cellSaves_ until it is answered. A save whose outcome stays unknown goes to unconfirmed_, and
 * reread_ runs settleDoubts to clear it up. stale_ records that the shown list has to be read
 * again.
 */
#include "app/board/board_rows_controller.h"

#include "app/api/error_messages.h"
#include "app/api/write_outcome.h"
#include "app/board/board_config.h"
#include "kit/async/detached.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

namespace vl {

// The only complete way to build a controller: the constructor leaves reread_ unset, yet dispose
// and saveCell use it without a test. It also puts the object in a shared_ptr, which
// shared_from_this needs.
std::shared_ptr<BoardRowsController> BoardRowsController::create(std::shared_ptr<BoardDataSource> source,
                                                                 std::int64_t tableId, std::optional<QString> widgetId,
                                                                 boost::json::object widgetProps) {
    auto controller = std::shared_ptr<BoardRowsController>(
        new BoardRowsController(std::move(source), tableId, std::move(widgetId), std::move(widgetProps)));
    // The controller owns reread_, so a strong pointer in its callback would form a cycle and
    // neither would ever be freed.
    std::weak_ptr<BoardRowsController> weak = controller;
    controller->reread_ = std::make_unique<RereadUntilSettled>(QStringLiteral("board"), [weak]() -> QCoro::Task<bool> {
        // Held for the whole run, so the controller lasts until settling ends. If it is already
        // gone the answer is true, the same as when nothing is left to settle.
        const auto self = weak.lock();
        if (!self)
            co_return true;
        auto settling = self->settleDoubts();
        co_return co_await std::move(settling);
    });
    return controller;
}

BoardRowsController::BoardRowsController(std::shared_ptr<BoardDataSource> source, std::int64_t tableId,
                                         std::optional<QString> widgetId, boost::json::object widgetProps)
    : source_(std::move(source)),
      tableId_(tableId),
      widgetId_(std::move(widgetId)),
      widgetProps_(std::move(widgetProps)) {}

// Takes rows an owner already has. They count as sent by the service, so the next page starts
// after them. generation_ is left alone; while it is 0, readBack declines to replace such rows.
// Listeners are not told.
void BoardRowsController::setRows(QList<ViewerRowDto> rows) {
    rows_ = std::move(rows);
    received_ = rows_.size();
    addedHere_.clear();
}

// The text is trimmed only for the request: " ab " is sent as "ab", and blanks alone send no
// search.
std::optional<QString> BoardRowsController::requestSearch() const {
    const QString trimmed = search_.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

kit::Subscription BoardRowsController::listen(std::function<void()> changed) {
    if (disposed_)
        return {};
    return listeners_->add(std::move(changed));
}

kit::Subscription BoardRowsController::listenNotStored(std::function<void(std::int64_t, std::int64_t)> told) {
    if (disposed_)
        return {};
    return notStoredListeners_->add(std::move(told));
}

// Work in flight holds its own pointer and may still finish, so the flag silences notify. The
// lists are replaced by empty ones rather than reset, because notStoredListeners_ is called
// without testing the flag.
void BoardRowsController::dispose() {
    disposed_ = true;
    reread_->stop();
    listeners_ = std::make_unique<kit::CallbackList<>>();
    notStoredListeners_ = std::make_unique<kit::CallbackList<std::int64_t, std::int64_t>>();
}

void BoardRowsController::notify() {
    if (!disposed_)
        listeners_->notify();
}

// Gives a copy, which stays as it was when rows_ is replaced during an await; deleteRow relies on
// that for its comparison.
std::optional<ViewerRowDto> BoardRowsController::rowByNum(std::int64_t rowNum) const {
    for (const auto& row : rows_)
        if (row.rowNum == rowNum)
            return row;
    return std::nullopt;
}

bool BoardRowsController::isUnconfirmed(std::int64_t rowNum, std::int64_t columnField) const {
    return unconfirmed_.contains(CellKey{rowNum, QString::number(columnField)});
}

std::shared_ptr<BoardRowGroup> BoardRowsController::groupOf(const QString& value) const {
    for (const auto& group : groups_)
        if (group->value == value)
            return group;
    return nullptr;
}

// Reads the list from its start. A failure is kept in error_ instead of being thrown, and the rows
// shown before stay.
QCoro::Task<void> BoardRowsController::load() {
    const auto self = shared_from_this();
    // A new number overtakes every list read in flight: each compares its own copy after the await
    // and drops its answer.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    error_ = nullptr;
    // A loadMore overtaken by this load returns without clearing its flag, so the flag is cleared
    // here; otherwise paging would stay blocked.
    loadingMore_ = false;
    notify();
    try {
        // Read once and kept, so a new search reads rows only. If this read fails meta_ stays
        // unset and the next load tries again.
        if (!meta_) {
            auto loadingMeta = source_->loadMeta(tableId_, widgetId_);
            ViewerMetaDto meta = co_await std::move(loadingMeta);
            if (generation != generation_)
                co_return;
            meta_ = std::move(meta);
        }
        const std::optional<QString> column = rowGroupingColumn(widgetProps_, meta_->viewerSetting);
        if (!column) {
            auto loadingRows = source_->loadRows(tableId_, kPageSize, 0, requestSearch());
            ViewerRowsDto page = co_await std::move(loadingRows);
            if (generation != generation_)
                co_return;
            groupingColumn_.reset();
            groups_ = {};
            // Has to come before rows_ and unconfirmed_ change, as it compares the fresh rows with
            // the values still shown for the doubted cells.
            tellNotStored(page.rows);
            rows_ = keepPendingCells(page.rows);
            totalRows_ = page.totalRows;
            received_ = page.rows.size();
            addedHere_.clear();
            // The shown values now come from the service, except in cells with a save on its way,
            // which that save settles.
            unconfirmed_.clear();
            stale_ = false;
        } else {
            auto loadingGroups = source_->loadGroupedRows(tableId_, *column, requestSearch());
            ViewerGroupedRowsDto grouped = co_await std::move(loadingGroups);
            if (generation != generation_)
                co_return;
            groupingColumn_ = column;
            addedHere_.clear();
            // The rows of all groups in one list, since doubted cells are matched by row number
            // whatever group the row is in.
            QList<ViewerRowDto> fresh;
            for (const auto& group : grouped.groups)
                fresh.append(group.rows);
            tellNotStored(fresh);
            unconfirmed_.clear();
            stale_ = false;
            acceptGroups(grouped);
        }
    } catch (...) {
        if (generation == generation_)
            error_ = std::current_exception();
    }
    // Only a newer load can have overtaken this one, because readBack declines while loading_ is
    // set. That load clears the flag and notifies.
    if (generation != generation_)
        co_return;
    loading_ = false;
    notify();
}

// Needs meta_, which both callers have by then. It builds new group objects and decides anew which
// one is open, so pointers to the old groups no longer refer to what is shown.
void BoardRowsController::acceptGroups(const ViewerGroupedRowsDto& grouped) {
    const std::optional<QString> preferred = defaultExpandedGroupValue(widgetProps_, meta_->viewerSetting);
    QList<ViewerRowDto> rows;
    QList<std::shared_ptr<BoardRowGroup>> groups;
    for (const auto& answer : grouped.groups) {
        auto group = std::make_shared<BoardRowGroup>();
        group->value = answer.groupValue;
        group->label = answer.groupLabel;
        group->rowCount = answer.rowCount;
        for (const auto& row : answer.rows) {
            rows.append(row);
            group->rowNums.append(row.rowNum);
        }
        group->received = answer.rows.size();
        groups.append(std::move(group));
    }
    std::shared_ptr<BoardRowGroup> opened;
    if (preferred)
        for (const auto& group : groups)
            if (group->value == *preferred) {
                opened = group;
                break;
            }
    // No preferred value, or one that names no group in this answer, as when a search leaves it
    // out: the first group opens instead.
    if (!opened && !groups.isEmpty())
        opened = groups.first();
    if (opened)
        opened->expanded = true;
    groups_ = std::move(groups);
    rows_ = keepPendingCells(std::move(rows));
    totalRows_ = grouped.totalRows;
    // The service can announce a group's count without its rows. With a rowCount of 12 and no row
    // numbers, the first page is fetched now. This needs groups_ in place, as loadGroupMore looks
    // the group up by value.
    if (opened && opened->rowNums.isEmpty() && opened->rowCount > 0)
        kit::startDetached("board", loadGroupMore(opened->value));
}

// Appends the next page of the flat list. It does nothing while another load runs or when no more
// rows are expected. Unlike load, it throws its failure to the caller.
QCoro::Task<void> BoardRowsController::loadMore() {
    const auto self = shared_from_this();
    if (loading_ || loadingMore_ || !hasMore())
        co_return;
    const std::uint64_t generation = generation_;
    loadingMore_ = true;
    notify();
    std::optional<ViewerRowsDto> page;
    std::exception_ptr failure;
    try {
        // Paged by what the service sent, not by what is shown: rows added here are not in its count.
        auto loadingRows = source_->loadRows(tableId_, kPageSize, received_, requestSearch());
        page = co_await std::move(loadingRows);
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller hears of the failure even when a newer load has overtaken it, but then the flag
    // belongs to that load and is left alone.
    if (failure) {
        if (generation == generation_) {
            loadingMore_ = false;
            notify();
        }
        std::rethrow_exception(failure);
    }
    if (generation != generation_)
        co_return;
    // A row added here may turn up in a later page; matching by number keeps it from being shown
    // twice.
    QSet<std::int64_t> held;
    for (const auto& row : rows_)
        held.insert(row.rowNum);
    QList<ViewerRowDto> rows = rows_;
    for (const auto& row : page->rows) {
        // The service has now sent this row, so it counts in received_ and dropRow must later take
        // it off that count.
        addedHere_.remove(row.rowNum);
        if (!held.contains(row.rowNum)) {
            held.insert(row.rowNum);
            rows.append(row);
        }
    }
    rows_ = std::move(rows);
    // The whole page counts, including rows already held. With 50 received and a page of 20 of
    // which 1 is held, 19 rows are appended, yet the next page starts at 70.
    received_ += page->rows.size();
    totalRows_ = page->totalRows;
    loadingMore_ = false;
    notify();
}

// Appends a group's next page. It is started detached in places where nobody awaits it, so a
// failure is kept in the group's error. It returns at once for an unknown group, a flat list, a
// running load or a group already complete.
QCoro::Task<void> BoardRowsController::loadGroupMore(QString value) {
    const auto self = shared_from_this();
    const std::shared_ptr<BoardRowGroup> group = groupOf(value);
    if (!group || !groupingColumn_ || group->loading || group->rowNums.size() >= group->rowCount)
        co_return;
    const std::uint64_t generation = generation_;
    group->loading = true;
    group->error = nullptr;
    notify();
    try {
        auto loadingRows = source_->loadGroupRows(tableId_, *groupingColumn_, value, group->received, requestSearch());
        const ViewerRowsDto page = co_await std::move(loadingRows);
        if (generation != generation_)
            co_return;
        QSet<std::int64_t> held;
        for (const auto& row : rows_)
            held.insert(row.rowNum);
        QList<ViewerRowDto> rows = rows_;
        for (const auto& row : page.rows) {
            addedHere_.remove(row.rowNum);
            if (!held.contains(row.rowNum)) {
                held.insert(row.rowNum);
                rows.append(row);
            }
            if (!group->rowNums.contains(row.rowNum))
                group->rowNums.append(row.rowNum);
        }
        rows_ = std::move(rows);
        group->received += page.rows.size();
        // An empty page means the service has no more, whatever its count said. With a rowCount of
        // 12 and 10 rows held, the count becomes 10, and the test at the start then stops further
        // requests.
        if (page.rows.isEmpty())
            group->rowCount = group->rowNums.size();
    } catch (...) {
        if (generation == generation_)
            group->error = std::current_exception();
    }
    if (generation != generation_)
        co_return;
    group->loading = false;
    notify();
}

void BoardRowsController::toggleGroup(const QString& value) {
    const std::shared_ptr<BoardRowGroup> group = groupOf(value);
    if (!group)
        return;
    group->expanded = !group->expanded;
    notify();
    // Rows are fetched when a group opens without any. After a failed fetch the group is still
    // empty, so closing and opening it tries again.
    if (group->expanded && group->rowNums.isEmpty() && group->rowCount > 0)
        kit::startDetached("board", loadGroupMore(value));
}

QCoro::Task<void> BoardRowsController::setSearch(QString text) {
    const auto self = shared_from_this();
    if (text == search_)
        co_return;
    search_ = std::move(text);
    auto reloading = load();
    co_await std::move(reloading);
}

// Replaces the shown rows without setting loading_. It returns true only when they were replaced;
// when it declines or is overtaken, stale_ stays as it was for a later try. Failures are thrown,
// and the callers decide what to do with them.
QCoro::Task<bool> BoardRowsController::readBack() {
    const auto self = shared_from_this();
    // Rows an owner primed are not a list this controller loaded; a running load reads them anyway.
    if (!meta_ || generation_ == 0 || loading_ || loadingMore_)
        co_return false;
    // A new number would discard the page this group is waiting for, so the read back gives way.
    for (const auto& group : groups_)
        if (group->loading)
            co_return false;
    // Taken only after the checks, so a declined call overtakes nothing. Only another readBack can
    // still be running here, and the newer one wins.
    const std::uint64_t generation = ++generation_;
    if (groupingColumn_) {
        auto loadingGroups = source_->loadGroupedRows(tableId_, *groupingColumn_, requestSearch());
        ViewerGroupedRowsDto grouped = co_await std::move(loadingGroups);
        if (generation != generation_)
            co_return false;
        addedHere_.clear();
        QList<ViewerRowDto> fresh;
        for (const auto& group : grouped.groups)
            fresh.append(group.rows);
        tellNotStored(fresh);
        acceptGroups(grouped);
    } else {
        // As many rows as were shown, and the one after them.
        const std::int64_t wanted = std::max<std::int64_t>(received_, 0) + 1;
        // Collected aside until the last page is in, so a failure midway leaves the shown rows
        // untouched.
        QList<ViewerRowDto> rows;
        QSet<std::int64_t> held;
        std::int64_t offset = 0;
        std::int64_t total = 0;
        // If pages held 50 rows and 60 had been received, wanted would be 61: the loop reads at
        // offsets 0 and 50 and ends at 100, or earlier when the total is reached.
        while (offset < wanted) {
            auto loadingRows = source_->loadRows(tableId_, kPageSize, offset, requestSearch());
            const ViewerRowsDto page = co_await std::move(loadingRows);
            if (generation != generation_)
                co_return false;
            total = page.totalRows;
            offset += page.rows.size();
            // Rows can shift between two requests when the table changes, so one row may arrive in
            // both pages.
            for (const auto& row : page.rows)
                if (!held.contains(row.rowNum)) {
                    held.insert(row.rowNum);
                    rows.append(row);
                }
            // An empty page does not move the offset; without this exit the loop could ask for the
            // same page forever.
            if (page.rows.isEmpty() || offset >= total)
                break;
        }
        tellNotStored(rows);
        rows_ = keepPendingCells(std::move(rows));
        totalRows_ = total;
        received_ = offset;
        addedHere_.clear();
    }
    unconfirmed_.clear();
    stale_ = false;
    error_ = nullptr;
    notify();
    co_return true;
}

// Lays values whose saves are still on their way over freshly read rows. If "B" is shown and
// pending while the service still holds "A", the row keeps "B" and confirmed becomes "A". It reads
// the shown values from rows_, so it must run before rows_ is replaced.
QList<ViewerRowDto> BoardRowsController::keepPendingCells(QList<ViewerRowDto> fresh) {
    for (auto it = cellSaves_.begin(); it != cellSaves_.end(); ++it) {
        if (it->pending.isEmpty())
            continue;
        const auto& [rowNum, key] = it.key();
        const std::optional<ViewerRowDto> shown = rowByNum(rowNum);
        if (!shown)
            continue;
        const QString value = shown->cells.value(key);
        for (auto& row : fresh) {
            if (row.rowNum != rowNum)
                continue;
            // What the service holds now is what a failed save goes back to.
            it->confirmed = row.cells.value(key);
            if (it->confirmed != value) {
                ViewerCells cells = row.cells;
                cells.insert(key, value);
                row = row.withCells(std::move(cells));
            }
        }
    }
    return fresh;
}

// Starts the read and returns at once. A failure is only logged, and stale_ stays set for the next
// occasion.
void BoardRowsController::rereadIfStale() {
    if (!stale_)
        return;
    // The lambda captures nothing and takes the controller as a parameter: the closure ends with
    // this function, while parameters are kept in the coroutine's frame.
    auto reading = [](std::shared_ptr<BoardRowsController> self) -> QCoro::Task<void> {
        try {
            auto rereading = self->readBack();
            co_await std::move(rereading);
        } catch (...) {
            logReadBackFailure(QStringLiteral("board"), std::current_exception());
        }
    };
    kit::startDetached("board", reading(shared_from_this()));
}

// One round of clearing doubts: it reads each row with a doubted cell, then the list if it is
// stale. True means nothing is left to settle or the controller is disposed; false means doubts
// remain.
QCoro::Task<bool> BoardRowsController::settleDoubts() {
    const auto self = shared_from_this();
    if (disposed_)
        co_return true;
    // A cell with a save on its way is settled by that save.
    QSet<std::int64_t> rowNums;
    for (const CellKey& cell : unconfirmed_) {
        const auto saves = cellSaves_.constFind(cell);
        if (saves == cellSaves_.constEnd() || saves->pending.isEmpty())
            rowNums.insert(cell.first);
    }
    // The row numbers are gathered before the first await, since unconfirmed_ can change while the
    // reads run; sorting gives the set a fixed order.
    QList<std::int64_t> ordered(rowNums.begin(), rowNums.end());
    std::sort(ordered.begin(), ordered.end());
    for (const std::int64_t rowNum : ordered) {
        // The newest save number before the read starts. If this is 7 and a cell is put in doubt
        // by save 8 during the read, the answer may predate that save, so settleCells leaves the
        // cell in doubt.
        const std::uint64_t asked = nextSave_;
        auto reading = source_->loadRow(tableId_, rowNum);
        const std::optional<ViewerRowDto> held = co_await std::move(reading);
        if (disposed_)
            co_return true;
        settleCells(rowNum, held, asked);
    }
    // The rows an owner primed are read by nobody here: only the cells settle them.
    if (stale_ && generation_ != 0) {
        // May decline or be overtaken. stale_ then stays set and the result below is false.
        auto rereading = readBack();
        co_await std::move(rereading);
    }
    // With generation_ at 0, readBack would decline each time, so stale_ is not counted for primed
    // rows; otherwise this could never come out true.
    co_return unconfirmed_.isEmpty() && (!stale_ || generation_ == 0);
}

// Applies one row read from the service to that row's doubted cells. Cells with a pending save, or
// put in doubt after the read was started, are passed over.
void BoardRowsController::settleCells(std::int64_t rowNum, const std::optional<ViewerRowDto>& held,
                                      std::uint64_t readAfter) {
    const std::optional<ViewerRowDto> shown = rowByNum(rowNum);
    // Collected first, because the loop below removes from unconfirmed_, which must not happen
    // while that set is being walked.
    QList<CellKey> settled;
    for (const CellKey& cell : unconfirmed_) {
        if (cell.first != rowNum || doubtedBy_.value(cell) > readAfter)
            continue;
        const auto saves = cellSaves_.constFind(cell);
        if (saves != cellSaves_.constEnd() && !saves->pending.isEmpty())
            continue;
        settled.append(cell);
    }
    bool changed = false;
    for (const CellKey& cell : settled) {
        unconfirmed_.remove(cell);
        changed = true;
        // Gone: another member deleted the row; the rows read again drop it.
        if (!held || !shown) {
            stale_ = true;
            continue;
        }
        const QString stored = held->cells.value(cell.second);
        // The service holds what is shown, so the write was done and only the doubt goes away.
        if (stored == shown->cells.value(cell.second))
            continue;
        replaceCell(rowNum, cell.second, stored);
        // Told only when the service still holds the value from before the doubt. If "A" was
        // changed to "B", reading "A" shows that "B" was not stored; reading "C" just puts "C" on
        // show, as it does not prove that "B" never arrived.
        if (stored == doubtedFrom_.value(cell))
            notStoredListeners_->notify(rowNum, cell.second.toLongLong());
    }
    if (changed)
        notify();
}

// The same test as in settleCells, made against a list read. It changes no row and no doubt
// itself, so callers run it before replacing rows_ and clearing unconfirmed_.
void BoardRowsController::tellNotStored(const QList<ViewerRowDto>& fresh) {
    for (const CellKey& cell : unconfirmed_) {
        const auto saves = cellSaves_.constFind(cell);
        if (saves != cellSaves_.constEnd() && !saves->pending.isEmpty())
            continue;
        const std::optional<ViewerRowDto> shown = rowByNum(cell.first);
        if (!shown)
            continue;
        for (const auto& row : fresh) {
            if (row.rowNum != cell.first)
                continue;
            const QString stored = row.cells.value(cell.second);
            if (stored != shown->cells.value(cell.second) && stored == doubtedFrom_.value(cell))
                notStoredListeners_->notify(cell.first, cell.second.toLongLong());
        }
    }
}

// The row appears only after the service has given its number; nothing is shown in advance.
// Refusals and failures are thrown to the caller.
QCoro::Task<std::int64_t> BoardRowsController::addRow() {
    const auto self = shared_from_this();
    std::optional<ViewerAddRowResponseDto> answered;
    std::exception_ptr failure;
    try {
        auto sending = source_->addRow(tableId_);
        answered = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The row may have been added after the client stopped waiting: the rows are read again, so that a
        // row added shows; whether it is ours is for the caller's doubt to settle.
        if (mayHaveBeenDone(failure)) {
            stale_ = true;
            rereadIfStale();
        }
        std::rethrow_exception(failure);
    }
    const ViewerAddRowResponseDto& answer = *answered;
    // An answer can arrive and still be a refusal, and without a row number there is nothing to
    // show.
    if (!answer.success || !answer.field)
        throw ViewerSaveRejected(answer.errorCode, answer.error);
    const std::int64_t rowNum = *answer.field;
    ViewerRowDto row;
    row.rowNum = rowNum;
    QList<ViewerRowDto> rows = rows_;
    rows.append(row);
    rows_ = std::move(rows);
    ++totalRows_;
    // Not counted in received_: the next page must still start after the rows the service sent, or
    // it would skip one.
    addedHere_.insert(rowNum);
    if (groupingColumn_) {
        // A new row has no values yet, so it goes into the group with the empty value. If there is
        // none, one is put in front, and it is opened so that the row can be seen.
        std::shared_ptr<BoardRowGroup> empty = groupOf(QString());
        if (!empty) {
            empty = std::make_shared<BoardRowGroup>();
            empty->expanded = true;
            QList<std::shared_ptr<BoardRowGroup>> groups = groups_;
            groups.prepend(empty);
            groups_ = std::move(groups);
        }
        empty->rowNums.append(rowNum);
        ++empty->rowCount;
        empty->expanded = true;
    }
    // Comes after the row is in rows_, since recalculated cells for a row that is not held are
    // passed over.
    applyRecalculated(answer.recalculatedCells);
    notify();
    rereadIfStale();
    co_return rowNum;
}

// Changes only the shown value, on a copy of the list that then takes its place. An unknown row is
// left out silently, and notifying is up to the caller.
void BoardRowsController::replaceCell(std::int64_t rowNum, const QString& key, const QString& value) {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].rowNum != rowNum)
            continue;
        ViewerCells cells = rows_[i].cells;
        cells.insert(key, value);
        QList<ViewerRowDto> rows = rows_;
        rows[i] = rows_[i].withCells(std::move(cells));
        rows_ = std::move(rows);
        return;
    }
}

// Shows the value at once, sends it, then confirms it, rolls it back or marks it in doubt. An
// unknown row or an unchanged value sends nothing; a cell the row lacks counts as empty text.
// Refusals and failures are thrown after the shown state has been put right.
QCoro::Task<void> BoardRowsController::saveCell(std::int64_t rowNum, std::int64_t columnField, QString value) {
    const auto self = shared_from_this();
    const std::optional<ViewerRowDto> row = rowByNum(rowNum);
    if (!row)
        co_return;
    const QString key = QString::number(columnField);
    const QString previous = row->cells.value(key);
    if (previous == value)
        co_return;
    replaceCell(rowNum, key, value);
    notify();

    // Saves of one cell can overlap. Only the newest may roll the cell back, and only to what the service
    // last confirmed, so a failed older save never undoes a newer edit; an older save that succeeds after
    // such a rollback shows its value again.
    const CellKey cell{rowNum, key};
    // Numbers grow across all cells, so they order the saves of one cell and also tell
    // settleDoubts whether a read began after a save.
    const std::uint64_t serial = ++nextSave_;
    {
        // This reference ends before the await and the entry is looked up again afterwards, as
        // other saves can change cellSaves_ in between.
        CellSaves& saves = cellSaves_[cell];
        // Only the first of overlapping saves sets the value to go back to. Going from "A" to "B"
        // and then to "C" before any answer keeps "A", as "B" is not confirmed yet.
        if (saves.pending.isEmpty()) {
            saves.confirmed = previous;
            saves.restored.reset();
        }
        saves.latest = serial;
        saves.pending.append(serial);
    }

    std::optional<ViewerChangesResponseDto> answer;
    std::exception_ptr failure;
    try {
        ViewerChangesRequest request;
        request.changes.append(ViewerChangeItem::forCellPut(columnField, rowNum, value, widgetId_));
        auto sending = source_->saveChanges(tableId_, std::move(request));
        answer = co_await std::move(sending);
        // A refusal inside an answer becomes an exception, so it takes the same path below as a
        // thrown error.
        if (!answer->success)
            failure = std::make_exception_ptr(ViewerSaveRejected(answer->errorCode, answer->error));
    } catch (...) {
        failure = std::current_exception();
    }
    // The write may have been done after the client stopped waiting: the row read again tells. Until it
    // does the cell is marked, so the member hears it at the time-out.
    std::optional<QString> stored;
    // Remembers the value from before the first doubt only. If "A" was doubtfully changed to "B"
    // and a save of "C" falls into doubt as well, "A" stays remembered; "B" was never confirmed.
    std::function<void()> inDoubt = [this, cell] {
        if (!unconfirmed_.contains(cell))
            doubtedFrom_.insert(cell, cellSaves_[cell].confirmed);
        unconfirmed_.insert(cell);
        notify();
    };
    // Kept apart from stored, which also stays empty when the service answers that it holds no
    // such row.
    bool readBackAnswered = false;
    // The lambda points at locals of this coroutine. They last long enough because the task that
    // uses them is awaited below.
    std::function<QCoro::Task<bool>()> find = [this, rowNum, key, value, &stored, &readBackAnswered] {
        return findStoredCell(rowNum, key, value, &stored, &readBackAnswered);
    };
    auto settling = settleWrite(failure, QStringLiteral("board"), std::move(inDoubt), std::move(find));
    const WriteOutcome outcome = co_await std::move(settling);
    if (outcome == WriteOutcome::unknown) {
        // Neither rolled back nor confirmed: the row is read again by itself until the service tells.
        stale_ = true;
        // Lets settleCells tell a row read begun after this save from one begun before it.
        doubtedBy_.insert(cell, serial);
        if (!disposed_)
            reread_->start();
        CellSaves& saves = cellSaves_[cell];
        // The save must leave the pending list, because settleDoubts passes over cells that still
        // have a pending one.
        saves.pending.removeOne(serial);
        if (saves.pending.isEmpty())
            cellSaves_.remove(cell);
        notify();
        rethrowUnlessSaved(outcome, failure);
    }
    // Known now; a refusal alone says nothing of an earlier save that is still unconfirmed.
    if (outcome == WriteOutcome::saved || readBackAnswered)
        unconfirmed_.remove(cell);
    // The read back may show the value stored although the request failed. It is then treated as a
    // success, possibly without an answer, which is why answer is tested further down.
    if (outcome == WriteOutcome::saved)
        failure = nullptr;

    CellSaves& saves = cellSaves_[cell];
    saves.pending.removeOne(serial);
    const bool newerPending =
        std::any_of(saves.pending.begin(), saves.pending.end(), [serial](std::uint64_t p) { return p > serial; });
    // Looked up again: the list may have been replaced, or the row removed, while the save ran.
    const std::optional<ViewerRowDto> current = rowByNum(rowNum);
    const QString shown = current ? current->cells.value(key) : QString();
    bool changed = false;
    // What the read back found replaces the older rollback value. If the service now holds "C", a
    // failed save goes back to "C" and not to the earlier "A".
    if (stored)
        saves.confirmed = *stored;
    if (!failure) {
        saves.confirmed = value;
        // With "A" shown, save 1 sends "B" and save 2 sends "C". Save 2 fails and the cell returns
        // to "A"; then save 1 succeeds, "A" is still the restored value and nothing newer is
        // pending, so "B" is shown.
        if (current && saves.restored && shown == *saves.restored && !newerPending) {
            replaceCell(rowNum, key, value);
            saves.restored.reset();
        }
        if (answer && answer->success)
            applyRecalculated(answer->recalculatedCells);
        changed = true;
    } else if (saves.latest == serial && current && shown == value) {
        // Reached only by the newest save while its own value is still shown. If save 1 fails with
        // save 2 pending, the cell keeps the newer edit and only the caller of save 1 hears of the
        // failure.
        replaceCell(rowNum, key, saves.confirmed);
        saves.restored = saves.confirmed;
        changed = true;
    }
    // Once the last save has ended the entry goes; the next save takes its rollback value from
    // what is shown then.
    if (saves.pending.isEmpty())
        cellSaves_.remove(cell);
    if (changed)
        notify();
    // Thrown last, so the rollback is done and the listeners have been told before the caller
    // handles the error.
    if (failure)
        std::rethrow_exception(failure);
    rereadIfStale();
}

// Asks the service whether the cell holds the value that was sent. A failed read throws before
// answered is set, so the caller can tell no answer from a negative one. Both pointers must stay
// valid until the task ends.
QCoro::Task<bool> BoardRowsController::findStoredCell(std::int64_t rowNum, QString key, QString value,
                                                      std::optional<QString>* stored, bool* answered) {
    const auto self = shared_from_this();
    auto reading = source_->loadRow(tableId_, rowNum);
    const std::optional<ViewerRowDto> held = co_await std::move(reading);
    *answered = true;
    // The row is gone, so the value is not stored; stored stays empty as there is no cell to
    // report.
    if (!held)
        co_return false;
    *stored = held->cells.value(key);
    co_return *stored == value;
}

// The columns in which the shown row may differ from the service because of this board's own
// saves, pending or in doubt. findDeletedRow ignores them, so such a difference is not taken for
// another row.
QSet<QString> BoardRowsController::unsureCells(std::int64_t rowNum) const {
    QSet<QString> keys;
    for (auto it = cellSaves_.begin(); it != cellSaves_.end(); ++it)
        if (it.key().first == rowNum && !it->pending.isEmpty())
            keys.insert(it.key().second);
    for (const CellKey& cell : unconfirmed_)
        if (cell.first == rowNum)
            keys.insert(cell.second);
    return keys;
}

// True when the row seen is no longer there, either because the number is empty or because another
// row now has it; replaced is set to true only in the second case. With no seen row to compare
// against it throws instead of guessing.
QCoro::Task<bool> BoardRowsController::findDeletedRow(std::int64_t rowNum, std::optional<ViewerRowDto> seen,
                                                      QSet<QString> unsure, bool* replaced) {
    const auto self = shared_from_this();
    auto reading = source_->loadRow(tableId_, rowNum);
    const std::optional<ViewerRowDto> held = co_await std::move(reading);
    if (!held)
        co_return true;
    if (!seen)
        throw std::runtime_error("no row was shown under that number to compare with");
    // Numbers are given again after a delete: the row there now may be another member's new one.
    bool other = seen->dataRowId && held->dataRowId && *seen->dataRowId != *held->dataRowId;
    // Columns of both sides are compared, and a missing cell counts as empty text. This also
    // decides when either side lacks a data row id, as a row just added here does.
    QSet<QString> keys;
    for (const QString& key : seen->cells.keys())
        keys.insert(key);
    for (const QString& key : held->cells.keys())
        keys.insert(key);
    for (const QString& key : keys)
        if (!unsure.contains(key) && seen->cells.value(key) != held->cells.value(key))
            other = true;
    *replaced = other;
    co_return other;
}

// Nothing is removed from view in advance: the row goes once the service accepts the delete or a
// read shows it gone. A number whose earlier delete ended in doubt is checked before anything is
// sent again.
QCoro::Task<void> BoardRowsController::deleteRow(std::int64_t rowNum) {
    const auto self = shared_from_this();
    // The row as the member sees it: read back, it tells whether the number still holds this row.
    const std::optional<ViewerRowDto> seen = rowByNum(rowNum);
    // Taken together with seen and before any await, so both describe the same moment.
    const QSet<QString> unsure = unsureCells(rowNum);
    bool replaced = false;
    if (const auto doubt = doubtfulDeletes_.constFind(rowNum); doubt != doubtfulDeletes_.constEnd()) {
        // An earlier delete of it may have been done: only a row the service still holds as it was shown
        // then is sent again, so that no other member's row under the same number is deleted, even one
        // the rows read since show here.
        const std::optional<ViewerRowDto> first = doubt->has_value() ? *doubt : seen;
        bool done = false;
        std::exception_ptr readFailure;
        try {
            auto checking = findDeletedRow(rowNum, first, unsure, &replaced);
            done = co_await std::move(checking);
        } catch (...) {
            readFailure = std::current_exception();
        }
        // No answer to the check: nothing is sent and the doubt is kept, so the next attempt
        // checks again.
        if (readFailure) {
            logReadBackFailure(QStringLiteral("board"), readFailure);
            throw WriteOutcomeUnknown(readFailure);
        }
        // The check has answered, so the doubt is over either way. If the row is still the one
        // first shown, the code goes on and sends the delete again.
        doubtfulDeletes_.remove(rowNum);
        if (done) {
            if (replaced)
                stale_ = true;
            // The earlier delete did take effect, so the row leaves the view without a second
            // request, which could hit a new row under the same number.
            dropRow(rowNum);
            notify();
            rereadIfStale();
            co_return;
        }
    }

    std::optional<ViewerChangesResponseDto> answer;
    std::exception_ptr failure;
    try {
        ViewerChangesRequest request;
        request.changes.append(ViewerChangeItem::forRowDelete(rowNum));
        auto sending = source_->saveChanges(tableId_, std::move(request));
        answer = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Done after the client stopped waiting, perhaps, and the number given to a new row since.
        std::function<QCoro::Task<bool>()> find = [this, rowNum, seen, unsure, &replaced] {
            return findDeletedRow(rowNum, seen, unsure, &replaced);
        };
        // No callback for the time in doubt is given, as a delete marks no cell while its outcome
        // is looked up.
        auto settling = settleWrite(failure, QStringLiteral("board"), {}, std::move(find));
        const WriteOutcome outcome = co_await std::move(settling);
        if (outcome == WriteOutcome::unknown) {
            // Keeps the row as it was shown now, for the check before a later delete. It may be
            // none; that check then uses the row shown at that time.
            doubtfulDeletes_.insert(rowNum, seen);
            stale_ = true;
        }
        rethrowUnlessSaved(outcome, failure);
        // Another row under the number: the service's rows show it.
        if (replaced)
            stale_ = true;
    } else if (!answer->success) {
        throw ViewerSaveRejected(answer->errorCode, answer->error);
    }
    dropRow(rowNum);
    notify();
    rereadIfStale();
}

// Removes a row and keeps the paging and group counts in step with the service. It sends nothing
// and leaves notifying to the caller.
void BoardRowsController::dropRow(std::int64_t rowNum) {
    QList<ViewerRowDto> rows;
    bool held = false;
    for (const auto& row : rows_) {
        if (row.rowNum == rowNum)
            held = true;
        else
            rows.append(row);
    }
    rows_ = std::move(rows);
    // A row the service had sent leaves its list: the next page starts one earlier.
    const bool sent = !addedHere_.remove(rowNum);
    // With 50 rows received, the service's next row was at offset 50 and moves to 49 after the
    // delete; asking at 50 would skip it. A row added here was never counted, so the number stays.
    if (held && sent && received_ > 0)
        --received_;
    totalRows_ = std::max<std::int64_t>(0, totalRows_ - 1);
    for (const auto& group : groups_) {
        if (!group->rowNums.removeOne(rowNum))
            continue;
        if (group->rowCount > 0)
            --group->rowCount;
        if (sent && group->received > 0)
            --group->received;
    }
    // The number can be given to a new row later, which must not inherit doubts about this one.
    unconfirmed_.removeIf([rowNum](const CellKey& cell) { return cell.first == rowNum; });
}

// Writes values the service computed after a write into the shown rows, outside the tracking in
// cellSaves_. The changes are made on a copy that replaces rows_ once at the end; callers notify.
void BoardRowsController::applyRecalculated(const QList<ViewerRecalculatedCellDto>& cells) {
    if (cells.isEmpty())
        return;
    QList<ViewerRowDto> rows = rows_;
    for (const auto& cell : cells) {
        // A table id of 0 is taken to mean this table. Cells of other tables are passed over, as
        // the same row number there is a different row.
        if (cell.tableId != 0 && cell.tableId != tableId_)
            continue;
        const QString key = QString::number(cell.columnField);
        // A missing value clears the cell. Being empty, it also leaves the column's formula state
        // in place below.
        const QString value = cell.value.value_or(QString());
        for (auto& row : rows) {
            if (row.rowNum != cell.rowField)
                continue;
            ViewerCells next = row.cells;
            next.insert(key, value);
            ViewerRowDto updated = row.withCells(std::move(next));
            // A computed value ends the column's formula state in that row (such as "cannot compute").
            if (!value.isEmpty() && updated.formulaMeta && updated.formulaMeta->contains(key.toStdString()))
                updated.formulaMeta->erase(key.toStdString());
            row = std::move(updated);
        }
    }
    rows_ = std::move(rows);
}

} // namespace vl

/*
 * Answers the calls a page's script makes: a method name and JSON arguments come in, and a JSON
 * value or a thrown BridgeError goes out. call() wraps dispatch(), which checks the arguments,
 * passes table ids through access() and hands the work to the view, the data source or the
 * paged-row api. Rows are addressed by row number, and a number can pass to another row after a
 * delete, so a write whose answer is lost is read back or reported as unknown. Two things outlive
 * a call: columns_ keeps loaded column lists, and doubtfulDeletes_ keeps the row seen before a
 * delete whose outcome stayed open, which updateRow and deleteRow consult before sending.
 */
#include "app/screens/page/web/torvel_html_bridge.h"

#include "kit/json/json_reader.h"

#include <boost/json/serialize.hpp>

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vl {

namespace {

// The code is the part a script can branch on: INVALID for malformed arguments, NOT_ALLOWED for
// undeclared or read-only access, NOT_FOUND for a missing page, dialog or grid, FAILED for work
// that was refused or broke down.
BridgeError invalid(const QString& message) { return BridgeError(QStringLiteral("INVALID"), message); }
BridgeError notAllowed(const QString& message) { return BridgeError(QStringLiteral("NOT_ALLOWED"), message); }
BridgeError notFound(const QString& message) { return BridgeError(QStringLiteral("NOT_FOUND"), message); }
BridgeError failed(const QString& message) { return BridgeError(QStringLiteral("FAILED"), message); }

QString bridgeText(const boost::json::string& s) { return kit::toQString(s); }
// toStdString() yields UTF-8, the encoding JSON strings are held in.
boost::json::string jsonText(const QString& s) { return boost::json::string(s.toStdString()); }

// The parser may hold a number as signed, unsigned or floating, so all three are read into one
// double. Text such as "5" is not a number here and gives nullopt.
std::optional<double> number(const boost::json::value& v) {
    if (v.is_int64())
        return static_cast<double>(v.get_int64());
    if (v.is_uint64())
        return static_cast<double>(v.get_uint64());
    if (v.is_double())
        return v.get_double();
    return std::nullopt;
}

// A whole number above 0 (3.0 passes, 3.5 does not).
bool posInt(const boost::json::value& v) {
    const auto n = number(v);
    // The upper bound is 2^53: below it a double holds each whole number exactly, so the cast in
    // asInt neither rounds nor overflows.
    return n && std::isfinite(*n) && *n > 0 && *n == std::trunc(*n) && *n < 9.007199254740992e15;
}

// Call only after posInt has accepted the value: the optional is dereferenced unchecked, and a
// non-number would be undefined behaviour.
std::int64_t asInt(const boost::json::value& v) { return static_cast<std::int64_t>(*number(v)); }

// A filter value as the service compares it: text as written, numbers and booleans in their text form.
boost::json::string filterText(const boost::json::value* v) {
    // A missing value becomes empty text, which suits operators such as "empty" that need no
    // operand.
    if (!v)
        return {};
    if (v->is_string())
        return v->get_string();
    if (v->is_bool())
        return v->get_bool() ? "true" : "false";
    if (v->is_int64())
        return jsonText(QString::number(v->get_int64()));
    if (v->is_uint64())
        return jsonText(QString::number(v->get_uint64()));
    // Shortest form that still reads back as the same double: 0.1 gives "0.1", not a long tail of
    // digits.
    if (v->is_double())
        return jsonText(QString::number(v->get_double(), 'g', QLocale::FloatingPointShortest));
    // Null, arrays and objects have no text form here and count as empty.
    return {};
}

// A missing argument reads as null, so callers treat "left out" and "null" alike. The reference
// points into `args` or at the static null; dispatch() holds its array by value, so it stays valid
// there across a co_await.
const boost::json::value& arg(const boost::json::array& args, std::size_t i) {
    static const boost::json::value null;
    return i < args.size() ? args[i] : null;
}

// The names must match dispatch() and the entries of a table's declared write list. A new writing
// method left out here would pass access() with the read check alone.
bool isWrite(const QString& method) {
    return method == QLatin1String("createRow") || method == QLatin1String("updateRow") ||
           method == QLatin1String("deleteRow");
}

// Turns the script's {"columnId": "text"} object into pairs, in the object's own order, or throws
// INVALID at the first bad member. Nothing has been sent at this point, so a refusal leaves no
// partial write.
QList<QPair<QString, QString>> checkValues(const boost::json::value& v) {
    if (!v.is_object() || v.get_object().empty() || v.get_object().size() > 100)
        throw invalid(QStringLiteral("values 는 1~100개 열이어야 합니다"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QList<QPair<QString, QString>> out;
    for (const auto& member : v.get_object()) {
        const QString key = kit::toQString(member.key());
        // JSON object keys are text, so a column id arrives as digits: "12" passes, "name" and
        // "-1" do not. The size of the number is left to columnKey().
        if (!digits.match(key).hasMatch())
            throw invalid(QStringLiteral("열 id 가 아닙니다: ") + key);
        if (!member.value().is_string())
            throw invalid(QStringLiteral("값은 10000자 이하 문자열이어야 합니다"));
        const QString value = bridgeText(member.value().get_string());
        // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
        // uses two of the 10000.
        if (value.size() > 10000)
            throw invalid(QStringLiteral("값은 10000자 이하 문자열이어야 합니다"));
        out.append({key, value});
    }
    return out;
}

// Digits alone do not bound the value: a 20-digit key passes checkValues() but overflows 64 bits,
// and toLongLong() then reports failure through `ok`.
std::int64_t columnKey(const QString& key) {
    bool ok = false;
    const std::int64_t id = key.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("column id out of range");
    return id;
}

// All cells travel in a single request, one change per column, so one answer covers the whole
// update.
ViewerChangesRequest cellChanges(std::int64_t rowId, const QList<QPair<QString, QString>>& values) {
    ViewerChangesRequest request;
    for (const auto& [key, value] : values)
        request.changes.append(ViewerChangeItem::forCell(
            columnKey(key), rowId, boost::json::object{{"field", "cell"}, {"cellValue", jsonText(value)}},
            std::nullopt));
    return request;
}

// Tag handed to the read-back helpers along with a failure.
const QString kArea = QStringLiteral("torvel_html");

// Both the source and the ids are taken by value into the coroutine frame, so the source lives
// until the read ends even if the caller's own pointer is gone.
QCoro::Task<std::optional<ViewerRowDto>> readRow(std::shared_ptr<BoardDataSource> data, std::int64_t tableId,
                                                 std::int64_t rowNum) {
    auto reading = data->loadRow(tableId, rowNum);
    co_return co_await std::move(reading);
}

// Whether the row under a number is still the row that was there before.
enum class SameRow { yes, no, cannotTell };

// Told by the rows' data row ids, which the service never gives twice: a number freed by a delete may hold
// another member's new row by now, with the same cells. Without ids the rows cannot be told apart.
SameRow sameRow(const ViewerRowDto& before, const ViewerRowDto& now) {
    if (!before.dataRowId || !now.dataRowId)
        return SameRow::cannotTell;
    return *before.dataRowId == *now.dataRowId ? SameRow::yes : SameRow::no;
}

// A write whose outcome could not be told: it is not sent again onto a number that may be another row.
BridgeError notKnown() { return failed(QStringLiteral("처리되었는지 확인하지 못했습니다")); }

// A row add whose answer was lost: its row may be made, and cannot be told from another member's new row with
// the same values. Said once, and the script's next ask adds.
BridgeError addNotConfirmed() {
    return failed(QStringLiteral("행이 만들어졌는지 확인하지 못했습니다. 다시 요청하면 새 행을 만듭니다"));
}

// Adds one row holding `values`, sent with the add; a refusal in the answer is thrown.
QCoro::Task<std::int64_t> addRowWith(std::shared_ptr<BoardDataSource> data, std::int64_t tableId,
                                     QList<QPair<QString, QString>> values) {
    // Column ids are converted before the request is made: a key out of range throws here with
    // nothing sent.
    QList<CellValue> cells;
    for (const auto& [key, value] : values)
        cells.append(CellValue{columnKey(key), value});
    auto adding = data->addRowWithCells(tableId, std::move(cells));
    const ViewerAddRowResponseDto added = co_await std::move(adding);
    // Success without a row number is also a failure, as the caller could not address the row it
    // just made.
    if (!added.success || !added.field)
        throw failed(QStringLiteral("행을 만들지 못했습니다"));
    co_return *added.field;
}

// Maps the script's operator names to the service's, for example "ne" to "neq" and "empty" to
// "isEmpty". It is also the list of accepted operators: a name with no key here is refused by the
// filter check in dispatch().
const QHash<QString, QString>& operators() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("eq"), QStringLiteral("eq")},
        {QStringLiteral("ne"), QStringLiteral("neq")},
        {QStringLiteral("contains"), QStringLiteral("contains")},
        {QStringLiteral("gt"), QStringLiteral("gt")},
        {QStringLiteral("gte"), QStringLiteral("gte")},
        {QStringLiteral("lt"), QStringLiteral("lt")},
        {QStringLiteral("lte"), QStringLiteral("lte")},
        {QStringLiteral("empty"), QStringLiteral("isEmpty")},
        {QStringLiteral("notEmpty"), QStringLiteral("isNotEmpty")},
    };
    return table;
}

// Describes one column for the script. The "options" key appears only when the setting holds an
// "optionList" array, so a script can tell "no options" from "an empty list".
boost::json::object columnObject(const ViewerColumnDto& column) {
    boost::json::object out;
    out["columnId"] = column.columnId;
    out["name"] = jsonText(column.columnName);
    // Without a block type the numeric column type is given as text, so "type" is a string in both
    // cases.
    out["type"] = jsonText(column.blockType.value_or(QString::number(column.columnType)));
    if (column.setting) {
        if (const auto* list = column.setting->if_contains("optionList"); list && list->is_array()) {
            boost::json::array options;
            for (const auto& option : list->get_array()) {
                // Each option gives exactly one entry, so positions match the source list: a
                // missing or null label becomes "", and a label of 5 becomes "5".
                const boost::json::value* label =
                    option.is_object() ? option.get_object().if_contains("label") : nullptr;
                if (!label || label->is_null())
                    options.emplace_back(boost::json::string());
                else if (label->is_string())
                    options.emplace_back(label->get_string());
                else
                    options.emplace_back(boost::json::string(boost::json::serialize(*label)));
            }
            out["options"] = std::move(options);
        }
    }
    return out;
}

} // namespace

boost::json::object BridgeError::toJson() const {
    boost::json::object out{{"code", jsonText(code_)}, {"message", jsonText(message_)}};
    // The key is left out when no row is tied to the error, rather than sent as null.
    if (rowId_)
        out["rowId"] = *rowId_;
    return out;
}

// Gives the cells twice: under column id in "values" and under column name in "byName". With
// column 12 named "State" and the pair ("12", "open"), the result holds values {"12": "open"} and
// byName {"State": "open"}. A cell whose column is not in `columns` appears in "values" only.
boost::json::object torvelRowObject(const QList<ViewerColumnDto>& columns, std::int64_t rowId,
                                    const QList<QPair<QString, QString>>& values,
                                    std::optional<std::int64_t> dataRowId) {
    boost::json::object row;
    row["rowId"] = rowId;
    boost::json::object byId;
    QHash<QString, QString> lookup;
    for (const auto& [key, value] : values) {
        byId[key.toStdString()] = jsonText(value);
        lookup.insert(key, value);
    }
    row["values"] = std::move(byId);
    boost::json::object byName;
    // Columns without a cell are skipped, not filled with "". When two columns share a name, the
    // later one in the list takes the "byName" entry; "values" still holds both.
    for (const auto& column : columns) {
        const auto it = lookup.constFind(QString::number(column.columnId));
        if (it != lookup.constEnd())
            byName[column.columnName.toStdString()] = jsonText(*it);
    }
    row["byName"] = std::move(byName);
    if (dataRowId)
        row["dataRowId"] = *dataRowId;
    return row;
}

// The view answers for permissions and screen actions, the data source for metadata, single rows
// and writes, and the api for paged reads. `props` lists the tables and dialogs the page has
// declared.
TorvelHtmlBridge::TorvelHtmlBridge(std::shared_ptr<TorvelHtmlServices> view, TorvelHtmlProps props,
                                   std::shared_ptr<BoardDataSource> data, std::shared_ptr<BoardViewsApi> api)
    : view_(std::move(view)), props_(std::move(props)), data_(std::move(data)), api_(std::move(api)) {}

// The boundary to the script: a BridgeError passes unchanged with its code, while another standard
// exception is logged and replaced by a general FAILED, so its text stays in the log and does not
// reach the page.
QCoro::Task<boost::json::value> TorvelHtmlBridge::call(QString method, boost::json::array args) {
    try {
        auto task = dispatch(std::move(method), std::move(args));
        boost::json::value answer = co_await std::move(task);
        co_return answer;
    } catch (const BridgeError&) {
        throw;
    } catch (const std::exception& error) {
        qWarning("[torvel_html] bridge call failure: %s", error.what());
        throw failed(QStringLiteral("요청을 처리하지 못했습니다"));
    }
}

// Gate for methods that take a table id: it returns the id only once the table is declared and,
// for a write, both the view and that table's write list allow it. Call it before touching data
// with the id.
std::int64_t TorvelHtmlBridge::access(const boost::json::value& tableId, const QString& method) const {
    if (!posInt(tableId))
        throw invalid(QStringLiteral("tableId 가 올바르지 않습니다"));
    const std::int64_t id = asInt(tableId);
    const TorvelHtmlAccess* entry = nullptr;
    for (const auto& item : props_.dataAccess) {
        // The first entry for a table decides; a second entry with the same id would not add its
        // writes.
        if (item.tableId == id) {
            entry = &item;
            break;
        }
    }
    if (!entry)
        throw notAllowed(QStringLiteral("이 화면이 선언하지 않은 데이터입니다"));
    if (isWrite(method)) {
        if (!view_->canWrite())
            throw notAllowed(QStringLiteral("읽기 전용 화면에서는 데이터를 바꿀 수 없습니다"));
        // The list is per method: a table declared with "updateRow" alone still refuses
        // "deleteRow".
        if (!entry->write.contains(method))
            throw notAllowed(QStringLiteral("이 화면이 선언하지 않은 쓰기입니다"));
    }
    return id;
}

// Loads a table's columns on first use and answers from columns_ afterwards. A failed load throws
// before the insert, so the next call tries again.
QCoro::Task<QList<ViewerColumnDto>> TorvelHtmlBridge::columnsOf(std::int64_t tableId) {
    if (const auto it = columns_.constFind(tableId); it != columns_.constEnd()) {
        auto copy = *it;
        co_return copy;
    }
    auto load = data_->loadMeta(tableId);
    const ViewerMetaDto meta = co_await std::move(load);
    columns_.insert(tableId, meta.columns);
    // Copied from the local metadata rather than looked up again. Two calls waiting at once may
    // both load; the later insert simply replaces the entry.
    auto copy = meta.columns;
    co_return copy;
}

// Turns a refusal in the answer into a BridgeError. saveCells() relies on that type to tell "the
// service said no" from "no answer came".
QCoro::Task<void> TorvelHtmlBridge::save(std::int64_t tableId, ViewerChangesRequest request) {
    auto task = data_->saveChanges(tableId, std::move(request));
    const ViewerChangesResponseDto answer = co_await std::move(task);
    if (!answer.success)
        throw failed(QStringLiteral("저장하지 못했습니다"));
}

// Returns normally when the cells are known to be written, directly or by reading the row back;
// otherwise it throws. Repeating the check is harmless, since it only reads.
QCoro::Task<void> TorvelHtmlBridge::saveCells(std::int64_t tableId, std::int64_t rowId,
                                              QList<QPair<QString, QString>> values) {
    std::exception_ptr failure;
    try {
        auto saving = save(tableId, cellChanges(rowId, values));
        co_await std::move(saving);
    } catch (const BridgeError&) {
        throw; // refused: the service answered
    } catch (...) {
        // Kept instead of handled here because co_await is not allowed inside a catch block, and
        // the read-back below has to wait.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Done after the client stopped waiting, perhaps: the row read back tells.
    const std::shared_ptr<BoardDataSource> data = data_;
    // The lambda is no coroutine itself: it passes its captures by value to readRow(), so a
    // running read does not depend on the lambda staying alive.
    std::function<QCoro::Task<std::optional<ViewerRowDto>>()> read = [data, tableId, rowId] {
        return readRow(data, tableId, rowId);
    };
    std::function<bool(const std::optional<ViewerRowDto>&)> done = [values](const std::optional<ViewerRowDto>& row) {
        // Only the written cells are compared; others may have changed meanwhile. A cell absent
        // from the row reads as empty text, so writing "" counts as done when the cell is missing.
        // A missing row never counts as done.
        return row && std::all_of(values.cbegin(), values.cend(), [&row](const QPair<QString, QString>& cell) {
                   return row->cells.value(cell.first) == cell.second;
               });
    };
    auto settling = settleByReading<std::optional<ViewerRowDto>>(failure, kArea, {}, std::move(read), std::move(done));
    const ReadBack<std::optional<ViewerRowDto>> settled = co_await std::move(settling);
    // When the reading does not confirm the write, the script gets the write's own failure.
    if (settled.outcome != WriteOutcome::saved)
        std::rethrow_exception(failure);
}

QCoro::Task<boost::json::value> TorvelHtmlBridge::writeCells(std::int64_t tableId, std::int64_t rowId,
                                                             QList<QPair<QString, QString>> values) {
    // The columns come first: once the cells are written, a failed read must not turn the write into a failure.
    auto columnsTask = columnsOf(tableId);
    const QList<ViewerColumnDto> columns = co_await std::move(columnsTask);
    auto saving = saveCells(tableId, rowId, values);
    co_await std::move(saving);
    // Reached only when saveCells() did not throw, so listeners are not told of a change that
    // failed.
    view_->emitChange(tableId);
    // The answer holds just the cells written, not the full row, and no "dataRowId".
    co_return torvelRowObject(columns, rowId, values);
}

// Returns the new row's number. Unlike an update, a lost answer is not settled by reading: two
// rows with equal cells look the same, so the doubt is passed on to the script.
QCoro::Task<std::int64_t> TorvelHtmlBridge::addRow(std::int64_t tableId, QList<QPair<QString, QString>> values) {
    std::exception_ptr failure;
    try {
        auto adding = addRowWith(data_, tableId, std::move(values));
        const std::int64_t rowNum = co_await std::move(adding);
        co_return rowNum;
    } catch (...) {
        failure = std::current_exception();
    }
    // Sent and not answered, now or in time: the row may be made, now or later, and nothing in a row says whose
    // add made it. The script hears so; its next ask adds.
    if (mayHaveBeenDone(failure))
        throw addNotConfirmed();
    // The add is known not to have been done, so the original error stands, a refusal from
    // addRowWith() included.
    std::rethrow_exception(failure);
}

// Run before an update. True means an earlier doubtful delete did go through, so the number no
// longer holds the row the script meant and the update must not be sent; false means there was no
// doubt or the same row is still there. Example: the kept row has data row id 900; reading 900
// again gives false, reading 911 or no row gives true.
QCoro::Task<bool> TorvelHtmlBridge::settleDoubtfulDelete(std::int64_t tableId, std::int64_t rowId) {
    const std::pair<std::int64_t, std::int64_t> key{tableId, rowId};
    const ViewerRowDto* earlier = doubtfulDeletes_.find(key);
    if (!earlier)
        co_return false;
    // Copied before waiting: another call may forget or replace the entry during the read, which
    // would leave the pointer dangling.
    const ViewerRowDto first = *earlier;
    auto reading = readRow(data_, tableId, rowId);
    const std::optional<ViewerRowDto> now = co_await std::move(reading);
    const SameRow same = now ? sameRow(first, *now) : SameRow::no;
    // Thrown before forget(), so the doubt remains and the next attempt checks again. A failed
    // read above keeps it the same way.
    if (same == SameRow::cannotTell)
        throw notKnown();
    doubtfulDeletes_.forget(key);
    co_return same == SameRow::no;
}

// Deletes by row number without hitting a row that has since taken that number. It reads the row,
// settles an earlier doubtful delete, sends the delete, and on a lost answer reads again and
// compares. The change is announced on each path that ends with the row gone.
QCoro::Task<void> TorvelHtmlBridge::deleteRow(std::int64_t tableId, std::int64_t rowId) {
    const std::pair<std::int64_t, std::int64_t> key{tableId, rowId};
    const std::shared_ptr<BoardDataSource> data = data_;
    // The row as the service holds it before the delete: read back after a lost answer, it tells whether
    // the number still holds that row. Not readable: nothing is sent.
    auto reading = readRow(data, tableId, rowId);
    const std::optional<ViewerRowDto> seen = co_await std::move(reading);
    // Looked up after the read above, and used with no wait in between, so the pointer is still
    // good.
    if (const ViewerRowDto* earlier = doubtfulDeletes_.find(key)) {
        // An earlier delete of it may have been done: sent again only while the number holds that same row,
        // so that no other member's row under the number is deleted.
        const SameRow same = seen ? sameRow(*earlier, *seen) : SameRow::no;
        if (same == SameRow::cannotTell)
            throw notKnown();
        doubtfulDeletes_.forget(key);
        // The number is free or holds a different row: the earlier delete did its work, so the
        // call succeeds without sending a second one.
        if (same == SameRow::no) {
            view_->emitChange(tableId);
            co_return;
        }
    }
    std::optional<ViewerChangesResponseDto> answer;
    std::exception_ptr failure;
    try {
        ViewerChangesRequest request;
        request.changes.append(ViewerChangeItem::forRowDelete(rowId));
        auto saving = data->saveChanges(tableId, std::move(request));
        // `success` is examined after the try block, so a refusal is not mistaken for a lost
        // answer.
        answer = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!answer->success)
            throw failed(QStringLiteral("저장하지 못했습니다"));
        view_->emitChange(tableId);
        co_return;
    }
    // Failed in a way that rules out the delete having been done: nothing to read back.
    if (!mayHaveBeenDone(failure))
        std::rethrow_exception(failure);
    // No row was under the number even before the delete was sent, so there is none to compare and
    // the goal is met.
    if (!seen) {
        view_->emitChange(tableId);
        co_return;
    }
    // Done after the client stopped waiting, perhaps: the number read again tells, when it is free or its row
    // can be told apart.
    std::optional<ViewerRowDto> now;
    std::exception_ptr readFailure;
    try {
        auto again = readRow(data, tableId, rowId);
        now = co_await std::move(again);
    } catch (...) {
        readFailure = std::current_exception();
    }
    // A failed read tells nothing, while a successful read that finds no row means the number is
    // free and the delete is done.
    const SameRow same = readFailure ? SameRow::cannotTell : now ? sameRow(*seen, *now) : SameRow::no;
    if (readFailure)
        logReadBackFailure(kArea, readFailure);
    switch (same) {
    case SameRow::no:
        view_->emitChange(tableId);
        co_return;
    // The very row seen before is still there, so the delete did not take effect and its failure
    // is reported.
    case SameRow::yes:
        std::rethrow_exception(failure);
    case SameRow::cannotTell:
        // Keeps the row as it was before the delete, not as read afterwards, so the next delete or
        // update of this number can compare against the row first meant.
        doubtfulDeletes_.remember(key, *seen);
        throw notKnown();
    }
}

// Picks the branch by method name. Each branch checks its arguments before starting any work, so
// INVALID and NOT_ALLOWED mean nothing was sent.
QCoro::Task<boost::json::value> TorvelHtmlBridge::dispatch(QString method, boost::json::array args) {
    if (method == QLatin1String("rows")) {
        const std::int64_t tableId = access(arg(args, 0), method);
        const boost::json::value& queryArg = arg(args, 1);
        if (!queryArg.is_null() && !queryArg.is_object())
            throw invalid(QStringLiteral("query 는 객체여야 합니다"));
        const boost::json::object query = queryArg.is_object() ? queryArg.get_object() : boost::json::object{};
        // Left out, limit is 100 and offset 0. An explicit null is not "left out": it fails the
        // number checks below.
        const boost::json::value limitValue = query.contains("limit") ? query.at("limit") : boost::json::value(100);
        const boost::json::value offsetValue = query.contains("offset") ? query.at("offset") : boost::json::value(0);
        if (!posInt(limitValue) || asInt(limitValue) > 500)
            throw invalid(QStringLiteral("limit 은 1~500"));
        // Not posInt(), because 0 is a valid offset.
        const auto offset = number(offsetValue);
        // Within the whole numbers a script's number holds exactly, so it converts to a row offset.
        if (!offset || !std::isfinite(*offset) || *offset < 0 || *offset != std::trunc(*offset) ||
            *offset >= 9.007199254740992e15)
            throw invalid(QStringLiteral("offset 은 0 이상"));
        // Stays nullopt when the query has no filter; an empty array from the script is passed on
        // as an empty array.
        std::optional<boost::json::array> filters;
        if (const auto* filter = query.if_contains("filter")) {
            if (!filter->is_array())
                throw invalid(QStringLiteral("filter 는 배열"));
            boost::json::array out;
            for (const auto& element : filter->get_array()) {
                // if_object() gives null for a non-object element, and the lookups then stay null
                // too, so one check below covers all the malformed shapes.
                const auto* map = element.if_object();
                const auto* column = map ? map->if_contains("columnId") : nullptr;
                const auto* op = map ? map->if_contains("op") : nullptr;
                if (!column || !posInt(*column) || !op || !op->is_string() ||
                    !operators().contains(bridgeText(op->get_string())))
                    throw invalid(QStringLiteral("filter 모양이 틀렸습니다"));
                // For example {"columnId": 12, "op": "ne", "value": 3} goes out as {"columnId":
                // 12, "operator": "neq", "value": "3"}.
                out.push_back(
                    boost::json::object{{"columnId", asInt(*column)},
                                        {"operator", jsonText(operators().value(bridgeText(op->get_string())))},
                                        {"value", filterText(map->if_contains("value"))}});
            }
            filters = std::move(out);
        }
        std::optional<std::int64_t> sortColumn;
        std::optional<QString> sortDirection;
        // Only the first sort entry is used. A sort that is not an array, or is empty, is ignored,
        // while a malformed first entry is refused.
        if (const auto* sort = query.if_contains("sort"); sort && sort->is_array() && !sort->get_array().empty()) {
            const auto* first = sort->get_array()[0].if_object();
            const auto* column = first ? first->if_contains("columnId") : nullptr;
            const auto* direction = first ? first->if_contains("direction") : nullptr;
            if (!column || !posInt(*column) || !direction || !direction->is_string() ||
                (direction->get_string() != "asc" && direction->get_string() != "desc"))
                throw invalid(QStringLiteral("sort 모양이 틀렸습니다"));
            sortColumn = asInt(*column);
            sortDirection = bridgeText(direction->get_string());
        }
        auto columnsTask = columnsOf(tableId);
        const QList<ViewerColumnDto> columns = co_await std::move(columnsTask);
        const std::int64_t limit = asInt(limitValue);
        const auto offsetInt = static_cast<std::int64_t>(*offset);
        auto rowsTask = api_->pagedRows(tableId, filters, limit, offsetInt, sortColumn, sortDirection);
        const ViewerRowsDto page = co_await std::move(rowsTask);
        boost::json::array rows;
        for (const auto& row : page.rows) {
            QList<QPair<QString, QString>> values;
            for (auto it = row.cells.constBegin(); it != row.cells.constEnd(); ++it)
                values.append({it.key(), it.value()});
            // Writes address rows by their number, so reads hand out that same number.
            rows.push_back(torvelRowObject(columns, row.rowNum, values, row.dataRowId));
        }
        // "total" is the count reported by the service, not the number of rows on this page.
        co_return boost::json::object{{"rows", std::move(rows)}, {"total", page.totalRows}};
    }
    if (method == QLatin1String("columns")) {
        const std::int64_t tableId = access(arg(args, 0), method);
        auto task = columnsOf(tableId);
        const QList<ViewerColumnDto> columns = co_await std::move(task);
        boost::json::array out;
        for (const auto& column : columns)
            out.push_back(columnObject(column));
        co_return out;
    }
    if (method == QLatin1String("createRow")) {
        const std::int64_t tableId = access(arg(args, 0), method);
        const auto values = checkValues(arg(args, 1));
        // Read before the write: a failed read then leaves nothing behind.
        auto columnsTask = columnsOf(tableId);
        const QList<ViewerColumnDto> columns = co_await std::move(columnsTask);
        // The values go with the add: the row never stands empty.
        auto adding = addRow(tableId, values);
        const std::int64_t rowNum = co_await std::move(adding);
        view_->emitChange(tableId);
        co_return torvelRowObject(columns, rowNum, values);
    }
    if (method == QLatin1String("updateRow")) {
        const std::int64_t tableId = access(arg(args, 0), method);
        if (!posInt(arg(args, 1)))
            throw invalid(QStringLiteral("rowId 가 올바르지 않습니다"));
        const std::int64_t rowId = asInt(arg(args, 1));
        const auto values = checkValues(arg(args, 2));
        // Must come before the write: after a delete in doubt the number may hold another row, and
        // the new cells would land in it.
        auto checking = settleDoubtfulDelete(tableId, rowId);
        if (co_await std::move(checking))
            throw failed(QStringLiteral("저장하지 못했습니다"));
        auto writing = writeCells(tableId, rowId, values);
        boost::json::value row = co_await std::move(writing);
        co_return row;
    }
    if (method == QLatin1String("deleteRow")) {
        const std::int64_t tableId = access(arg(args, 0), method);
        if (!posInt(arg(args, 1)))
            throw invalid(QStringLiteral("rowId 가 올바르지 않습니다"));
        auto deleting = deleteRow(tableId, asInt(arg(args, 1)));
        co_await std::move(deleting);
        co_return boost::json::value(nullptr);
    }
    if (method == QLatin1String("navigate")) {
        // The id is accepted as text of 1 to 12 digits: "42" passes, while the number 42 and a
        // path do not.
        static const QRegularExpression pageId(QStringLiteral("^\\d{1,12}$"));
        const auto& target = arg(args, 0);
        if (!target.is_string() || !pageId.match(bridgeText(target.get_string())).hasMatch())
            throw invalid(QStringLiteral("페이지 id 만 받습니다"));
        if (!view_->navigate(bridgeText(target.get_string())))
            throw notFound(QStringLiteral("페이지가 없습니다"));
        co_return boost::json::value(nullptr);
    }
    if (method == QLatin1String("refresh")) {
        const auto& slot = arg(args, 0);
        if (!slot.is_null() && !slot.is_string())
            throw invalid(QStringLiteral("slotId 는 문자열"));
        // No argument and null both reach the view as nullopt; a string, even an empty one, is
        // passed as a slot id.
        view_->refresh(slot.is_string() ? std::optional<QString>(bridgeText(slot.get_string())) : std::nullopt);
        co_return boost::json::value(nullptr);
    }
    if (method == QLatin1String("user")) {
        auto user = view_->user();
        if (!user)
            throw notAllowed(QStringLiteral("로그인 사용자가 없습니다"));
        co_return *user;
    }
    if (method == QLatin1String("toast")) {
        const auto& value = arg(args, 0);
        // A toast is not refused for its type: null shows as empty text, and a number or object is
        // shown as its JSON.
        QString message = value.is_null()     ? QString()
                          : value.is_string() ? bridgeText(value.get_string())
                                              : QString::fromStdString(boost::json::serialize(value));
        if (message.size() > 200)
            message = message.left(200);
        const auto& kindValue = arg(args, 1);
        // Kinds other than "success" and "error" fall back to "info" without an error.
        QString kind = QStringLiteral("info");
        if (kindValue.is_string() && (kindValue.get_string() == "success" || kindValue.get_string() == "error"))
            kind = bridgeText(kindValue.get_string());
        view_->toast(message, kind);
        co_return boost::json::value(nullptr);
    }
    if (method == QLatin1String("openDialog")) {
        const auto& id = arg(args, 0);
        if (!id.is_string() || !isTorvelSlotId(bridgeText(id.get_string())))
            throw invalid(QStringLiteral("대화창 id 가 올바르지 않습니다"));
        const QString dialogId = bridgeText(id.get_string());
        // A well-formed id is not enough: the dialog must also be among those the page declared.
        const bool declared = std::any_of(props_.dialogs.cbegin(), props_.dialogs.cend(),
                                          [&](const TorvelHtmlDialog& d) { return d.id == dialogId; });
        if (!declared)
            throw notFound(QStringLiteral("대화창이 없습니다"));
        auto task = view_->openDialog(dialogId);
        // Waits until the view's dialog task ends and hands its answer to the script unchanged.
        boost::json::value answer = co_await std::move(task);
        co_return answer;
    }
    // Accepted without effect, so a script calling it gets null rather than an unknown-method
    // error.
    if (method == QLatin1String("closeDialog"))
        co_return boost::json::value(nullptr);
    if (method == QLatin1String("confirm")) {
        const auto& messageValue = arg(args, 0);
        if (!messageValue.is_string())
            throw invalid(QStringLiteral("message 는 1~500자 문자열이어야 합니다"));
        const QString message = bridgeText(messageValue.get_string());
        // Trimming serves the blank test only: "   " is refused, but the message is shown with its
        // own spacing.
        if (message.trimmed().isEmpty() || message.size() > 500)
            throw invalid(QStringLiteral("message 는 1~500자 문자열이어야 합니다"));
        const auto& optionsValue = arg(args, 1);
        std::optional<QString> label;
        bool destructive = false;
        // Options are lenient: a non-object, or a member of the wrong type, leaves the defaults of
        // no label and not destructive.
        if (const auto* options = optionsValue.if_object()) {
            if (const auto* l = options->if_contains("confirmLabel"); l && l->is_string())
                label = bridgeText(l->get_string()).trimmed();
            if (const auto* d = options->if_contains("destructive"); d && d->is_bool())
                destructive = d->get_bool();
        }
        auto task = view_->confirm(message, label, destructive);
        const bool confirmed = co_await std::move(task);
        co_return confirmed;
    }
    if (method == QLatin1String("subscribe")) {
        // Called for its checks; the returned id is not needed. A table the page did not declare
        // throws here.
        access(arg(args, 0), method);
        co_return boost::json::value(nullptr);
    }
    if (method == QLatin1String("unsubscribe"))
        co_return boost::json::value(nullptr);
    // Known names that always end in NOT_FOUND, which lets a script tell "no grid here" from a
    // misspelt method, reported as INVALID below.
    if (method == QLatin1String("gridAddRow") || method == QLatin1String("gridAddSubRow") ||
        method == QLatin1String("gridExpandRow") || method == QLatin1String("gridSelection"))
        throw notFound(QStringLiteral("그 슬롯에 그리드보드가 없습니다"));
    throw invalid(QStringLiteral("모르는 메서드: ") + method);
}

} // namespace vl

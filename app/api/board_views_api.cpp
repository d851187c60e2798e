/*
 * Reads the rows, groups and update entries that the board views show. Each method builds a path
 * and query for one table or listing. Methods that return a page of rows all go through rows(),
 * while the others await the response and decode it with a body parser suited to its shape. Those
 * parsers are lenient about missing containers and return nothing or an empty list, but errors
 * raised while an element is decoded still reach the caller.
 */
#include "app/api/board_views_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "app/api/rows_answer.h"
#include "app/api/dto/board_reading.h"
#include "kit/http/http_client.h"
#include "kit/json/json_writer.h"

#include <cmath>
#include <limits>

namespace vl {

using kit::http::QueryParameters;
using kit::http::Response;

namespace {

QString viewerDataPath(std::int64_t tableId) { return QStringLiteral("/api/viewer/data/") + QString::number(tableId); }

QString number(std::int64_t value) { return QString::number(value); }

// The list of a list answer: "data" itself when a list, its `member` when "data" is an object holding
// a list there, else nothing. Never the root.
template <class T>
QList<T> listOf(const boost::json::value& body, std::string_view member) {
    // Points into the body and copies nothing. It stays null for every shape that is not accepted,
    // which ends in an empty list and not in an error.
    const boost::json::array* list = nullptr;
    if (const auto* root = body.if_object()) {
        if (const auto* data = root->if_contains("data")) {
            if (data->is_array()) {
                list = &data->get_array();
            } else if (const auto* object = data->if_object()) {
                if (const auto* inner = object->if_contains(member); inner && inner->is_array())
                    list = &inner->get_array();
            }
        }
    }
    QList<T> out;
    if (!list)
        return out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Elements that are not objects are skipped, but the label keeps the received position:
        // for [{…}, 5, {…}] the two results are read as "data[0]" and "data[2]".
        if (const auto* element = (*list)[i].if_object())
            out.append(T::fromJson(kit::JsonReader(*element, QStringLiteral("data[%1]").arg(i))));
    }
    return out;
}

} // namespace

// None means that the body has no "data" object. An object that lacks members still gives a row,
// filled with what could be read.
std::optional<ViewerRowDto> singleRowFromBody(const boost::json::value& body, std::int64_t requestedRowNum) {
    const auto* root = body.if_object();
    const auto* data = root ? root->if_contains("data") : nullptr;
    if (!data || !data->is_object())
        return std::nullopt;
    const kit::JsonReader json(data->get_object(), QStringLiteral("data"));
    ViewerRowDto row;
    // An answer that omits its number takes the one asked for, so a request for row 7 yields row 7
    // and the caller can still match it.
    row.rowNum = dto::pickNumber(json, {"rowNum", "row_num"}).value_or(requestedRowNum);
    // Where the service gives it, the id tells the row from a later one under the same number.
    row.dataRowId = json.optInteger("dataRowId");
    row.cells = dto::boardCells(json.find("cells"));
    if (const auto* setting = json.optObject("setting"))
        row.setting = *setting;
    return row;
}

// Accepts the list under "data" or at the root, in either spelling of its key. Numbers that fit a
// signed 64-bit id are kept in order, duplicates included, and other elements are dropped.
QList<std::int64_t> rowFieldsFromBody(const boost::json::value& body) {
    QList<std::int64_t> out;
    const boost::json::value* scope = &body;
    if (const auto* root = body.if_object()) {
        // Any "data" that is not null replaces the root. If it is a list or a plain value, the
        // result is empty and the root is not searched.
        if (const auto* data = root->if_contains("data"); data && !data->is_null())
            scope = data;
    }
    const auto* object = scope->if_object();
    if (!object)
        return out;
    const auto* list = object->if_contains("rowFields");
    // The second spelling is tried only when the first is absent or null; a "rowFields" of the
    // wrong kind gives an empty result.
    if (!list || list->is_null())
        list = object->if_contains("row_fields");
    if (!list || !list->is_array())
        return out;
    for (const auto& element : list->get_array()) {
        if (element.is_int64()) {
            out.append(element.get_int64());
        } else if (element.is_uint64()) {
            // Beyond the signed range the cast would turn the id negative, so such a number is
            // dropped.
            if (element.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                out.append(std::int64_t(element.get_uint64()));
        } else if (element.is_double()) {
            // Fractions are cut toward zero: 12.9 gives 12 and -3.7 gives -3.
            const double truncated = std::trunc(element.get_double());
            // Converting a double outside the target range is undefined, so it is tested first.
            // The upper bound is exclusive because 2^63 exists as a double but not as an int64.
            // NaN fails both comparisons and is dropped.
            if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
                out.append(std::int64_t(truncated));
        }
    }
    return out;
}

BoardViewsApi::BoardViewsApi(kit::http::HttpClient* client) : client_(client) {}

// Without a client of its own, the object asks for the process-wide one on each call, so it
// follows a replacement. A client passed to the constructor is only pointed to and must outlive
// this object.
kit::http::HttpClient& BoardViewsApi::client() { return client_ ? *client_ : apiClient(); }

// The common end of all calls that return a page of rows; it passes on the task of getRows without
// awaiting it.
QCoro::Task<ViewerRowsDto> BoardViewsApi::rows(QString path, QueryParameters query) {
    return api::getRows(client(), std::move(path), std::move(query));
}

QCoro::Task<std::optional<ViewerRowDto>> BoardViewsApi::firstRowSorted(std::int64_t tableId, QString sortCol) {
    // Descending order with a limit of one makes the service pick the row that sorts highest, so
    // no page has to be searched here.
    QueryParameters query{{QStringLiteral("offset"), QStringLiteral("0")},
                          {QStringLiteral("limit"), QStringLiteral("1")},
                          {QStringLiteral("sortCol"), sortCol},
                          {QStringLiteral("sortDir"), QStringLiteral("desc")}};
    auto request = rows(viewerDataPath(tableId), std::move(query));
    const ViewerRowsDto page = co_await std::move(request);
    // An empty table is a normal outcome and gives none; first() must not be called on an empty
    // list.
    if (page.rows.isEmpty())
        co_return std::nullopt;
    co_return page.rows.first();
}

QCoro::Task<std::optional<ViewerRowDto>> BoardViewsApi::singleRow(std::int64_t tableId, std::int64_t rowNum) {
    const QString path = viewerDataPath(tableId) + QStringLiteral("/row/") + number(rowNum);
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    // The requested number goes along as the fallback for an answer that does not repeat it.
    co_return singleRowFromBody(response.data, rowNum);
}

QCoro::Task<QList<std::int64_t>> BoardViewsApi::rowFields(std::int64_t tableId) {
    const QString path = viewerDataPath(tableId) + QStringLiteral("/rowFields");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return rowFieldsFromBody(response.data);
}

QCoro::Task<ViewerRowsDto> BoardViewsApi::newestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset) {
    // The sort column is a name here, whereas pagedRows sends a column number under the same key.
    QueryParameters query{{QStringLiteral("offset"), number(offset)},
                          {QStringLiteral("limit"), number(limit)},
                          {QStringLiteral("sortCol"), QStringLiteral("_createdAt")},
                          {QStringLiteral("sortDir"), QStringLiteral("desc")}};
    return rows(viewerDataPath(tableId), std::move(query));
}

QCoro::Task<ViewerRowsDto> BoardViewsApi::pagedRows(std::int64_t tableId, std::optional<boost::json::array> filters,
                                                    std::int64_t limit, std::int64_t offset,
                                                    std::optional<std::int64_t> sortCol,
                                                    std::optional<QString> sortDir) {
    QueryParameters query{{QStringLiteral("offset"), number(offset)}, {QStringLiteral("limit"), number(limit)}};
    // Column and direction are added independently, so a caller that gives only one of them sends
    // only that one, and with neither the order is left to the service.
    if (sortCol)
        query.append({QStringLiteral("sortCol"), number(*sortCol)});
    if (sortDir)
        query.append({QStringLiteral("sortDir"), *sortDir});
    // An empty filter list counts as no filter and the parameter is left out. Otherwise the whole
    // list travels as compact JSON in one query value.
    if (filters && !filters->empty())
        query.append({QStringLiteral("filters"), api::compactJson(*filters)});
    return rows(viewerDataPath(tableId), std::move(query));
}

QCoro::Task<ViewerRowsDto> BoardViewsApi::timeline(std::int64_t tableId, std::int64_t timelineColumnId,
                                                   QString startDate, QString endDate, std::int64_t offset) {
    // The page size is fixed, so a caller moves through a long range by changing the offset alone.
    QueryParameters query{{QStringLiteral("timelineColumnId"), number(timelineColumnId)},
                          {QStringLiteral("startDate"), startDate},
                          {QStringLiteral("endDate"), endDate},
                          {QStringLiteral("offset"), number(offset)},
                          {QStringLiteral("limit"), number(kTimelinePageSize)}};
    return rows(viewerDataPath(tableId) + QStringLiteral("/timeline"), std::move(query));
}

QCoro::Task<KanbanDataDto> BoardViewsApi::kanban(std::int64_t tableId, std::int64_t kanbanColumnField,
                                                 std::optional<QStringList> kanbanColumns) {
    QueryParameters query{{QStringLiteral("kanbanColumnField"), number(kanbanColumnField)}};
    // Unlike the filters of pagedRows, an empty list is still sent, as "[]"; only an absent one
    // drops the parameter.
    if (kanbanColumns)
        query.append({QStringLiteral("kanbanColumns"), api::compactJson(kit::toJson(*kanbanColumns))});
    const QString path = viewerDataPath(tableId) + QStringLiteral("/kanban");
    auto request = client().get(path, std::move(query));
    const Response response = co_await std::move(request);
    // The tolerant envelope reader is used here: when "data" is not an object, the board is read
    // from the root of the answer.
    co_return KanbanDataDto::fromJson(api::unwrapEnvelope(response.data));
}

QCoro::Task<ViewerRowsDto> BoardViewsApi::calendar(std::int64_t tableId, std::int64_t dateColumn, QString gridStart,
                                                   QString gridEnd, int month, int year) {
    // Sends the month and the grid's date range together. There is no offset: a calendar is one
    // request, cut off at kCalendarLimit rows.
    QueryParameters query{{QStringLiteral("year"), number(year)},
                          {QStringLiteral("month"), number(month)},
                          {QStringLiteral("limit"), number(kCalendarLimit)},
                          {QStringLiteral("dateColumn"), number(dateColumn)},
                          {QStringLiteral("gridStart"), gridStart},
                          {QStringLiteral("gridEnd"), gridEnd}};
    return rows(viewerDataPath(tableId) + QStringLiteral("/calendar"), std::move(query));
}

QCoro::Task<QList<DataTableDto>> BoardViewsApi::groups() {
    // Stays empty only after a 404. The second request needs this flag because co_await is not
    // allowed inside a catch handler, so the retry has to run after the block.
    std::optional<Response> answer;
    try {
        const QString path = QStringLiteral("/api/viewer/tables");
        auto request = client().get(path);
        answer = co_await std::move(request);
    } catch (const kit::http::HttpError& error) {
        // An error without a response, such as a lost connection, says nothing about the path and
        // is rethrown, as is every status but 404.
        if (!error.response() || error.response()->statusCode != 404)
            throw;
    }
    if (!answer) {
        // Services before the rename only know the older path.
        const QString path = QStringLiteral("/api/viewer/groups");
        auto request = client().get(path);
        answer = co_await std::move(request);
    }
    // Both paths are read alike: a list directly under "data", or one in its "groups" member.
    co_return listOf<DataTableDto>(answer->data, "groups");
}

QCoro::Task<QList<FileGroupDto>> BoardViewsApi::fileGroups() {
    const QString path = QStringLiteral("/api/file/groups");
    auto request = client().get(path);
    const Response response = co_await std::move(request);
    co_return listOf<FileGroupDto>(response.data, "groups");
}

QCoro::Task<QList<LastUpdateDto>> BoardViewsApi::lastUpdates(std::int64_t tableId) {
    const QString path = QStringLiteral("/api/viewer/last-update/") + number(tableId);
    // Always asks for the first page, so entries beyond kLastUpdatesLimit are not returned.
    QueryParameters query{{QStringLiteral("offset"), QStringLiteral("0")},
                          {QStringLiteral("limit"), number(kLastUpdatesLimit)}};
    auto request = client().get(path, std::move(query));
    const Response response = co_await std::move(request);
    // When "data" is an object, this answer keeps its list under "items", not under "groups" as
    // the two listings above do.
    co_return listOf<LastUpdateDto>(response.data, "items");
}

} // namespace vl

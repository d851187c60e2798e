/*
 * Passes table reads and writes on to the controller that the lookup gives at the moment of the
 * call, while single-row and newest-row reads go through two optional reader functions instead.
 * Each write first copies the refusal callback, starts the request, then awaits it inside a
 * wrapper that recognises a refusal both as a thrown error and as an error code in an ordinary
 * answer. Reads skip that wrapper. The base class gives three throwing defaults, so a source
 * overrides only the optional operations it can do.
 */
#include "app/board/board_data_source.h"

#include "app/api/error_messages.h"
#include "kit/http/http_error.h"

#include <stdexcept>

namespace vl {

namespace {

const QString kWriteDenied = QStringLiteral("TABLE_WRITE_DENIED");
const QString kRowNotFound = QStringLiteral("ROW_NOT_FOUND");

// Both the 404 status and the code must match. A 404 with another code, or an error of another
// type, gives false, so loadRow passes it on. The pointer must not be null, as
// std::rethrow_exception requires one that holds an exception.
bool isRowNotFound(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const kit::http::HttpError& error) {
        return error.statusCode() == 404 && viewerRejectionCode(failure) == kRowNotFound;
    } catch (...) {}
    return false;
}

// The refusal is noted before the caller sees the answer or the error, so the permission is already
// dropped when the caller shows its message. The callback is a copy: the source may be released while the
// write runs.
template <typename Answer>
QCoro::Task<Answer> notingRefusal(PageContentBoardDataSource::WriteDenied writeDenied, std::int64_t tableId,
                                  QCoro::Task<Answer> sending) {
    // Held outside the try block so that the answer outlives it and is handed over only after the
    // refusal has been noted.
    std::optional<Answer> answer;
    std::optional<QString> code;
    try {
        answer = co_await std::move(sending);
        code = answer->errorCode;
    } catch (...) {
        // The refusal came as an error. It is rethrown unchanged after the callback; an empty
        // callback is skipped, as calling an empty std::function would itself throw and hide the
        // error.
        if (viewerRejectionCode(std::current_exception()) == kWriteDenied && writeDenied)
            writeDenied(tableId);
        throw;
    }
    // The refusal came inside an ordinary answer, which is still returned. An answer without a
    // code compares unequal here.
    if (code == kWriteDenied && writeDenied)
        writeDenied(tableId);
    co_return std::move(*answer);
}

} // namespace

QCoro::Task<std::optional<ViewerRowDto>> BoardDataSource::loadRow(std::int64_t, std::int64_t) {
    throw std::logic_error("this data source reads no single row");
    // Not reached, but a co_return makes this function a coroutine: the error is kept in the task
    // and appears at co_await instead of at the call. The same holds for the two defaults below.
    co_return std::nullopt;
}

QCoro::Task<ViewerAddRowResponseDto> BoardDataSource::addRowWithCells(std::int64_t, QList<CellValue>) {
    throw std::logic_error("this data source adds no row with values");
    co_return {};
}

QCoro::Task<ViewerRowsDto> BoardDataSource::loadNewestRows(std::int64_t, std::int64_t, std::int64_t) {
    throw std::logic_error("this data source reads no newest rows");
    co_return {};
}

// The callback and both readers may be empty and are tested before use. The controller lookup is
// called without a test, so it must be set.
PageContentBoardDataSource::PageContentBoardDataSource(ControllerLookup controller, WriteDenied writeDenied,
                                                       RowReader readRow, NewestRowsReader readNewestRows)
    : controller_(std::move(controller)),
      writeDenied_(std::move(writeDenied)),
      readRow_(std::move(readRow)),
      readNewestRows_(std::move(readNewestRows)) {}

QCoro::Task<ViewerRowsDto> PageContentBoardDataSource::loadNewestRows(std::int64_t tableId, std::int64_t limit,
                                                                      std::int64_t offset) {
    if (!readNewestRows_)
        throw std::logic_error("no newest rows reader");
    // The copy lives in this coroutine's frame. A reader that is a lambda coroutine uses captures
    // stored in the callable itself, so the callable has to last as long as the read, even if the
    // source is released meanwhile.
    const NewestRowsReader read = readNewestRows_;
    auto reading = read(tableId, limit, offset);
    co_return co_await std::move(reading);
}

QCoro::Task<ViewerMetaDto> PageContentBoardDataSource::loadMeta(std::int64_t tableId, std::optional<QString> widgetId) {
    // The lookup is made before the await, and nothing after it touches a member; the other
    // forwarding reads follow the same pattern.
    auto loading = controller_().loadViewerMeta(tableId, std::move(widgetId));
    co_return co_await std::move(loading);
}

QCoro::Task<ViewerRowsDto> PageContentBoardDataSource::loadRows(std::int64_t tableId, std::int64_t limit,
                                                                std::int64_t offset, std::optional<QString> search) {
    auto loading = controller_().loadViewerRows(tableId, limit, offset, std::move(search));
    co_return co_await std::move(loading);
}

QCoro::Task<ViewerGroupedRowsDto> PageContentBoardDataSource::loadGroupedRows(std::int64_t tableId, QString groupByCol,
                                                                              std::optional<QString> search) {
    auto loading = controller_().loadGroupedRows(tableId, std::move(groupByCol), std::move(search));
    co_return co_await std::move(loading);
}

QCoro::Task<ViewerRowsDto> PageContentBoardDataSource::loadGroupRows(std::int64_t tableId, QString groupByCol,
                                                                     QString groupValue, std::int64_t offset,
                                                                     std::optional<QString> search) {
    auto loading =
        controller_().loadGroupRows(tableId, std::move(groupByCol), std::move(groupValue), offset, std::move(search));
    co_return co_await std::move(loading);
}

QCoro::Task<ViewerRowsDto> PageContentBoardDataSource::loadSubGridRows(std::int64_t tableId, std::int64_t parentRowKey,
                                                                       std::int64_t offset) {
    auto loading = controller_().loadSubGridRows(tableId, parentRowKey, offset);
    co_return co_await std::move(loading);
}

QCoro::Task<ViewerAddRowResponseDto> PageContentBoardDataSource::addRow(std::int64_t tableId) {
    // Copied before the request starts, so that noting a refusal needs no member of this source
    // once the write is on its way.
    WriteDenied writeDenied = writeDenied_;
    auto sending = controller_().addRow(tableId);
    auto noting = notingRefusal(std::move(writeDenied), tableId, std::move(sending));
    co_return co_await std::move(noting);
}

QCoro::Task<ViewerAddRowResponseDto> PageContentBoardDataSource::addRowWithCells(std::int64_t tableId,
                                                                                 QList<CellValue> cells) {
    WriteDenied writeDenied = writeDenied_;
    auto sending = controller_().addRowWithCells(tableId, std::move(cells));
    auto noting = notingRefusal(std::move(writeDenied), tableId, std::move(sending));
    co_return co_await std::move(noting);
}

QCoro::Task<ViewerChangesResponseDto> PageContentBoardDataSource::saveChanges(std::int64_t tableId,
                                                                              ViewerChangesRequest request) {
    WriteDenied writeDenied = writeDenied_;
    auto sending = controller_().saveChanges(tableId, std::move(request));
    auto noting = notingRefusal(std::move(writeDenied), tableId, std::move(sending));
    co_return co_await std::move(noting);
}

QCoro::Task<std::optional<ViewerRowDto>> PageContentBoardDataSource::loadRow(std::int64_t tableId,
                                                                             std::int64_t rowNum) {
    if (!readRow_)
        throw std::logic_error("no row reader");
    // Copied for the same reason as the newest rows reader: the callable must outlast its running
    // read.
    const RowReader readRow = readRow_;
    std::optional<ViewerRowDto> row;
    // The error is carried out of the handler and sorted below: a missing row becomes none,
    // anything else is thrown on.
    std::exception_ptr failure;
    try {
        auto reading = readRow(tableId, rowNum);
        row = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service answers a number it holds no row under with this refusal.
    if (failure && isRowNotFound(failure))
        co_return std::nullopt;
    // None must mean only that the service holds no such row. BoardRowsController takes none as
    // proof of a finished delete, so a time-out turned into none would drop a row that still
    // exists.
    if (failure)
        std::rethrow_exception(failure);
    co_return row;
}

} // namespace vl

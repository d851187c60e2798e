#pragma once
// The methods an HTML widget's script calls: rows and columns of the tables it declared, row writes,
// navigation, slot refreshes, the signed-in user, toasts, confirmations and dialogs.

#include "app/api/board_views_api.h"
#include "app/api/read_back.h"
#include "app/board/board_data_source.h"
#include "app/screens/page/web/torvel_html.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <cstdint>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace vl {

// The failure of one call; its message is shown to the page as it stands.
class BridgeError : public std::exception {
public:
    BridgeError(QString code, QString message, std::optional<std::int64_t> rowId = std::nullopt)
        : code_(std::move(code)), message_(std::move(message)), rowId_(rowId) {}
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    // The row a partly done write left behind (a new row whose values were not saved).
    const std::optional<std::int64_t>& rowId() const { return rowId_; }
    const char* what() const noexcept override { return "bridge call refused"; }
    boost::json::object toJson() const;

private:
    QString code_;
    QString message_;
    std::optional<std::int64_t> rowId_;
};

// What the host view offers the bridge.
class TorvelHtmlServices {
public:
    virtual ~TorvelHtmlServices() = default;
    virtual bool canWrite() = 0;
    // {"id", "name"} of the signed-in member, or none.
    virtual std::optional<boost::json::object> user() = 0;
    virtual void refresh(std::optional<QString> slotId) = 0;
    virtual bool navigate(const QString& pageId) = 0;
    virtual void toast(const QString& text, const QString& kind) = 0;
    virtual QCoro::Task<bool> confirm(QString message, std::optional<QString> confirmLabel, bool destructive) = 0;
    virtual QCoro::Task<boost::json::value> openDialog(QString dialogId) = 0;
    virtual void emitChange(std::int64_t tableId) = 0;
};

class TorvelHtmlBridge {
public:
    TorvelHtmlBridge(std::shared_ptr<TorvelHtmlServices> view, TorvelHtmlProps props,
                     std::shared_ptr<BoardDataSource> data, std::shared_ptr<BoardViewsApi> api);

    // The method's answer; throws BridgeError for every refusal or failure.
    QCoro::Task<boost::json::value> call(QString method, boost::json::array args);

private:
    QCoro::Task<boost::json::value> dispatch(QString method, boost::json::array args);
    std::int64_t access(const boost::json::value& tableId, const QString& method) const;
    QCoro::Task<QList<ViewerColumnDto>> columnsOf(std::int64_t tableId);
    QCoro::Task<void> save(std::int64_t tableId, ViewerChangesRequest request);
    // Saves the cells of one row; an answer lost on the way is settled by reading the row back.
    QCoro::Task<void> saveCells(std::int64_t tableId, std::int64_t rowId, QList<QPair<QString, QString>> values);
    // Saves the cells of one row, tells the page the table changed and answers the row as the page sees it.
    QCoro::Task<boost::json::value> writeCells(std::int64_t tableId, std::int64_t rowId,
                                               QList<QPair<QString, QString>> values);
    // The number of the row an add of `values` made, only when the service answered it. Refused: FAILED; its
    // answer lost: FAILED saying the row may have been made, and the next add of them adds. A row found with the
    // same values may be another member's: it is never answered as this add's.
    QCoro::Task<std::int64_t> addRow(std::int64_t tableId, QList<QPair<QString, QString>> values);
    QCoro::Task<void> deleteRow(std::int64_t tableId, std::int64_t rowId);
    // Whether an earlier delete of the row, of unknown outcome, is found done: the number is free or holds
    // another row, which a write to it must not reach. Not readable, or the rows not to be told apart:
    // throws, still in doubt.
    QCoro::Task<bool> settleDoubtfulDelete(std::int64_t tableId, std::int64_t rowId);

    std::shared_ptr<TorvelHtmlServices> view_;
    TorvelHtmlProps props_;
    std::shared_ptr<BoardDataSource> data_;
    std::shared_ptr<BoardViewsApi> api_;
    QHash<std::int64_t, QList<ViewerColumnDto>> columns_;
    // Deletes whose outcome is unknown, by table and row number, with the row as the service held it before:
    // numbers are given again, so a later write goes out only while the number is known to hold that row.
    DoubtfulWrites<std::pair<std::int64_t, std::int64_t>, ViewerRowDto> doubtfulDeletes_;
};

// The row object the bridge answers with: one id space, the row number, for reads and writes alike.
boost::json::object torvelRowObject(const QList<ViewerColumnDto>& columns, std::int64_t rowId,
                                    const QList<QPair<QString, QString>>& values,
                                    std::optional<std::int64_t> dataRowId = std::nullopt);

} // namespace vl

/*
 * Asks the service in batches which tables may be written and merges the answers into one map.
 * Batches go out one after another, and an error in one ends the whole fetch without a partial
 * result. The shared instance sits in a single slot that the getter fills on demand and the setter
 * overwrites.
 */
#include "app/api/table_write_access_api.h"

#include "app/api/api_client.h"
#include "kit/http/http_client.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"

#include <boost/json/array.hpp>

#include <algorithm>

namespace vl {

TableWriteAccessApi::TableWriteAccessApi(kit::http::HttpClient* client) : client_(client) {}

// With no client given, apiClient() is looked up on each call, so a later change of it is
// followed.
kit::http::HttpClient& TableWriteAccessApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<QMap<std::int64_t, bool>> TableWriteAccessApi::fetch(QList<std::int64_t> tableIds) {
    QList<std::int64_t> ids;
    for (const auto id : tableIds) {
        if (id > 0)
            ids.append(id);
    }
    // std::unique removes only neighbouring repeats, so the sort must come first: 5, 0, 5, 3
    // becomes 3, 5.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    QMap<std::int64_t, bool> result;
    // With 450 ids the batches hold 200, 200 and 50; mid cuts the last one short.
    for (qsizetype start = 0; start < ids.size(); start += kBatchSize) {
        boost::json::array batch;
        for (const auto id : ids.mid(start, kBatchSize))
            batch.push_back(id);
        const QString path = QStringLiteral("/api/viewer/tables/write-access");
        auto body = kit::http::RequestBody::json(
            kit::JsonObjectBuilder().set("tableIds", boost::json::value(std::move(batch))).take());
        auto request = client().post(path, std::move(body));
        const kit::http::Response response = co_await std::move(request);
        const boost::json::object* answer = response.data.if_object();
        if (answer) {
            // The map may sit under "data" or be the body itself.
            if (const auto* data = answer->if_contains("data"); data && data->is_object())
                answer = &data->get_object();
        }
        if (!answer)
            continue;
        for (const auto& member : *answer) {
            if (!member.value().is_bool())
                continue;
            bool ok = false;
            // JSON keys are text: "12" becomes id 12, and a key that is no whole number is
            // skipped.
            const qint64 id = kit::toQString(member.key()).toLongLong(&ok);
            if (ok)
                result.insert(id, member.value().get_bool());
        }
    }
    co_return result;
}

namespace {

std::shared_ptr<TableWriteAccessApi>& tableWriteAccessApiSlot() {
    static std::shared_ptr<TableWriteAccessApi> slot;
    return slot;
}

} // namespace

std::shared_ptr<TableWriteAccessApi> tableWriteAccessApi() {
    auto& slot = tableWriteAccessApiSlot();
    if (!slot)
        slot = std::make_shared<TableWriteAccessApi>();
    return slot;
}

// Setting null makes the next getter call create a default object. Holders of the earlier one keep
// it alive.
void setTableWriteAccessApi(std::shared_ptr<TableWriteAccessApi> api) { tableWriteAccessApiSlot() = std::move(api); }

} // namespace vl

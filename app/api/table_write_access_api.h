#pragma once

#include "kit/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>

#include <cstdint>
#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// Which data tables the member may write, asked in batches.
class TableWriteAccessApi {
public:
    static constexpr int kBatchSize = 200;

    explicit TableWriteAccessApi(kit::http::HttpClient* client = nullptr);
    virtual ~TableWriteAccessApi() = default;

    // Table id -> may write, for the tables the service names. Ids of 0 or less and repeats are
    // dropped; no ids left sends nothing.
    virtual QCoro::Task<QMap<std::int64_t, bool>> fetch(QList<std::int64_t> tableIds);

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

// The process-wide object on apiClient, created on first use; tests put their own in its place.
std::shared_ptr<TableWriteAccessApi> tableWriteAccessApi();
void setTableWriteAccessApi(std::shared_ptr<TableWriteAccessApi> api);

inline const auto tableWriteAccessApiProvider = kit::makeProvider<std::shared_ptr<TableWriteAccessApi>>(
    [](kit::Ref) { return tableWriteAccessApi(); }, {QStringLiteral("tableWriteAccessApiProvider")});

} // namespace vl

#pragma once

#include "app/api/table_write_access_api.h"
#include "kit/async/subscription.h"
#include "kit/state/provider_container.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vl {

// Whether the member may write to a table, asked once per table and remembered until a refused write
// invalidates it. Failures count as allowed: the service stays the judge of every write.
// Session-scoped: the answers belong to the member who was asked about, not to the next one.
inline const auto tableWriteAllowedProvider = kit::makeFutureFamily<std::int64_t, bool>(
    [](kit::Ref ref, std::int64_t tableId) -> QCoro::Task<bool> {
        const std::shared_ptr<TableWriteAccessApi> api = ref.read(tableWriteAccessApiProvider);
        try {
            auto asking = api->fetch({tableId});
            const QMap<std::int64_t, bool> answers = co_await std::move(asking);
            co_return answers.value(tableId, true);
        } catch (...) {
            co_return true;
        }
    },
    kit::sessionScoped(QStringLiteral("tableWriteAllowedProvider")));

// For a view being built: subscribes `changed` (through `subscription`) to the table's entry and
// returns the answer, or none without a table or while it is being asked.
std::optional<bool> watchTableWriteAllowed(kit::ProviderContainer& container, std::optional<std::int64_t> tableId,
                                           kit::Subscription& subscription,
                                           std::function<void(std::optional<bool>)> changed);
// For an event handler: reads the entry once (the first read starts the question) without subscribing.
std::optional<bool> readTableWriteAllowed(kit::ProviderContainer& container, std::optional<std::int64_t> tableId);

} // namespace vl

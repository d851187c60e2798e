#include "app/board/table_write_access.h"

namespace vl {

namespace {

std::optional<bool> answerOf(const kit::AsyncValue<bool>& value) {
    if (value.isLoading() || !value.hasValue())
        return std::nullopt;
    return value.value();
}

} // namespace

std::optional<bool> watchTableWriteAllowed(kit::ProviderContainer& container, std::optional<std::int64_t> tableId,
                                           kit::Subscription& subscription,
                                           std::function<void(std::optional<bool>)> changed) {
    if (!tableId) {
        subscription = {};
        return std::nullopt;
    }
    subscription = container.watch(tableWriteAllowedProvider(*tableId),
                                   [changed = std::move(changed)](const kit::AsyncValue<bool>& value) {
                                       if (changed)
                                           changed(answerOf(value));
                                   });
    return answerOf(container.read(tableWriteAllowedProvider(*tableId)));
}

std::optional<bool> readTableWriteAllowed(kit::ProviderContainer& container, std::optional<std::int64_t> tableId) {
    if (!tableId)
        return std::nullopt;
    return answerOf(container.read(tableWriteAllowedProvider(*tableId)));
}

} // namespace vl

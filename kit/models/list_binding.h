#pragma once

#include "kit/models/keyed_list_model.h"
#include "kit/state/provider_container.h"

#include <QPointer>

#include <vector>

namespace vl::kit {

// Feeds a provider's list into a model, row by row, now and on every change, until the subscription
// ends. The model may go first: the binding then does nothing.
template <class T, class Key>
[[nodiscard]] Subscription bindKeyedList(ProviderContainer& container, const Provider<std::vector<T>>& provider,
                                         KeyedListModel<T, Key>& model) {
    return container.listen(
        provider,
        [target = QPointer<KeyedListModel<T, Key>>(&model)](const std::vector<T>*, const std::vector<T>& next) {
            if (target)
                target->setItems(next);
        },
        true);
}

// The same for one field of a provider's value.
template <class V, class T, class Key>
[[nodiscard]] Subscription bindKeyedList(ProviderContainer& container, const Selection<V, std::vector<T>>& selection,
                                         KeyedListModel<T, Key>& model) {
    return container.listen(
        selection,
        [target = QPointer<KeyedListModel<T, Key>>(&model)](const std::vector<T>*, const std::vector<T>& next) {
            if (target)
                target->setItems(next);
        },
        true);
}

// For a list that loads: publishes whatever data there is (a reload's previous data included); while
// loading without data or failed, the model keeps the rows it shows, and the view draws progress or
// the error over them.
template <class T, class Key>
[[nodiscard]] Subscription bindKeyedList(ProviderContainer& container,
                                         const Provider<AsyncValue<std::vector<T>>>& provider,
                                         KeyedListModel<T, Key>& model) {
    return container.listen(
        provider,
        [target = QPointer<KeyedListModel<T, Key>>(&model)](const AsyncValue<std::vector<T>>*,
                                                            const AsyncValue<std::vector<T>>& next) {
            if (target && next.hasValue())
                target->setItems(*next.valueOrNull());
        },
        true);
}

} // namespace vl::kit

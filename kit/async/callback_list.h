#pragma once

#include "kit/async/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vl::kit {

// Callbacks notified in the order they were added. Safe against a callback that removes itself
// or others, adds new ones (called from the next notification on), or destroys the list.
template <class... Args>
class CallbackList {
public:
    using Callback = std::function<void(Args...)>;

    CallbackList() : core_(std::make_shared<Core>()) {}
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    [[nodiscard]] Subscription add(Callback callback) {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        core_->entries.push_back(entry);
        std::weak_ptr<Core> weakCore = core_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakCore, weakEntry] {
            auto entry = weakEntry.lock();
            if (!entry)
                return;
            entry->active = false;
            if (auto core = weakCore.lock())
                core->removeInactive();
        });
    }

    void notify(Args... args) const {
        // Snapshot, so changes made by callbacks do not disturb this round.
        auto core = core_;
        const auto snapshot = core->entries;
        for (const auto& entry : snapshot) {
            if (entry->active)
                entry->callback(args...);
        }
    }

    bool isEmpty() const { return core_->entries.empty(); }
    std::size_t size() const { return core_->entries.size(); }

private:
    struct Entry {
        Callback callback;
        bool active;
    };
    struct Core {
        std::vector<std::shared_ptr<Entry>> entries;
        void removeInactive() {
            std::erase_if(entries, [](const auto& e) { return !e->active; });
        }
    };
    std::shared_ptr<Core> core_;
};

} // namespace vl::kit

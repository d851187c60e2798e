#pragma once

#include "app/api/adopted_set.h"
#include "app/api/user_preference_api.h"
#include "kit/state/notifier.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vl {

// The signed-in user's server-side preferences: loaded once per user, changed one key at a time with an
// optimistic update. The writes of a key go out one at a time, each computed from the value the service
// holds; a lost answer reads the key back and adopts what the service holds.
class UserPreferenceController : public kit::AsyncNotifier<UserPreferences> {
public:
    // A key's value as the service holds it, none when unset.
    using Value = std::optional<QString>;
    using Next = std::function<QString(const Value& current)>;

    QCoro::Task<UserPreferences> build() override;

    // Waits for the first load, then publishes the change at once and stores it. Never throws: a refused
    // write puts back what the service holds, and nothing is written while no map could be loaded (writing
    // from an empty map would wipe the user's other preferences on the service).
    QCoro::Task<void> setKey(QString key, QString value);
    // The same for a value computed from the key's current one: `next` runs again on the value the service
    // holds when its turn comes. `holds`, when given, says whether a value read back holds the change.
    QCoro::Task<void> updateKey(QString key, Next next, std::function<bool(const Value&)> holds = {});

    // Whether a write of the key ended without an answer and the service has not been read since.
    bool inDoubt(const QString& key) const;

private:
    using KeySet = AdoptedSet<Value>;
    struct KeyWrites {
        std::shared_ptr<KeySet> set;
        kit::Subscription listening;
    };
    std::shared_ptr<KeySet> keySet(const QString& key, const UserPreferences& loaded);
    void publish(const QString& key);

    std::map<QString, KeyWrites> keys_;
};

namespace detail {
inline const auto userPreferenceApiProvider = kit::makeProvider<std::shared_ptr<UserPreferenceApi>>(
    [](kit::Ref) { return userPreferenceApi(); }, {QStringLiteral("userPreferenceApiProvider")});
} // namespace detail

inline const auto userPreferenceControllerProvider = kit::makeNotifierProvider<UserPreferenceController>(
    kit::sessionScoped(QStringLiteral("userPreferenceControllerProvider")));

} // namespace vl

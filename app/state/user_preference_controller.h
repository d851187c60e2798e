#pragma once

#include "app/api/user_preference_api.h"
#include "kit/state/notifier.h"

#include <memory>

namespace vl {

// The signed-in user's server-side preferences: loaded once per user, changed one key at a time with
// an optimistic update that is rolled back when the service refuses it.
class UserPreferenceController : public kit::AsyncNotifier<UserPreferences> {
public:
    QCoro::Task<UserPreferences> build() override;

    // Waits for the first load, then publishes the change at once and stores it. Never throws: a failed
    // write restores the state from before it, and nothing is written while no map could be loaded
    // (writing from an empty map would wipe the user's other preferences on the service).
    QCoro::Task<void> setKey(QString key, QString value);
};

namespace detail {
inline const auto userPreferenceApiProvider = kit::makeProvider<std::shared_ptr<UserPreferenceApi>>(
    [](kit::Ref) { return userPreferenceApi(); }, {QStringLiteral("userPreferenceApiProvider")});
} // namespace detail

inline const auto userPreferenceControllerProvider = kit::makeNotifierProvider<UserPreferenceController>(
    kit::sessionScoped(QStringLiteral("userPreferenceControllerProvider")));

} // namespace vl

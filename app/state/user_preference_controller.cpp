/*
 * Keeps the user's preference map as the published state and routes each change through a per-key
 * KeySet. build() loads the map; updateKey() waits for it, obtains the key's set from keySet() and
 * hands it the change. The set does its reading and writing through readKey() and writeKey(), and
 * its listener calls publish(), which lays the set's shown value over the map. The sets live in
 * keys_ until the next build() drops them.
 */
#include "app/state/user_preference_controller.h"

#include "app/api/error_messages.h"

#include <QDebug>

namespace vl {

namespace {

// The api and key are taken by value so that the coroutine frame owns them across the wait. One
// key is read by fetching the whole map, and a key missing from it gives none.
QCoro::Task<UserPreferenceController::Value> readKey(std::shared_ptr<UserPreferenceApi> api, QString key) {
    auto loading = api->getAll();
    const UserPreferences all = co_await std::move(loading);
    const auto found = all.constFind(key);
    if (found == all.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> writeKey(std::shared_ptr<UserPreferenceApi> api, QString key, UserPreferenceController::Value value) {
    // The service call takes a text, so none goes out as an empty one.
    auto writing = api->setKey(key, value.value_or(QString()));
    co_await std::move(writing);
}

} // namespace

// Dropping the keys before the first suspension ends their subscriptions, so an old set cannot
// publish over the map being loaded. An updateKey() already under way holds its own reference to
// its set and can still finish.
QCoro::Task<UserPreferences> UserPreferenceController::build() {
    // A reload starts from the service's map: writes still running finish without showing here.
    keys_.clear();
    const std::shared_ptr<UserPreferenceApi> api = ref().read(detail::userPreferenceApiProvider);
    auto loading = api->getAll();
    co_return co_await std::move(loading);
}

// A key with no set, because it has not been changed since the last build(), reads as false.
bool UserPreferenceController::inDoubt(const QString& key) const {
    const auto found = keys_.find(key);
    return found != keys_.end() && found->second.set->inDoubt();
}

// Returns the one set that all changes of a key share until a reload, which is what lets them
// queue behind each other. The loaded map only seeds a new set; for an existing one it is ignored,
// as the set already tracks the key.
std::shared_ptr<UserPreferenceController::KeySet> UserPreferenceController::keySet(const QString& key,
                                                                                   const UserPreferences& loaded) {
    if (const auto found = keys_.find(key); found != keys_.end())
        return found->second.set;
    const std::shared_ptr<UserPreferenceApi> api = ref().read(detail::userPreferenceApiProvider);
    KeySet::Io io;
    io.area = QStringLiteral("user_preference_controller");
    // Both callbacks own copies of the api and key, because a set held by a running change can
    // outlive its entry in keys_.
    io.read = [api, key] { return readKey(api, key); };
    io.write = [api, key](Value value) { return writeKey(api, key, std::move(value)); };
    const auto found = loaded.constFind(key);
    auto set = KeySet::create(std::move(io), found == loaded.constEnd() ? Value() : Value(*found));
    // The subscription goes with the controller, and with a reload that clears the keys.
    KeyWrites writes{set, set->listen([this, key] { publish(key); })};
    keys_.insert_or_assign(key, std::move(writes));
    return set;
}

void UserPreferenceController::publish(const QString& key) {
    // A set can report when there is no usable map to lay its value over; publishing then would
    // replace the loading or error state with a partial map.
    if (!alive() || !hasState() || !state().hasValue() || state().hasError())
        return;
    const auto found = keys_.find(key);
    if (found == keys_.end())
        return;
    UserPreferences next = state().value();
    // None removes the key instead of storing an empty text. With a=1 and b=2, a shown value of 3
    // for b gives a=1 and b=3, while none leaves just a=1.
    const Value shown = found->second.set->shown();
    if (shown)
        next.insert(key, *shown);
    else
        next.remove(key);
    setData(std::move(next));
}

QCoro::Task<void> UserPreferenceController::setKey(QString key, QString value) {
    // The function ignores the current value, so running it again on a newer one gives the same
    // text.
    auto updating = updateKey(std::move(key), [value](const Value&) { return value; });
    co_await std::move(updating);
}

QCoro::Task<void> UserPreferenceController::updateKey(QString key, Next next, std::function<bool(const Value&)> holds) {
    kit::LifeToken token = alive();
    if (!token)
        co_return;
    // Only a load with no value yet is waited for. A reload that still carries the earlier map
    // goes straight on with that map.
    if (state().isLoading() && !state().hasValue()) {
        try {
            auto loaded = future();
            co_await std::move(loaded);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded): ") +
                                        QString::fromUtf8(error.what());
            co_return;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded)");
            co_return;
        }
        // The controller may have gone away during the wait, so its life is checked again before
        // state() is used.
        token = alive();
        if (!token)
            co_return;
    }
    const kit::AsyncValue<UserPreferences> current = state();
    // An error refuses the change even if an earlier value is still present beside it.
    if (!current.hasValue() || current.hasError()) {
        qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded): ") +
                                    current.errorText();
        co_return;
    }
    // This local reference keeps the set alive through the wait below, even if build() clears
    // keys_ meanwhile.
    const std::shared_ptr<KeySet> set = keySet(key, current.value());
    KeySet::Change change;
    change.apply = [next](const Value& value) -> Value { return next(value); };
    change.holds = std::move(holds);
    // A failure ends as a log line and is not passed on, so a caller awaiting this task cannot
    // tell it from success.
    std::exception_ptr failure;
    try {
        auto changing = set->change(std::move(change));
        co_await std::move(changing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The outcome selects only the wording of the log; the value shown is left to the set and its
    // listener.
    if (writeOutcomeOf(failure) == WriteOutcome::unknown)
        qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey outcome unknown (kept): ") +
                                    failureDiagnostic(failure);
    else
        qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey failure (rolled back): ") +
                                    failureDiagnostic(failure);
}

} // namespace vl

#include "app/notifications/daily_digest_controller.h"
#include "app/api/write_outcome.h"

#include "app/notifications/notification_controller.h"
#include "app/auth/auth_controller.h"
#include "app/storage/local_prefs.h"

#include <QSet>

namespace vl {

QString dailyDigestPrefsKey(std::int64_t userId) { return dailyDigestDayPref.of(qint64(userId)).key(); }

QString dailyDigestDayKey(const QDateTime& localNow) {
    const QDate date = localNow.date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

namespace {
// Runs in flight, by marker key and day.
QSet<QString>& digestsInFlight() {
    static QSet<QString> running;
    return running;
}
} // namespace

QCoro::Task<bool> runDailyDigest(std::shared_ptr<NotificationApi> api, std::shared_ptr<kit::prefs::PrefsStore> store,
                                 std::optional<std::int64_t> userId, QDateTime localNow) {
    if (!userId || !api || !store)
        co_return false;
    const kit::prefs::Pref<std::optional<QString>> marker = dailyDigestDayPref.of(qint64(*userId));
    const QString key = marker.key();
    const QString day = dailyDigestDayKey(localNow);
    // A marker of another type reads as missing; the successful run overwrites it.
    if (marker.read(*store) == day)
        co_return false;
    const QString flight = key + QLatin1Char('|') + day;
    if (digestsInFlight().contains(flight))
        co_return false;
    digestsInFlight().insert(flight);
    try {
        auto request = api->triggerDailyDigest();
        co_await std::move(request);
        marker.write(*store, day);
    } catch (...) {
        // Dropped on purpose: the next showing of the home screen asks again, unless the service may have
        // sent today's mail already (its answer was lost): a second mail is worse than none, and the service
        // cannot be asked whether it sent one.
        if (mayHaveBeenDone(std::current_exception())) {
            try {
                marker.write(*store, day);
            } catch (...) {}
        }
    }
    digestsInFlight().remove(flight);
    co_return true;
}

namespace detail {
const kit::Provider<std::optional<std::int64_t>> digestUserIdProvider = kit::makeProvider<std::optional<std::int64_t>>(
    [](kit::Ref ref) -> std::optional<std::int64_t> {
        const auto auth = ref.watch(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        if (!state || !state->user)
            return std::nullopt;
        return state->user->id;
    },
    {QStringLiteral("digestUserIdProvider")});
} // namespace detail

QCoro::Task<DailyDigestRun> DailyDigestController::build() {
    const std::optional<std::int64_t> userId = ref().watch(detail::digestUserIdProvider);
    std::shared_ptr<NotificationApi> api = ref().read(detail::notificationApiProvider);
    std::shared_ptr<kit::prefs::PrefsStore> store = kit::prefs::PrefsStore::shared();
    const QDateTime now = QDateTime::currentDateTime();
    auto run = runDailyDigest(std::move(api), std::move(store), userId, now);
    co_await std::move(run);
    co_return DailyDigestRun{};
}

} // namespace vl

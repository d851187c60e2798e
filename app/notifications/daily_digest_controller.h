#pragma once

#include "app/api/notification_api.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl {

// "daily_digest_day_<userId>": one marker per member, so members sharing a device keep their own.
QString dailyDigestPrefsKey(std::int64_t userId);
// The local date as "2026-03-05" (year unpadded, month and day padded).
QString dailyDigestDayKey(const QDateTime& localNow);

// One run of the once-a-day trigger: asks the service for the digest mail unless today's marker is stored,
// and stores it when the service accepted. Never throws. A run for a member and day while another one is
// in flight sends nothing, so two screens starting together ask once. True when a request was sent.
QCoro::Task<bool> runDailyDigest(std::shared_ptr<NotificationApi> api, std::shared_ptr<kit::prefs::PrefsStore> store,
                                 std::optional<std::int64_t> userId, QDateTime localNow);

// The provider's value carries nothing; watching it is what runs the trigger.
struct DailyDigestRun {
    friend bool operator==(const DailyDigestRun&, const DailyDigestRun&) = default;
};

class DailyDigestController : public kit::AsyncNotifier<DailyDigestRun> {
public:
    QCoro::Task<DailyDigestRun> build() override;
};

namespace detail {
// The signed-in member's id, so the digest re-runs only when the member changes.
extern const kit::Provider<std::optional<std::int64_t>> digestUserIdProvider;
} // namespace detail

// Watched by the home screen while it is shown; dropped when nothing watches it.
inline const auto dailyDigestProvider =
    kit::makeNotifierProvider<DailyDigestController>(kit::sessionScoped(QStringLiteral("dailyDigestProvider"), true));

} // namespace vl

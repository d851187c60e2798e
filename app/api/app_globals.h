#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace vl {

// Set by the session controller each time it builds. The expiry callback receives the reason, if any.
using SessionExpiredCallback = std::function<QCoro::Task<void>(std::optional<QString> reason)>;
using ConsentRequiredCallback = std::function<void()>;

// The few process-wide values the clients and the session share, in one place. Nothing here belongs
// to a member: per-member state lives in session-scoped providers.
struct AppGlobals {
    SessionExpiredCallback sessionExpiredCallback;
    ConsentRequiredCallback consentRequiredCallback;
    // The reason left by the last refresh that lost the session ("SESSION_REPLACED", "SESSION_ENDED"), for the
    // expiry path.
    std::optional<QString> pendingLogoutReason;
    std::optional<QString> cachedAppVersion;
    // Replaceable for tests; defaults to buildPackageVersion.
    std::function<QCoro::Task<std::optional<QString>>()> readPackageVersion;
    // Completes once a token refresh that is running has ended (at once when none runs), so a sign-out
    // cannot be followed by a renewed refresh cookie. Replaceable where the running refresh is visible.
    std::function<QCoro::Task<void>()> waitForRefreshInFlight;
    // Runs as a sign-out begins, while the member's token is still in place, so what the member started (a
    // recording) ends before its requests lose their sign-in.
    std::function<void()> signingOutCallback;
};

AppGlobals& appGlobals();

} // namespace vl

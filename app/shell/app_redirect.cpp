#include "app/shell/app_redirect.h"

namespace vl {

namespace {

const QString kSplash = QStringLiteral("/splash");
const QString kMaintenance = QStringLiteral("/maintenance");
const QString kConsent = QStringLiteral("/auth/consent");
const QString kSignin = QStringLiteral("/auth/signin");
const QString kHome = QStringLiteral("/home");

std::optional<QString> unless(const QString& path, const QString& target) {
    if (path == target)
        return std::nullopt;
    return target;
}

} // namespace

std::optional<QString> appRedirect(const RedirectSession& session, const QString& path) {
    const bool authLocation = path.startsWith(QLatin1String("/auth"));
    switch (session.phase) {
    case RedirectSession::Phase::Loading:
        if (!authLocation && path != kSplash)
            return kSplash;
        return std::nullopt;
    case RedirectSession::Phase::Error:
        if (session.networkUnavailable)
            return unless(path, kMaintenance);
        if (!authLocation)
            return kSignin;
        return std::nullopt;
    case RedirectSession::Phase::Data:
        break;
    }
    const bool signedIn = session.isAuthenticated;
    if (signedIn && session.consentRequired)
        return unless(path, kConsent);
    if (path == kConsent || path == kSplash || path == kMaintenance)
        return signedIn ? kHome : kSignin;
    if (!signedIn && !authLocation)
        return kSignin;
    if (signedIn && authLocation)
        return kHome;
    if (session.hasUser && path == QLatin1String("/me/settings/employee") && !session.canManageUsers)
        return QStringLiteral("/me");
    return std::nullopt;
}

} // namespace vl

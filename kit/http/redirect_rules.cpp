/*
 * Judges a single redirect from its arguments alone and keeps no state: the caller counts the hops
 * itself and gets the target back with each verdict, so it can name the address it refuses.
 */
#include "kit/http/redirect_rules.h"

namespace vl::kit::http {

bool isWebScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& u) {
        // The default counts only when no port is written, so https without a port equals https
        // with 443.
        return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

RedirectHop judgeRedirect(const QUrl& current, const QByteArray& location, RedirectPolicy policy, int followed,
                          int maxRedirects) {
    using Verdict = RedirectHop::Verdict;
    const QUrl target = current.resolved(QUrl::fromEncoded(location.trimmed()));
    if (!target.isValid())
        return {Verdict::invalid, target};
    // Tested before the host: a data: target has none and would otherwise come back as invalid
    // instead of refused.
    if (!isWebScheme(target.scheme()))
        return {Verdict::refused, target};
    if (target.host().isEmpty())
        return {Verdict::invalid, target};
    bool allowed = true;
    switch (policy) {
    case RedirectPolicy::SameOrigin:
        allowed = sameOrigin(current, target);
        break;
    case RedirectPolicy::NoLessSafe:
        allowed = !(current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                    target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
        break;
    case RedirectPolicy::SameScheme:
        allowed = target.scheme().compare(current.scheme(), Qt::CaseInsensitive) == 0;
        break;
    case RedirectPolicy::Manual:
        break;
    }
    if (!allowed)
        return {Verdict::refused, target};
    // With a cap of 2, counts 0 and 1 pass and 2 gives tooMany; a cap of 0 follows nothing.
    if (followed >= maxRedirects)
        return {Verdict::tooMany, target};
    return {Verdict::follow, target};
}

} // namespace vl::kit::http

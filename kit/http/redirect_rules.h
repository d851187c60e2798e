#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vl::kit::http {

// Which redirects a transfer follows. SameScheme: any host, never another scheme. Manual: none (the 3xx is the
// answer). Every policy follows only to http and https.
enum class RedirectPolicy { SameOrigin, NoLessSafe, Manual, SameScheme };

bool isWebScheme(const QString& scheme);
// Scheme, host and port (the scheme's default port when none is written).
bool sameOrigin(const QUrl& a, const QUrl& b);

// One redirect, judged by the client and the outside fetcher alike: first whether its address is usable,
// then whether the policy takes it, and only then whether the cap on hops is reached, so a hop the policy
// refuses is reported as refused however many hops came before.
struct RedirectHop {
    enum class Verdict {
        follow,
        invalid, // no usable address: unparsable, or http(s) without a host
        refused, // another scheme than http and https, or one the policy does not take
        tooMany, // allowed, but `followed` already reached the cap
    };
    Verdict verdict;
    QUrl target; // resolved against the current address
};

RedirectHop judgeRedirect(const QUrl& current, const QByteArray& location, RedirectPolicy policy, int followed,
                          int maxRedirects);

} // namespace vl::kit::http

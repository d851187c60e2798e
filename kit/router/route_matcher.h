#pragma once

#include "kit/router/route.h"

#include <QString>

#include <any>
#include <optional>
#include <vector>

namespace vl::kit::router {

struct MatchedRoute {
    const Route* route = nullptr;
    RouteState state;
};

// The outcome of resolving one navigation: the chain of routes from the top-level one down to
// the deepest child, and the shell branch it lives in (-1 outside any shell).
struct RouteMatch {
    Location location;
    std::any extra;
    std::vector<MatchedRoute> chain;
    const StatefulShellRoute* shell = nullptr;
    int branch = -1;
    QString error; // non-empty: show the error page
    int redirects = 0;

    bool isError() const { return !error.isEmpty(); }
    RouteState errorState() const;
};

class RouteMatcher {
public:
    explicit RouteMatcher(const RouterConfig* config) : config_(config) {}

    // Table order decides: the first route whose path matches the whole location wins.
    std::optional<RouteMatch> match(const Location& location) const;
    // Runs the global redirect, then the matched routes' redirects, following at most the
    // configured number of redirects; a loop or one redirect too many gives an error match.
    RouteMatch resolve(const QString& location, std::any extra = {}) const;

private:
    bool matchRoute(const Route& route, const QString& parentPattern, const Location& location,
                    const QStringList& segments, const QStringList& rawSegments, int offset,
                    QHash<QString, QString> params, std::vector<MatchedRoute>& chain) const;

    const RouterConfig* config_;
};

} // namespace vl::kit::router

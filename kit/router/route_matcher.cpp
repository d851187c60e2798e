/*
 * Finds the chain of routes for a location and follows redirects until one settles on a page or an
 * error. resolve() loops: it asks the global redirect, calls match(), then asks the redirects of
 * the matched routes, and starts over whenever one of them leads elsewhere. match() tries the
 * table in order and leaves the descent through child routes to the recursive matchRoute().
 * Results point into the route table of the config, so that table must stay alive and unchanged
 * while they are in use.
 */
#include "kit/router/route_matcher.h"

#include <QSet>

namespace vl::kit::router {

namespace {

// Joins with exactly one slash: "/dm" and ":id" give "/dm/:id", "/" and "a" give "/a". A child
// with a leading slash is taken as it is.
QString joinPattern(const QString& parent, const QString& child) {
    if (child.startsWith(QLatin1Char('/')) || parent.isEmpty()) {
        return child.startsWith(QLatin1Char('/')) ? child : QLatin1Char('/') + child;
    }
    return parent.endsWith(QLatin1Char('/')) ? parent + child : parent + QLatin1Char('/') + child;
}

} // namespace

RouteState RouteMatch::errorState() const {
    RouteState state;
    state.location = location;
    state.matchedLocation = location.path();
    state.extra = extra;
    state.error = error;
    return state;
}

// Matches this route's pattern from segment `offset` on, then lets its children consume the rest.
// For "/dm/7", a route "/dm" takes one segment and its child ":id" the second, so the chain holds
// both. `params` is passed by value, so captures from a failed branch do not reach its siblings.
bool RouteMatcher::matchRoute(const Route& route, const QString& parentPattern, const Location& location,
                              const QStringList& segments, const QStringList& rawSegments, int offset,
                              QHash<QString, QString> params, std::vector<MatchedRoute>& chain) const {
    // The pattern "/" has no segments: it fits at any offset, but wins by itself only when nothing
    // is left to match.
    const QStringList pattern = route.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (offset + pattern.size() > segments.size()) {
        return false;
    }
    for (int i = 0; i < pattern.size(); ++i) {
        const QString& part = pattern[i];
        const QString& segment = segments[offset + i];
        if (part.startsWith(QLatin1Char(':'))) {
            params.insert(part.mid(1), segment);
        } else if (part != segment) {
            return false;
        }
    }
    const int end = offset + int(pattern.size());
    MatchedRoute matched;
    matched.route = &route;
    matched.state.location = location;
    matched.state.fullPath = joinPattern(parentPattern, route.path);
    // Built from the undecoded segments, so an encoded slash stays encoded. Both lists come from
    // the same split, so their indexes agree.
    matched.state.matchedLocation = QLatin1Char('/') + rawSegments.mid(0, end).join(QLatin1Char('/'));
    matched.state.pathParameters = params;
    chain.push_back(matched);
    if (end == segments.size()) {
        return true;
    }
    for (const Route& child : route.routes) {
        if (matchRoute(child, matched.state.fullPath, location, segments, rawSegments, end, params, chain)) {
            return true;
        }
    }
    // No child took the remaining segments, so the route is undone and the caller finds the chain
    // as it passed it in.
    chain.pop_back();
    return false;
}

std::optional<RouteMatch> RouteMatcher::match(const Location& location) const {
    const QStringList segments = location.segments();
    const QStringList raw = location.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    RouteMatch result;
    result.location = location;
    for (const RouteBase& base : config_->routes) {
        if (const Route* route = std::get_if<Route>(&base)) {
            // A failed attempt leaves the chain empty again, so the same result can serve the next
            // route.
            if (matchRoute(*route, {}, location, segments, raw, 0, {}, result.chain)) {
                return result;
            }
            continue;
        }
        const auto& shell = std::get<StatefulShellRoute>(base);
        for (int b = 0; b < int(shell.branches.size()); ++b) {
            for (const Route& route : shell.branches[b].routes) {
                if (matchRoute(route, {}, location, segments, raw, 0, {}, result.chain)) {
                    result.shell = &shell;
                    result.branch = b;
                    return result;
                }
            }
        }
    }
    return std::nullopt;
}

RouteMatch RouteMatcher::resolve(const QString& target, std::any extra) const {
    Location location = Location::parse(target);
    // The starting location counts as seen, so a redirect back to it is a loop.
    QSet<QString> seen{location.toString()};
    int redirects = 0;

    const auto fail = [&](const QString& error) {
        RouteMatch failed;
        // `location` is read at the time of the call, so a failed redirect reports the location it
        // started from, not its target.
        failed.location = location;
        failed.extra = extra;
        failed.error = error;
        failed.redirects = redirects;
        return failed;
    };
    // True when the navigation moves on to `next`; false when it stays.
    std::optional<RouteMatch> failure;
    const auto follow = [&](const std::optional<QString>& answer) {
        if (!answer) {
            return false;
        }
        const Location next = Location::parse(*answer);
        // Redirecting to the current location means staying, so a login redirect may answer its
        // own page without looping.
        if (next == location) {
            return false;
        }
        ++redirects;
        // With a limit of 5 the fifth redirect is still followed and the sixth fails.
        if (redirects > config_->redirectLimit) {
            failure = fail(QStringLiteral("Too many redirects"));
            return true;
        }
        if (seen.contains(next.toString())) {
            failure = fail(QStringLiteral("Redirect loop at ") + next.toString());
            // Also true on failure, so callers have to look at `failure` before going on.
            return true;
        }
        seen.insert(next.toString());
        location = next;
        return true;
    };

    for (;;) {
        if (config_->redirect) {
            RouteState state;
            // Nothing is matched yet, so the global redirect sees no path parameters or full
            // pattern.
            state.location = location;
            state.matchedLocation = location.path();
            state.extra = extra;
            if (follow(config_->redirect(state))) {
                if (failure) {
                    return *failure;
                }
                continue;
            }
        }
        std::optional<RouteMatch> found = match(location);
        if (!found) {
            return fail(QStringLiteral("No page at ") + location.path());
        }
        bool moved = false;
        // Runs from the top-level route down, so a parent's redirect comes before its child's. The
        // first that moves on ends the pass, as the chain no longer fits the new location.
        for (MatchedRoute& matched : found->chain) {
            matched.state.extra = extra;
            if (matched.route->redirect && follow(matched.route->redirect(matched.state))) {
                moved = true;
                break;
            }
        }
        if (failure) {
            return *failure;
        }
        if (moved) {
            continue;
        }
        // A route without a builder can match, but once its redirect has chosen to stay there is
        // no page to show.
        if (found->chain.empty() || !found->chain.back().route->builder) {
            return fail(QStringLiteral("No page at ") + location.path());
        }
        found->extra = extra;
        found->redirects = redirects;
        return *found;
    }
}

} // namespace vl::kit::router

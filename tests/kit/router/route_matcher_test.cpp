/*
 * Resolves locations against one route table and checks the final location, the matched pattern
 * and the shell branch. Each target goes through the redirect for the whole table and through
 * those of single routes until one location stays or an error results. The redirects read a
 * Session through a pointer, so a test steers them by its two flags. The matcher in turn is given
 * a pointer to the config, so session, config and matcher must be created in that order and live
 * equally long.
 */
#include "kit/router/route_matcher.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace vl::kit::router;

namespace {

QWidget* page(const RouteState&) { return new QWidget; }

struct Session {
    bool signedIn = true;
    bool wide = false;
};

// The lambdas keep the pointer, so the session must outlive the returned config. Its flags are
// read at each redirect, not when the table is built.
RouterConfig makeConfig(Session* session) {
    RouterConfig config;
    config.initialLocation = QStringLiteral("/home");
    config.redirect = [session](const RouteState& state) -> std::optional<QString> {
        // Exempting the auth paths lets a signed-out user stay on the sign-in page; without it
        // that page would redirect to itself without end.
        const bool auth = state.path().startsWith(QStringLiteral("/auth"));
        if (!session->signedIn && !auth) {
            return QStringLiteral("/auth/signin");
        }
        if (session->signedIn && auth) {
            return QStringLiteral("/home");
        }
        return std::nullopt;
    };
    // A branch's index is its place in this list: 0 for /home, 1 for /page and 2 for /dm. Routes
    // outside the shell report -1.
    StatefulShellRoute shell;
    shell.branches.push_back({{Route{"/home", page}}, {}, {}});
    Route pages{"/page", page};
    pages.routes.push_back(Route{":id", page, {}, PageTransition::SlideRight});
    pages.routes.push_back(Route{":id/web", page, {}, PageTransition::SlideRight});
    // It has no page of its own, only a redirect. The target is built from the id alone, so
    // /page/42/native?x=1 ends at /page/42 without the query.
    pages.routes.push_back(Route{":id/native", {}, [](const RouteState& s) -> std::optional<QString> {
                                     return QStringLiteral("/page/") + s.pathParameter("id");
                                 }});
    shell.branches.push_back({{pages}, {}, {}});
    shell.branches.push_back({{Route{"/dm", page}}, {}, {}});
    config.routes.emplace_back(std::move(shell));
    // Must stand before /dm/:channelId: routes are tried in order, and the parameter would
    // otherwise take "new" as a channel id.
    config.routes.emplace_back(Route{"/dm/new", page});
    config.routes.emplace_back(
        Route{"/dm/:channelId", page, [session](const RouteState& s) -> std::optional<QString> {
                  if (!session->wide) {
                      return std::nullopt;
                  }
                  // On a wide window /dm/abc becomes /dm?channel=abc, which leaves this route and
                  // lands in branch 2 of the shell.
                  return Location::parse("/dm").withQueryParameter("channel", s.pathParameter("channelId")).toString();
              }});
    config.routes.emplace_back(Route{"/auth/signin", page});
    config.routes.emplace_back(Route{"/auth/forgot-password", page});
    // A redirect chain of a given length: /hop/N goes to /hop/N-1, /hop/0 stays.
    config.routes.emplace_back(Route{"/hop/:n", page, [](const RouteState& s) -> std::optional<QString> {
                                         // A text that is not a number converts to 0 and so ends
                                         // the chain.
                                         const int n = s.pathParameter("n").toInt();
                                         return n > 0 ? std::optional<QString>(QStringLiteral("/hop/%1").arg(n - 1))
                                                      : std::nullopt;
                                     }});
    config.routes.emplace_back(
        Route{"/loop/a", page, [](const RouteState&) { return std::optional<QString>("/loop/b"); }});
    config.routes.emplace_back(
        Route{"/loop/b", page, [](const RouteState&) { return std::optional<QString>("/loop/a"); }});
    return config;
}

struct Case {
    const char* name;
    bool signedIn;
    bool wide;
    const char* target;
    const char* expected; // final location, or "" for the error page
    const char* pattern;  // the deepest matched pattern
    int branch;
};

} // namespace

TEST(RouteMatcherTest, ResolvesLocationsAndRedirects) {
    // The hop cases mark the limit: /hop/5 needs five redirects to reach /hop/0, and /hop/6 would
    // need a sixth. The table has no /inbox, yet a signed-out user is sent to sign-in from there,
    // so the redirect for the whole table comes before the error for an unknown path.
    const Case cases[] = {
        {"order wins over parameter", true, false, "/dm/new", "/dm/new", "/dm/new", -1},
        {"parameter route", true, false, "/dm/abc", "/dm/abc", "/dm/:channelId", -1},
        {"route redirect on wide window", true, true, "/dm/abc", "/dm?channel=abc", "/dm", 2},
        {"child route in branch", true, false, "/page/42", "/page/42", "/page/:id", 1},
        {"deeper child route", true, false, "/page/42/web", "/page/42/web", "/page/:id/web", 1},
        {"redirect-only child drops the query", true, false, "/page/42/native?x=1", "/page/42", "/page/:id", 1},
        {"branch root keeps its query", true, false, "/dm?channel=x", "/dm?channel=x", "/dm", 2},
        {"signed out goes to sign-in", false, false, "/inbox", "/auth/signin", "/auth/signin", -1},
        {"signed out stays on auth page", false, false, "/auth/forgot-password", "/auth/forgot-password",
         "/auth/forgot-password", -1},
        {"signed in leaves auth pages", true, false, "/auth/signin", "/home", "/home", 0},
        {"five redirects are followed", true, false, "/hop/5", "/hop/0", "/hop/:n", -1},
        {"a sixth redirect is an error", true, false, "/hop/6", "", "", -1},
        {"a loop ends at the error page", true, false, "/loop/a", "", "", -1},
        {"unknown path is an error", true, false, "/nowhere", "", "", -1},
        {"paths are case-sensitive", true, false, "/Home", "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session{c.signedIn, c.wide};
        const RouterConfig config = makeConfig(&session);
        const RouteMatcher matcher(&config);
        const RouteMatch match = matcher.resolve(QString::fromUtf8(c.target));
        // An error case ends here, as the checks below need a matched chain to look at.
        if (*c.expected == '\0') {
            EXPECT_TRUE(match.isError());
            continue;
        }
        ASSERT_FALSE(match.isError()) << match.error.toStdString();
        EXPECT_EQ(match.location.toString(), QString::fromUtf8(c.expected));
        // The chain runs from the outermost route to the deepest, so its last entry holds the full
        // pattern, such as /page/:id/web.
        EXPECT_EQ(match.chain.back().state.fullPath, QString::fromUtf8(c.pattern));
        EXPECT_EQ(match.branch, c.branch);
    }
}

TEST(RouteMatcherTest, ParametersChainAndTypedExtra) {
    Session session;
    const RouterConfig config = makeConfig(&session);
    const RouteMatcher matcher(&config);

    const RouteMatch match = matcher.resolve("/page/a%20b/web", QString("title"));
    ASSERT_FALSE(match.isError());
    // The two entries are /page and its child :id/web. The route :id is a sibling of that child,
    // not its parent, so it adds no third.
    ASSERT_EQ(match.chain.size(), 2u);
    EXPECT_EQ(match.chain[0].state.matchedLocation, "/page");
    // Parameters are percent-decoded: a%20b in the location arrives as "a b".
    EXPECT_EQ(match.chain[1].state.pathParameter("id"), "a b");
    EXPECT_EQ(match.chain[1].state.extraAs<QString>(), QString("title"));
    // A wrong type gives none rather than a bad cast.
    EXPECT_EQ(match.chain[1].state.extraAs<int>(), std::nullopt);
    EXPECT_EQ(match.chain[1].state.queryParameter("channel"), std::nullopt);
}

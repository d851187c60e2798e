/*
 * Tabulates where appRedirect sends a session for a given path. Small builders name the session
 * states, each table row pairs one with a path and the expected answer, and a single loop runs
 * them all. No app or router is needed, since the answer depends on nothing but the two arguments
 * passed.
 */
#include "app/shell/app_redirect.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using Phase = RedirectSession::Phase;

RedirectSession loading() { return {Phase::Loading}; }
// The flag after the phase separates an unreachable service, which leads to maintenance, from
// other errors, which lead to sign-in.
RedirectSession networkDown() { return {Phase::Error, true}; }
RedirectSession otherError() { return {Phase::Error, false}; }
RedirectSession signedOut() { return {Phase::Data}; }
// The last flag decides whether the employee settings stay open or lead back to "/me".
RedirectSession signedIn(bool manager = true) { return {Phase::Data, false, true, false, true, manager}; }
RedirectSession consentPending() { return {Phase::Data, false, true, true, true, true}; }
// Signed in with no user known yet: the employee settings must not turn this session away,
// although its manager flag is false.
RedirectSession signedInWithoutUser() { return {Phase::Data, false, true, false, false, false}; }

struct Case {
    const char* name;
    RedirectSession session;
    const char* path;
    const char* expected; // nullptr: stays
};

TEST(AppRedirect, Table) {
    // Rows of one state show which rule wins. Signed out, "/auth/signup" stays but "/auth/consent"
    // does not, although both lie under "/auth". The last row shows the prefix compared as plain
    // text: "/authors" begins with "/auth", so it stays where "/inbox" would go to sign-in.
    const Case cases[] = {
        {"restore: signin stays", loading(), "/auth/signin", nullptr},
        {"restore: any auth stays", loading(), "/auth/company/signin", nullptr},
        {"restore: splash stays", loading(), "/splash", nullptr},
        {"restore: home to splash", loading(), "/home", "/splash"},
        {"restore: maintenance to splash", loading(), "/maintenance", "/splash"},
        {"unreachable: to maintenance", networkDown(), "/splash", "/maintenance"},
        {"unreachable: maintenance stays", networkDown(), "/maintenance", nullptr},
        {"unreachable: even auth", networkDown(), "/auth/signin", "/maintenance"},
        {"error: to signin", otherError(), "/home", "/auth/signin"},
        {"error: auth stays", otherError(), "/auth/forgot-password", nullptr},
        {"out: forgot password stays", signedOut(), "/auth/forgot-password", nullptr},
        {"out: company signin stays", signedOut(), "/auth/company/signin", nullptr},
        {"out: signup stays", signedOut(), "/auth/signup", nullptr},
        {"out: inbox to signin", signedOut(), "/inbox", "/auth/signin"},
        {"out: splash to signin", signedOut(), "/splash", "/auth/signin"},
        {"out: maintenance to signin", signedOut(), "/maintenance", "/auth/signin"},
        {"out: consent to signin", signedOut(), "/auth/consent", "/auth/signin"},
        {"out: employee to signin", signedOut(), "/me/settings/employee", "/auth/signin"},
        {"in: signin to home", signedIn(), "/auth/signin", "/home"},
        {"in: splash to home", signedIn(), "/splash", "/home"},
        {"in: maintenance to home", signedIn(), "/maintenance", "/home"},
        {"in: consent to home", signedIn(), "/auth/consent", "/home"},
        {"in: page stays", signedIn(), "/page/42", nullptr},
        {"in: home stays", signedIn(), "/home", nullptr},
        {"consent: home", consentPending(), "/home", "/auth/consent"},
        {"consent: signin", consentPending(), "/auth/signin", "/auth/consent"},
        {"consent: splash", consentPending(), "/splash", "/auth/consent"},
        {"consent: stays", consentPending(), "/auth/consent", nullptr},
        {"employee: manager stays", signedIn(true), "/me/settings/employee", nullptr},
        {"employee: member to me", signedIn(false), "/me/settings/employee", "/me"},
        {"employee: no user unguarded", signedInWithoutUser(), "/me/settings/employee", nullptr},
        {"employee: other settings", signedIn(false), "/me/settings/account", nullptr},
        {"auth prefix is literal", signedOut(), "/authors", nullptr},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same two expectations.
        SCOPED_TRACE(c.name);
        const auto answer = appRedirect(c.session, QString::fromLatin1(c.path));
        // Staying is an empty optional, not the same path returned, so the two outcomes are
        // compared separately.
        if (c.expected)
            EXPECT_EQ(answer, std::optional<QString>(QString::fromLatin1(c.expected)));
        else
            EXPECT_EQ(answer, std::nullopt);
    }
}

} // namespace
} // namespace vl

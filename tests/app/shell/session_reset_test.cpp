/*
 * Pins down which session changes count as signing in, and which providers, in which order, make
 * up the session-scoped list.
 */
#include "app/velmora_app.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using Phase = RedirectSession::Phase;

TEST(SessionReset, TransitionTable) {
    const RedirectSession loading{Phase::Loading};
    const RedirectSession out{Phase::Data};
    const RedirectSession in{Phase::Data, false, true, false, true, true};
    RedirectSession consent = in;
    consent.consentRequired = true;
    const RedirectSession failed{Phase::Error, true};
    // The first argument is the previous session, null when there was none. The answer is true
    // when the new session is signed in and the previous one was not, so going from signed in to
    // signed in gives false.
    EXPECT_TRUE(isTransitionIntoSignedIn(nullptr, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&loading, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&out, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&failed, in));
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, in));      // token refresh
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, consent)); // consent change
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, out));     // sign-out
    EXPECT_FALSE(isTransitionIntoSignedIn(nullptr, out));
}

TEST(SessionReset, ListHoldsTheEightPerUserProvidersInOrder) {
    QStringList names;
    for (const auto& p : kSessionScopedProviders)
        names << p.name;
    // The comparison covers length and order, so adding, dropping or moving an entry in
    // kSessionScopedProviders needs the same edit here.
    EXPECT_EQ(names, (QStringList{"notificationControllerProvider", "pageControllerProvider",
                                  "userPreferenceControllerProvider", "employeeControllerProvider",
                                  "permissionControllerProvider", "settingsFormControllerProvider",
                                  "pageContentControllerProvider", "dailyDigestProvider"}));
}

} // namespace
} // namespace vl

// A member's first run end to end: the real engine and application against the dev services on loopback.
#include "tests/e2e/app_flow_fixture.h"
#include "app/storage/token_storage.h"
#include "tests/support/await.h"

#include <memory>

namespace vl {
namespace {

using e2e::AppFlowTest;

constexpr int kAccessTokenTtlSeconds = 2;

class SigninFlowTest : public AppFlowTest {
protected:
    int accessTokenTtlSeconds() const override { return kAccessTokenTtlSeconds; }

    QString railInitial() const {
        auto* avatar = find<QAbstractButton>("railAvatar");
        return avatar ? avatar->property("initial").toString() : QString();
    }
};

TEST_F(SigninFlowTest, MemberSignsInRefreshesSignsOutAndTheNextMemberSeesOnlyTheirOwnData) {
    const QString password = QStringLiteral("velmora-demo-1"); // the dev services' default demo password

    signInThroughTheForm(QStringLiteral("owner@velmora.test"), password);
    ASSERT_NE(find("mainShell"), nullptr);
    EXPECT_EQ(railInitial(), QStringLiteral("H")); // Hana Kim

    auto& preferences = container().notifier(userPreferenceControllerProvider);
    loadPreferences();
    test::await(preferences.setKey(QStringLiteral("e2e_marker"), QStringLiteral("owner-only")));
    const std::optional<QString> tokenBefore = TokenStorage::instance().accessToken();
    ASSERT_TRUE(tokenBefore.has_value());

    // Past the access token's lifetime the next request is refused once, refreshed through the
    // keyring-held cookie and repeated with a new token.
    QTest::qWait((kAccessTokenTtlSeconds + 1) * 1000);
    EXPECT_EQ(loadPreferences().value(QStringLiteral("e2e_marker")), QStringLiteral("owner-only"));
    EXPECT_NE(TokenStorage::instance().accessToken(), tokenBefore) << "no refresh happened";
    EXPECT_TRUE(location().startsWith(QStringLiteral("/home"))) << "the refresh must not end the session";

    // Sign out as a member does: the profile tab, "Account Info", "Log Out" and its confirmation.
    clickWhenShown("railAvatar");
    ASSERT_TRUE(reaches(QStringLiteral("/me")));
    clickWhenShown("meMenu-account");
    ASSERT_TRUE(reaches(QStringLiteral("/me/settings/account")));
    clickWhenShown("accountLogOut");
    clickWhenShown("logoutConfirm");
    ASSERT_TRUE(reaches(QStringLiteral("/auth/signin")));
    EXPECT_FALSE(TokenStorage::instance().accessToken().has_value());

    signInThroughTheForm(QStringLiteral("member@velmora.test"), password);
    EXPECT_EQ(railInitial(), QStringLiteral("M")); // Minjun Lee
    EXPECT_FALSE(loadPreferences().contains(QStringLiteral("e2e_marker"))) << "the first member's data leaked";
}

// A program runs its tests in one process when run by hand or under a debugger: the app started for the next test
// begins as a fresh launch does, whatever the test before left behind (its services are gone, its member signed in).
TEST_F(AppFlowTest, TheNextTestsAppStartsSignedOutAtItsOwnServices) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    EXPECT_NE(find("mainShell"), nullptr);
}

} // namespace
} // namespace vl

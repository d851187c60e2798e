/*
 * Checks that a member's daily digest is requested at most once per calendar day, against a
 * loopback API that counts requests and a real preferences file in a temporary directory. Each
 * test passes the clock value in, so no result depends on when the suite runs. The stored day
 * under the member's key is what carries over from one run to the next, and the tests read it back
 * alongside the request count.
 */
#include "app/notifications/daily_digest_controller.h"
#include "tests/app/notifications/notification_fixture.h"
#include "tests/support/await.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vl {
namespace {

class DailyDigestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = kit::prefs::PrefsStore::open(dir.filePath(QStringLiteral("prefs.json")));
        api = std::make_shared<test::LoopbackNotificationApi>();
    }
    bool run(std::optional<std::int64_t> user, const QDateTime& now) {
        return test::await(runDailyDigest(api, store, user, now));
    }

    QTemporaryDir dir;
    std::shared_ptr<kit::prefs::PrefsStore> store;
    std::shared_ptr<test::LoopbackNotificationApi> api;
    // These two instants are 35 seconds apart yet fall on different dates, so a limit based on
    // elapsed time would fail where one based on the date passes.
    const QDateTime lateEvening{QDate(2026, 3, 5), QTime(23, 59, 30)};
    const QDateTime afterMidnight{QDate(2026, 3, 6), QTime(0, 0, 5)};
};

TEST(DailyDigestKeys, MarkerKeyAndDayKey) {
    EXPECT_EQ(dailyDigestPrefsKey(42), QStringLiteral("daily_digest_day_42"));
    EXPECT_EQ(dailyDigestDayKey(QDateTime(QDate(2026, 3, 5), QTime(10, 0))), QStringLiteral("2026-03-05"));
    // The year is not padded to four digits, while a month such as 3 becomes 03.
    EXPECT_EQ(dailyDigestDayKey(QDateTime(QDate(987, 12, 31), QTime(0, 0))), QStringLiteral("987-12-31"));
}

TEST_F(DailyDigestTest, OncePerLocalDayPerMember) {
    EXPECT_TRUE(run(7, lateEvening));
    EXPECT_EQ(store->getString(QStringLiteral("daily_digest_day_7")), QStringLiteral("2026-03-05"));
    EXPECT_FALSE(run(7, lateEvening.addSecs(10)));
    EXPECT_EQ(api->digestRequests, 1);

    EXPECT_TRUE(run(8, lateEvening)); // another member on the same device, same day
    EXPECT_TRUE(run(7, afterMidnight));
    // Member 7 on the 5th, member 8 on the 5th and member 7 on the 6th make three; the repeat ten
    // seconds later added none.
    EXPECT_EQ(api->digestRequests, 3);
    EXPECT_EQ(store->getString(QStringLiteral("daily_digest_day_7")), QStringLiteral("2026-03-06"));

    EXPECT_FALSE(run(std::nullopt, afterMidnight));
    EXPECT_EQ(api->digestRequests, 3);
}

TEST_F(DailyDigestTest, AFailedRequestStoresNothingAndTheNextRunAsksAgain) {
    api->failWrites = true;
    EXPECT_NO_THROW(run(7, lateEvening));
    EXPECT_FALSE(store->contains(QStringLiteral("daily_digest_day_7")));
    api->failWrites = false;
    EXPECT_TRUE(run(7, lateEvening));
    // The failed attempt counts too: one failure plus one success.
    EXPECT_EQ(api->digestRequests, 2);
    EXPECT_TRUE(store->contains(QStringLiteral("daily_digest_day_7")));
}

// A request whose answer was lost may have sent the mail: the day counts as done, so no second mail goes.
TEST_F(DailyDigestTest, ARequestCutAfterSendingIsNotSentAgainThatDay) {
    api->cutDigest = true;
    EXPECT_NO_THROW(run(7, lateEvening));
    EXPECT_EQ(store->getString(QStringLiteral("daily_digest_day_7")), QStringLiteral("2026-03-05"));
    run(7, lateEvening);
    EXPECT_EQ(api->digestRequests, 1);
}

TEST_F(DailyDigestTest, TwoOverlappingRunsSendOneRequest) {
    auto first = runDailyDigest(api, store, 7, lateEvening);
    auto second = runDailyDigest(api, store, 7, lateEvening);
    const bool a = test::await(std::move(first));
    const bool b = test::await(std::move(second));
    // Exactly one run may report success, but which one is left open.
    EXPECT_NE(a, b);
    EXPECT_EQ(api->digestRequests, 1);
    EXPECT_EQ(store->getString(QStringLiteral("daily_digest_day_7")), QStringLiteral("2026-03-05"));
}

} // namespace
} // namespace vl

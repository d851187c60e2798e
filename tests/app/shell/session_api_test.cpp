/*
 * Checks how a device-session response body becomes a list of DTOs and how a session id becomes
 * the path that revokes it. JSON text goes straight through one parsing helper, with no HTTP
 * client involved. The cases cover defaults for absent or null fields, bodies that count as empty,
 * and bodies that throw.
 */
#include "app/api/session_api.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace vl {
namespace {

QList<DeviceSessionDto> read(const char* json) { return deviceSessionsFromBody(boost::json::parse(json)); }

TEST(DeviceSessions, ReadsElementsWithTheirDefaults) {
    const auto sessions = read(R"({"data": {"sessions": [
        {"sessionId": "a"},
        {"sessionId": "b", "platform": "mobile", "deviceLabel": "Android", "deviceName": "", "current": true,
         "lastSeenAt": "2026-03-01T10:00:00Z", "createdAt": "2026-01-01T00:00:00Z"},
        {"sessionId": "c", "deviceLabel": "Linux", "deviceName": "Work laptop", "lastSeenAt": "yesterday",
         "platform": null, "current": null}
    ]}})");
    ASSERT_EQ(sessions.size(), 3);
    const auto& bare = sessions[0];
    EXPECT_EQ(bare.platform, QStringLiteral("web"));
    EXPECT_EQ(bare.deviceLabel, QString());
    EXPECT_FALSE(bare.deviceName);
    EXPECT_FALSE(bare.lastSeenAt);
    EXPECT_FALSE(bare.current);
    EXPECT_EQ(bare.displayName(), QString());

    EXPECT_EQ(sessions[1].displayName(), QStringLiteral("Android")); // empty name falls back to the label
    EXPECT_TRUE(sessions[1].current);
    ASSERT_TRUE(sessions[1].lastSeenAt);
    EXPECT_EQ(sessions[1].lastSeenAt->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(sessions[1].lastSeenAt->timeSpec(), Qt::LocalTime);

    EXPECT_EQ(sessions[2].displayName(), QStringLiteral("Work laptop"));
    EXPECT_FALSE(sessions[2].lastSeenAt); // unparsable time
    EXPECT_EQ(sessions[2].platform, QStringLiteral("web"));
}

TEST(DeviceSessions, EnvelopesAndShapes) {
    // The list may sit under data or at the root, and null in place of data or of sessions reads
    // as an empty list.
    EXPECT_TRUE(read(R"({"data": {"sessions": []}})").isEmpty());
    EXPECT_TRUE(read(R"({"data": null})").isEmpty());
    EXPECT_TRUE(read(R"({"sessions": null})").isEmpty());
    EXPECT_EQ(read(R"({"sessions": [{"sessionId": "root"}]})").value(0).sessionId, QStringLiteral("root"));

    // Each body is valid JSON, so the exception comes from deviceSessionsFromBody and not from the
    // parse. The last one shows that a single element without an id rejects the whole list.
    for (const char* bad : {"null", "[]", R"({"data": []})", R"({"sessions": {}})", R"({"sessions": [1]})",
                            R"({"sessions": [{"sessionId": 7}]})", R"({"sessions": [{"sessionId": "a"}, {}]})"})
        EXPECT_THROW(read(bad), std::exception) << bad;
}

TEST(DeviceSessions, RevokePathEncodesTheId) {
    EXPECT_EQ(revokeSessionPath(QStringLiteral("abc-123_x.y~")), QStringLiteral("/api/auth/sessions/abc-123_x.y~"));
    // The slash becomes %2F, so the id stays one path segment, and a literal percent sign becomes
    // %25.
    EXPECT_EQ(revokeSessionPath(QStringLiteral("a/b c?d#e%")),
              QStringLiteral("/api/auth/sessions/a%2Fb%20c%3Fd%23e%25"));
}

} // namespace
} // namespace vl

/*
 * Runs the tools controller against a local HTTP server and checks both the list it publishes and
 * the requests it sends. A signed-in state leads to a health probe, then a session, then that
 * session's tool list, which is cut down to the tools for phones. Tests set up the health answer
 * before signing in, because the load depends on both. Acknowledging a tool posts to the server
 * and updates the published list only on success.
 */
#include "app/tools/torvel_tools_controller.h"
#include "app/auth/auth_controller.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using test::Answer;

class TorvelToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // The factory captures this fixture, so TearDown has to replace it before the fixture and
        // its server are gone.
        setTorvelToolApiFactory([this](std::optional<QString> company) {
            return std::make_shared<TorvelToolApi>(
                company, [] { return std::optional<QString>(QStringLiteral("t1")); },
                []() -> QCoro::Task<bool> { co_return false; },
                [] { return std::optional<QString>(QStringLiteral("en")); }, server.baseUrl());
        });
        // The id S1 returned here is part of the path of the tool routes.
        server.route("POST", "/api/embed/session",
                     Answer::json(200, R"({"id": "S1", "expiresAt": "2030-01-01T00:00:00Z"})"));
        server.route("GET", "/api/sessions/S1/tools", Answer::json(200, R"({"tools": [
                        {"id": "checkin", "name": "Check-in", "needsAck": true, "collects": ["location"]},
                        {"id": "board", "name": "Wall board", "formFactor": "tablet"},
                        {"id": "photo", "name": "Site photo", "formFactor": "phone", "collects": ["photo"]}]})"));
        // Waits for the authentication controller's own first load, up to 8 seconds; finishing
        // later, it could overwrite the state a test sets.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 8000));
    }
    void TearDown() override { setTorvelToolApiFactory({}); }

    // Puts the state in directly instead of logging in, so no login request is needed on the
    // server.
    void signIn() {
        AuthState in;
        in.isAuthenticated = true;
        in.companyId = QStringLiteral("velmora-demo");
        in.user = UserInfoDto{};
        in.user->id = 3;
        container.notifier(authControllerProvider).setData(in);
    }
    QList<TorvelToolItem> tools() { return test::await(container.notifier(torvelToolsProvider).future()); }
    int requestsTo(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    test::TestHttpServer server;
    kit::ProviderContainer container;
};

TEST_F(TorvelToolsTest, SignedOutAsksNothing) {
    container.notifier(authControllerProvider).setData(AuthState::signedOutState());
    EXPECT_TRUE(tools().isEmpty());
    // No request at all may go out while signed out, not even the health probe.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TorvelToolsTest, ToolsSwitchedOffOrAFailingProbeGiveNoList) {
    // Switched off, setting absent and server error: anything but an explicit "on" counts as off.
    const QList<Answer> probes{Answer::json(200, R"({"genBizTools": "off"})"), Answer::json(200, R"({})"),
                               Answer::json(500, R"({"error": "down"})")};
    for (const Answer& probe : probes) {
        server.route("GET", "/api/health", probe);
        signIn();
        // Drops the result of the previous probe, so each round builds the list again with the new
        // answer.
        container.invalidate(torvelToolsProvider);
        EXPECT_TRUE(tools().isEmpty());
    }
    // Counted after all three rounds, so it proves that the list was never requested and not
    // merely that it came back empty.
    EXPECT_EQ(requestsTo("/api/sessions/S1/tools"), 0);
}

TEST_F(TorvelToolsTest, OnlyPhoneToolsInTheirOrderAndAnAcknowledgementSticks) {
    server.route("GET", "/api/health", Answer::json(200, R"({"genBizTools": "on"})"));
    // The answers are used in order: the first acknowledgement fails with 500 and the second
    // succeeds.
    server.route("POST", "/api/sessions/S1/tools/checkin/ack",
                 QList<Answer>{Answer::json(500, R"({})"), Answer::json(200, R"({"ok": true})")});
    signIn();
    QList<TorvelToolItem> list = tools();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, QStringLiteral("checkin")); // no form factor counts as the phone
    EXPECT_EQ(list[1].id, QStringLiteral("photo"));
    EXPECT_TRUE(list[0].needsAck);

    auto& controller = container.notifier(torvelToolsProvider);
    EXPECT_FALSE(test::await(controller.acknowledge(QStringLiteral("checkin"))));
    // After the failed post the tool still asks for its acknowledgement, so the user can try
    // again.
    EXPECT_TRUE(container.read(torvelToolsProvider).valueOrNull()->at(0).needsAck);
    EXPECT_TRUE(test::await(controller.acknowledge(QStringLiteral("checkin"))));
    list = *container.read(torvelToolsProvider).valueOrNull();
    EXPECT_FALSE(list[0].needsAck);
    // Only needsAck changes; the tool's other data and the length of the list stay as loaded.
    EXPECT_EQ(list[0].collects, QStringList{QStringLiteral("location")});
    EXPECT_EQ(list.size(), 2);
}

} // namespace
} // namespace vl

/*
 * Checks how the shared "update required" flag follows the server's answer to a probe, and that
 * the screen shown for it keeps its texts and swallows Escape. Each probe case raises the flag,
 * awaits one recheck through a real HTTP client against a local server or a refusing port, then
 * reads the flag back.
 */
#include "app/shell/update_required_screen.h"

#include "app/api/app_update_signals.h"
#include "kit/http/http_client.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest/QTest>

namespace vl {
namespace {

using UpdateRequiredTest = test::ScreenTest;

struct ProbeCase {
    const char* name;
    int status; // 0: no server listening
    bool stillRequired;
};

TEST_F(UpdateRequiredTest, ProbeClearsTheFlagUnlessRefusedOrUnreachable) {
    const ProbeCase cases[] = {
        {"ok", 200, false},           {"unauthorized", 401, false}, {"server error", 500, false},
        {"still refused", 426, true}, {"no connection", 0, true},
    };
    for (const auto& c : cases) {
        test::TestHttpServer server;
        ASSERT_TRUE(server.listen());
        QString base = server.baseUrl();
        const test::RefusingPort refusing; // connection refused, no answer
        if (c.status == 0) {
            base = refusing.baseUrl();
        } else {
            // Every status carries the same body, error name included, so only the status can
            // decide: 200 with this body still clears the flag, 426 keeps it.
            server.route("GET", kUpdateProbePath,
                         test::Answer::json(c.status, R"({"success":false,"error":"APP_UPDATE_REQUIRED"})"));
        }
        kit::http::BaseOptions options;
        options.baseUrl = base;
        options.connectTimeout = std::chrono::seconds(5);
        options.receiveTimeout = std::chrono::seconds(5);
        kit::http::HttpClient client(options);
        // Raised again for each case, because an earlier one may have cleared it and a flag left
        // false would hide a probe that did nothing.
        appUpdateRequired().set(true);
        test::await(recheckAppUpdateRequired(client));
        EXPECT_EQ(appUpdateRequired().get(), c.stillRequired) << c.name;
        if (c.status != 0) {
            // Exactly one request, so a 401 or 500 must not be retried.
            EXPECT_EQ(server.requests().size(), 1) << c.name;
        }
    }
    // The flag outlives this test, so it is lowered for whatever runs next.
    appUpdateRequired().set(false);
}

TEST_F(UpdateRequiredTest, ShowsItsTextsAndCannotBeLeftWithEscape) {
    UpdateRequiredScreen screen;
    screen.resize(430, 880);
    screen.show();
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("updateRequiredTitle"))->text(),
              QStringLiteral("Update required"));
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("updateRequiredStoreHint"))->text(),
              QStringLiteral("Please update to the latest version from the app store."));
    EXPECT_EQ(screen.checkAgainButton()->text(), QStringLiteral("Check again"));
    // A plain widget ignores a key it does not use, so an accepted Escape was taken by the screen.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&screen, &escape);
    EXPECT_TRUE(escape.isAccepted());

    scope_->setLocale(QStringLiteral("ja"));
    QApplication::processEvents();
    EXPECT_EQ(screen.checkAgainButton()->text(), QStringLiteral("再確認"));
    scope_->setLocale(QStringLiteral("en"));
    QApplication::processEvents();
    saveBothThemes(screen, QStringLiteral("update_required"));
}

} // namespace
} // namespace vl

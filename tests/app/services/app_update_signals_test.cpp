/*
 * Checks how the download address is read from the web application's manifest, and how the update
 * signals report changes. The manifest tests point the base addresses at a local server or a
 * closed port and await the real fetch. Each unusable answer must end as "no address" and not as
 * an error.
 */
#include <gtest/gtest.h>

#include "app/config/app_config.h"
#include "app/api/app_update_signals.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

using namespace vl;
using vl::test::Answer;

TEST(DownloadManifest, AddressOfTheManifest) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString web = server.baseUrl();
    // Only the second address leads to the test server, so a fetch that used another one would not
    // get the prepared answers.
    ScopedBaseUrlsForTesting seam({"http://127.0.0.1:1", web, "http://127.0.0.1:1", "http://127.0.0.1:1"});

    struct Case {
        const char* what;
        Answer answer;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"absolute", Answer::json(200, R"({"url":"https://dl.example.test/app-2.0.apk","v":2})"),
         "https://dl.example.test/app-2.0.apk"},
        {"rooted path", Answer::json(200, R"({"url":"/downloads/app.apk"})"), web + "/downloads/app.apk"},
        // Stays on the web application's host instead of extending its name.
        {"relative path", Answer::json(200, R"({"url":"downloads/app.apk"})"), web + "/downloads/app.apk"},
        {"empty", Answer::json(200, R"({"url":""})"), std::nullopt},
        {"missing", Answer::json(200, R"({"version":"2"})"), std::nullopt},
        {"not text", Answer::json(200, R"({"url":42})"), std::nullopt},
        {"not an object", Answer::json(200, R"(["https://dl.example.test/a.apk"])"), std::nullopt},
        {"another scheme", Answer::json(200, R"x({"url":"javascript:alert(1)"})x"), std::nullopt},
        {"file scheme", Answer::json(200, R"({"url":"file:///etc/passwd"})"), std::nullopt},
        {"not found", Answer::json(404, R"({"url":"/downloads/app.apk"})"), std::nullopt},
    };
    for (const Case& c : cases) {
        server.route("GET", "/apk-manifest.json", c.answer);
        EXPECT_EQ(test::await(fetchApkDownloadUrl()), c.expected) << c.what;
    }

    // This answer never comes, so only the 200 millisecond limit passed to the fetch can end the
    // wait.
    Answer stall;
    stall.hang = true;
    server.route("GET", "/apk-manifest.json", stall);
    EXPECT_EQ(test::await(fetchApkDownloadUrl(std::chrono::milliseconds(200))), std::nullopt) << "stalled answer";

    const auto requests = server.requests();
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(requests.isEmpty());
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Authorization")) << "a bare request";
        EXPECT_FALSE(request.header("Cookie"));
        EXPECT_FALSE(request.header("x-app-version"));
    }
}

TEST(DownloadManifest, UnreachableWebApplicationGivesNone) {
    const test::RefusingPort closed;
    const QString web = closed.baseUrl();
    ScopedBaseUrlsForTesting seam({web, web, web, web});
    EXPECT_EQ(test::await(fetchApkDownloadUrl()), std::nullopt);
}

TEST(UpdateSignals, NotifyOnlyOnChange) {
    int calls = 0;
    auto subscription = appUpdateRequired().watch([&](bool) { ++calls; });
    // The first set changes false to true, the second changes nothing and the third goes back,
    // which makes two calls. The last set also leaves the shared signal off for other tests.
    appUpdateRequired().set(true);
    appUpdateRequired().set(true);
    appUpdateRequired().set(false);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(appUpdateOffline().get());
    EXPECT_FALSE(appUpdateDownloadUrl().get());
}

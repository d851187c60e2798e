// The page web view's error faces over a scripted web host: a server error shows its status, a missing
// page stays shown, an unreachable host shows the offline text; Retry starts over.
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/page_list/page_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/web/page_web_view_screen.h"
#include "app/storage/token_storage.h"
#include "kit/state/provider_container.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/app/screens/page/page_fixture.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/http/test_http_server.h"
#include "velmora/services/webview.h"

#include <QPushButton>
#include <QTest>

namespace vl::test {
namespace {

class PageWebViewErrorsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(server.listen());
        server.route("GET", "/m/down", Answer::text(503, "<html><body>down</body></html>", "text/html"));
        server.route("GET", "/m/gone", Answer::text(404, "<html><body>gone</body></html>", "text/html"));
        PlatformServices::setWebViewFactory(&factory);
        TokenStorage::instance().setAccessToken(QStringLiteral("t"));
    }
    void TearDown() override {
        PlatformServices::setWebViewFactory(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
        ScreenTest::TearDown();
    }

    std::unique_ptr<PageWebViewScreen> open(const QString& web, const QString& pageId) {
        urls.emplace(BaseUrls{web, web, web, web});
        auto screen = std::make_unique<PageWebViewScreen>(
            container, pageId, QString("/m/") + pageId, [] { return false; }, [] {});
        screen->resize(400, 600);
        screen->show();
        return screen;
    }

    TestHttpServer server;
    plugins::QtWebViewFactory factory;
    kit::ProviderContainer container;
    std::optional<ScopedBaseUrlsForTesting> urls;
};

TEST_F(PageWebViewErrorsTest, ServerErrorsMissingPagesAndUnreachableHosts) {
    auto down = open(server.baseUrl(), "down");
    ASSERT_TRUE(QTest::qWaitFor([&] { return down->errorText().has_value(); }, 30000));
    EXPECT_EQ(*down->errorText(), "The page server is not responding (503)");
    EXPECT_EQ(down->webView(), nullptr);
    saveBothThemes(*down, "page_web_view_error");

    auto gone = open(server.baseUrl(), "gone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone->webView() && !gone->isLoading(); }, 30000));
    QTest::qWait(200);
    EXPECT_FALSE(gone->errorText()) << gone->errorText().value_or("").toStdString();

    QString closed;
    {
        TestHttpServer stopped;
        ASSERT_TRUE(stopped.listen());
        closed = stopped.baseUrl();
    }
    auto offline = open(closed, "any");
    ASSERT_TRUE(QTest::qWaitFor([&] { return offline->errorText().has_value(); }, 30000));
    EXPECT_EQ(*offline->errorText(),
              "Cannot reach the server.\nIt may be under maintenance, or check your network connection");

    // Retry starts over, and a host that answers now shows its page.
    urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
    server.route("GET", "/m/any", Answer::text(200, "<html><body>ok</body></html>", "text/html"));
    auto* retry = offline->findChild<QPushButton*>("pageWebRetry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offline->webView() && !offline->isLoading(); }, 30000));
    EXPECT_FALSE(offline->errorText());
}

TEST_F(PageWebViewErrorsTest, TheTitleFollowsThePageListThatArrivesLater) {
    auto pages = std::make_shared<FakePageApi>();
    setPageApi(pages);
    server.route("GET", "/m/p1", Answer::text(200, "<html><body>one</body></html>", "text/html"));
    auto screen = open(server.baseUrl(), "p1");
    QTest::qWait(20);
    EXPECT_EQ(screen->title(), "Page");
    pages->pages = {page("p1", "Quarterly plan", 1)};
    await(container.notifier(pageControllerProvider).refresh());
    EXPECT_EQ(screen->title(), "Quarterly plan");
    pages->pages = {page("p1", "", 1)};
    await(container.notifier(pageControllerProvider).refresh());
    EXPECT_EQ(screen->title(), "Page") << "a page without a name";
    screen.reset();
    setPageApi(nullptr);
}

// The web engine refuses to start as root with its sandbox on: the error face tells why, with no view.
TEST_F(PageWebViewErrorsTest, AWebEngineThatCannotStartShowsWhyOnTheErrorFace) {
    struct NoEngineFactory : services::WebViewFactory {
        std::unique_ptr<services::WebView> create(const services::WebViewSettings&, QWidget*) override {
            return nullptr;
        }
        services::WebViewUnavailable unavailable() const override {
            return services::WebViewUnavailable::RootWithSandbox;
        }
    } noEngine;
    PlatformServices::setWebViewFactory(&noEngine);
    auto screen = open(server.baseUrl(), "down");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorText().has_value(); }, 30000));
    EXPECT_EQ(*screen->errorText(), currentLocalizations().webEngineRootWithSandbox());
    EXPECT_EQ(screen->webView(), nullptr);
    auto* face = screen->findChild<QWidget*>("pageWebError");
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->isVisible());
}

} // namespace
} // namespace vl::test

// The page web view over a scripted web host: a server error shows its status, a missing page stays shown, an
// unreachable host shows the offline text, and Retry starts over; a bounce to the web application's sign-in page
// is answered by one refresh and a reload Back cannot undo, and a page that bounces again ends the session.
#include "app/api/api_client.h"
#include "app/api/app_globals.h"
#include "app/api/platform_auth.h"
#include "app/auth/auth_controller.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/page_list/page_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/web/page_web_view_screen.h"
#include "app/storage/token_storage.h"
#include "kit/json/json_reader.h"
#include "kit/state/provider_container.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/app/screens/page/page_fixture.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/http/test_http_server.h"
#include "velmora/services/webview.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

namespace vl::test {
namespace {

// A bounce's reload: the page the view was sent away from, when it is the web host's own, with the theme and
// language the first load gives; any other address reloads the first one.
TEST(PageWebViewReload, TheBouncedPageOfTheWebHostWithTheFirstLoadsThemeAndLanguage) {
    const QString base = "http://127.0.0.1:5173";
    QLocale::setDefault(QLocale("ko_KR"));
    const QString first = buildEmbedUrl(base, "42", std::nullopt, true);
    EXPECT_EQ(bounceReloadUrl(base, "42", std::nullopt, std::nullopt, true), QUrl(first));
    struct Case {
        const char* bounced;
        bool dark;
        QString expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173/m/notes/5?from=list&theme=light", true,
         base + "/m/notes/5?from=list&theme=dark&lng=ko"},
        {"http://127.0.0.1:5173/m/notes/5?lng=en&theme=dark#c2", false, base + "/m/notes/5?theme=light&lng=ko#c2"},
        {"http://who:pw@127.0.0.1:5173/m/notes/5", true, base + "/m/notes/5?theme=dark&lng=ko"},
        // Not the web host's own page: the first address.
        {"http://other.test/m/notes/5", true, first},
        {"http://127.0.0.1:9999/m/notes/5", true, first},
        {"https://127.0.0.1:5173/m/notes/5", true, first},
        {"http://127.0.0.1:5173/signin", true, first},
        {"javascript:alert(1)", true, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounced);
        EXPECT_EQ(bounceReloadUrl(base, "42", std::nullopt, QUrl(QString::fromLatin1(c.bounced)), c.dark),
                  QUrl(c.expected));
    }
    // The first address of a light client, and one given by path, come from the same query.
    EXPECT_EQ(bounceReloadUrl(base, "", QString("/meeting-notes/9"), std::nullopt, false),
              QUrl(base + "/meeting-notes/9?theme=light&lng=ko"));
    QLocale::setDefault(QLocale::c());
}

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

    const RefusingPort closed;
    auto offline = open(closed.baseUrl(), "any");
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

// A web application whose pages want the token the service hands out on refresh: the member's first one has
// expired, so the first visit is sent to the sign-in page. "/m/notes" then opens; "/m/locked" never does.
class PageWebViewBounceTest : public PageWebViewErrorsTest {
protected:
    void SetUp() override {
        PageWebViewErrorsTest::SetUp();
        const auto signedIn = [](const RecordedRequest& request) {
            return request.header("Cookie").value_or(QByteArray()).contains("vl_token=fresh");
        };
        const auto toSignin = [] {
            Answer answer = Answer::text(302, "");
            answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/signin")));
            return answer;
        };
        server.route("GET", "/m/notes", [=](const RecordedRequest& request) {
            return signedIn(request) ? Answer::text(200, "<html><body><h1>Notes</h1></body></html>", "text/html")
                                     : toSignin();
        });
        server.route("GET", "/m/locked", [=](const RecordedRequest&) { return toSignin(); });
        server.route("GET", "/signin", Answer::text(200, "<html><body>Sign in</body></html>", "text/html"));
        server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
        server.route("POST", "/api/auth/logout", Answer::json(200, R"({"data":{"loggedOut":true}})"));

        urls.emplace(BaseUrls{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()});
        resetApiClientsForTesting();
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.2.0");
        };
        PlatformServices::setSecureStorage(&store);
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(std::make_shared<MemoryCookieStorage>()));
        initApiClients();
        appGlobals().sessionExpiredCallback = [this](std::optional<QString> reason) -> QCoro::Task<void> {
            reasons << reason.value_or(QStringLiteral("(none)"));
            TokenStorage::instance().setAccessToken(std::nullopt);
            co_return;
        };
        TokenStorage::instance().setAccessToken(QStringLiteral("expired"));
    }
    void TearDown() override {
        appGlobals().sessionExpiredCallback = nullptr;
        appGlobals().pendingLogoutReason.reset();
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        PageWebViewErrorsTest::TearDown();
    }

    std::unique_ptr<PageWebViewScreen> openPage(const QString& path) {
        auto screen = std::make_unique<PageWebViewScreen>(
            container, QString(), path, [] { return true; }, [this] { ++pops; });
        screen->resize(400, 600);
        screen->show();
        return screen;
    }
    QList<QByteArray> signOuts() const {
        QList<QByteArray> bearers;
        for (const RecordedRequest& request : server.requests())
            if (request.method == "POST" && request.path == "/api/auth/logout")
                bearers << request.header("Authorization").value_or(QByteArray());
        return bearers;
    }

    FakeSecureStorage store;
    QStringList reasons;
    int pops = 0;
};

TEST_F(PageWebViewBounceTest, BackAfterTheReloadLeavesThePage) {
    auto screen = openPage("/m/notes");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->bounceReloads() == 1 && screen->webView() && !screen->isLoading() &&
                   screen->webView()->url().path() == "/m/notes";
        },
        30000));
    EXPECT_EQ(screen->webView()->url().query(), "theme=light") << "the reload carries the first load's theme";
    // Nothing of the page's is behind it: the sign-in page it was sent to is not in its history.
    EXPECT_FALSE(screen->webView()->canGoBack());
    screen->handleBack();
    EXPECT_EQ(pops, 1);
    EXPECT_TRUE(reasons.isEmpty());
    EXPECT_TRUE(signOuts().isEmpty());
    EXPECT_EQ(TokenStorage::instance().accessToken(), QStringLiteral("fresh"));
}

// In the dark theme the member opens the list, and the token expires before a note is pressed in it: the web host
// sends that note to its sign-in page, and the refresh's reload opens the note, dark as the list was.
TEST_F(PageWebViewBounceTest, ALinkPressedAfterTheTokenExpiredReloadsItsNoteInTheClientsTheme) {
    setDark(true);
    server.route("GET", "/m/list",
                 Answer::text(200,
                              "<html><body><a id='note' href='/m/notes/5?from=list&amp;theme=light'>Note 5</a>"
                              "</body></html>",
                              "text/html"));
    server.route("GET", "/m/notes/5", [](const RecordedRequest& request) {
        if (request.header("Cookie").value_or(QByteArray()).contains("vl_token=fresh"))
            return Answer::text(200, "<html><body><h1>Note 5</h1></body></html>", "text/html");
        Answer answer = Answer::text(302, "");
        answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/signin")));
        return answer;
    });
    auto screen = openPage("/m/list");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && !screen->isLoading(); }, 30000));
    ASSERT_EQ(screen->webView()->url().query(), "theme=dark");
    test::await(screen->webView()->evaluateScript(QStringLiteral("document.getElementById('note').click(); 1")), 10000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->bounceReloads() == 1 && screen->webView() && !screen->isLoading() &&
                   screen->webView()->url().path() == "/m/notes/5";
        },
        30000))
        << screen->webView()->url().toString().toStdString();
    const QUrlQuery query(screen->webView()->url());
    EXPECT_EQ(query.queryItemValue("from"), "list");
    EXPECT_EQ(query.allQueryItemValues("theme"), QStringList{"dark"});
    // The web host served the note to the reload, signed in and dark.
    const auto served = std::find_if(server.requests().rbegin(), server.requests().rend(),
                                     [](const auto& request) { return request.path == "/m/notes/5"; });
    ASSERT_NE(served, server.requests().rend());
    EXPECT_TRUE(served->header("Cookie").value_or(QByteArray()).contains("vl_token=fresh"));
    EXPECT_TRUE(served->query.contains("theme=dark")) << served->query.toStdString();
    EXPECT_TRUE(reasons.isEmpty());
    setDark(false);
}

// The member pressed the link with the keyboard in the page: the reloaded page has the focus, and on the way the
// focus never lands outside the page (where a reader would name the window's next control).
TEST_F(PageWebViewBounceTest, TheReloadedPageKeepsTheFocusThePressedLinkHad) {
    server.route("GET", "/m/list",
                 Answer::text(200, "<html><body><a id='note' href='/m/notes'>Notes</a></body></html>", "text/html"));
    auto screen = openPage("/m/list");
    QApplication::setActiveWindow(screen.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && !screen->isLoading(); }, 30000));
    QWidget* first = screen->webView()->widget();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QWidget* focused = QApplication::focusWidget();
            return focused && (focused == first || first->isAncestorOf(focused));
        },
        10000));
    QStringList elsewhere;
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (!now)
            elsewhere << "nothing";
        else if (!screen->findChild<QWidget*>("pageWebHolder")->isAncestorOf(now))
            elsewhere << now->objectName() + " " + now->metaObject()->className();
    });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    test::await(screen->webView()->evaluateScript(QStringLiteral("document.getElementById('note').click(); 1")), 10000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->bounceReloads() == 1 && screen->webView() && screen->webView()->widget() != first &&
                   !screen->isLoading() && screen->webView()->url().path() == "/m/notes";
        },
        30000));
    QWidget* page = screen->webView()->widget();
    const QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == page || page->isAncestorOf(focused))
        << focused->objectName().toStdString() << " " << focused->metaObject()->className();
    EXPECT_TRUE(elsewhere.isEmpty()) << elsewhere.join(", ").toStdString();
}

// The page is sent to the sign-in page again right after the refresh: the session ends through the session
// controller's one sign-out path, so what the member started (a recording) hands over first, while the token the
// refresh gave is still in place; then the service ends its side too, and the sign-in screen is told why.
TEST_F(PageWebViewBounceTest, APageThatBouncesAgainEndsTheSessionWithItsReason) {
    AuthController& auth = container.notifier(authControllerProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 10000));
    const char* body = R"({"auth":{"accessToken":"expired","user":{"id":7,"name":"Mina","email":"m@example.com"},)"
                       R"("account":{"companyId":"acme","companyName":"Acme"}}})";
    await(auth.openSocialSession(SigninResponseDto::fromSigninBody(kit::parseJson(body))));
    std::optional<QString> tokenAtHandover;
    qsizetype logoutsAtHandover = -1;
    int handovers = 0;
    appGlobals().signingOutCallback = [&] {
        ++handovers;
        tokenAtHandover = TokenStorage::instance().accessToken();
        logoutsAtHandover = signOuts().size();
    };
    const auto forget = qScopeGuard([] { appGlobals().signingOutCallback = nullptr; });

    auto screen = openPage("/m/locked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pops == 1; }, 30000));
    const auto state = container.read(authControllerProvider);
    ASSERT_TRUE(state.hasValue());
    EXPECT_FALSE(state.value().isAuthenticated);
    EXPECT_EQ(state.value().reason, QStringLiteral("SESSION_ENDED"));
    EXPECT_EQ(handovers, 1);
    EXPECT_EQ(tokenAtHandover, QStringLiteral("fresh"));
    EXPECT_EQ(logoutsAtHandover, 0) << "handed over before the service heard";
    EXPECT_EQ(signOuts(), QList<QByteArray>{"Bearer fresh"});
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    EXPECT_EQ(screen->bounceReloads(), 1);
    EXPECT_FALSE(appGlobals().pendingLogoutReason);
}

} // namespace
} // namespace vl::test

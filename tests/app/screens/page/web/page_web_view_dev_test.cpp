// The page web view against the dev services' web application: the token cookie opens the page, the
// page renews its token through the nonce handler, and a bounce to the sign-in page is answered by one
// refresh and reload, or else ends the session.
#include "tests/support/dev_services.h"
#include "app/api/api_client.h"
#include "app/api/platform_auth.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/page/web/page_web_view_screen.h"
#include "app/theme/app_theme.h"
#include "app/storage/token_storage.h"
#include "app/auth/auth_controller.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/support/await.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace vl::test {
namespace {

class Launcher : public services::UrlLauncher {
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl&) const override { return true; }
    QCoro::Task<bool> launch(QUrl url) override {
        launched << url;
        co_return true;
    }
};

class PageWebViewDevTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<LocalizationScope>();
        scope->setLocale("en");
        QLocale::setDefault(QLocale("en_US"));
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        urls.emplace(BaseUrls{services.api(), services.origin("web"), services.api(), services.api()});
        resetApiClientsForTesting();
        appGlobals().readPackageVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.2.0");
        };
        PlatformServices::setSecureStorage(&store);
        PlatformServices::setWebViewFactory(&factory);
        PlatformServices::setUrlLauncher(&launcher);
        cookies = std::make_shared<MemoryCookieStorage>();
        setCookieJarForTesting(std::make_unique<PersistentCookieJar>(cookies));
        initApiClients();
        appGlobals().sessionExpiredCallback = [this](std::optional<QString>) -> QCoro::Task<void> {
            ++expired;
            TokenStorage::instance().setAccessToken(std::nullopt);
            co_return;
        };
    }
    void TearDown() override {
        appGlobals().sessionExpiredCallback = nullptr;
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        PlatformServices::setWebViewFactory(nullptr);
        PlatformServices::setUrlLauncher(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
        QLocale::setDefault(QLocale::c());
    }

    // Signs in through the API client, so the refresh cookie lands in the jar as it would in the app.
    boost::json::value signinAnswer() {
        kit::http::RequestOptions request;
        request.method = "POST";
        request.path = QStringLiteral("/api/auth/signin");
        request.body = kit::http::RequestBody::json(boost::json::object{
            {"email", "member@velmora.test"}, {"password", "velmora-demo-1"}, {"rememberMe", true}});
        return await(apiClient().request(request)).data;
    }
    QString signin() {
        const boost::json::value answer = signinAnswer();
        return QString::fromStdString(std::string(answer.at("auth").at("accessToken").as_string()));
    }

    QString evaluate(PageWebViewScreen& screen, const QString& script) {
        if (!screen.webView())
            return {};
        const QVariant value = await(screen.webView()->evaluateScript(script));
        return value.isValid() && !value.isNull() ? value.toString() : QString();
    }
    bool showsSignedIn(PageWebViewScreen& screen) {
        return evaluate(screen, "document.getElementById('vl-user') ? 'yes' : ''") == "yes";
    }

    std::unique_ptr<LocalizationScope> scope;
    test::DevServices services;
    std::optional<ScopedBaseUrlsForTesting> urls;
    FakeSecureStorage store;
    plugins::QtWebViewFactory factory;
    Launcher launcher;
    std::shared_ptr<MemoryCookieStorage> cookies;
    kit::ProviderContainer container;
    int expired = 0;
    int pops = 0;
};

TEST_F(PageWebViewDevTest, TheTokenCookieOpensThePageAndThePageRenewsItWithTheNonce) {
    TokenStorage::instance().setAccessToken(signin());
    PageWebViewScreen screen(
        container, "p-sales", std::nullopt, [] { return true; }, [this] { ++pops; });
    screen.resize(400, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.webView() && showsSignedIn(screen); }, 30000));
    EXPECT_EQ(screen.embedUrl(), services.origin("web") + "/m/p-sales?theme=light&lng=en");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 10000));
    EXPECT_EQ(screen.bounceReloads(), 0);

    // The page's own button asks for a token with the nonce it was given, and gets one.
    evaluate(screen, "document.getElementById('vl-refresh').click(); 1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(screen, "document.body.getAttribute('data-refresh')") == "token"; }, 30000));
    // The mail link goes through the client's opener.
    evaluate(screen, "document.getElementById('vl-mail').click(); 1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return evaluate(screen, "document.body.getAttribute('data-mail')") == "opened"; },
                                30000));
    EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl("mailto:team@velmora.test")});
    EXPECT_EQ(expired, 0);
}

TEST_F(PageWebViewDevTest, ABounceIsAnsweredByOneRefreshAndReloadThenEndsTheSession) {
    // The member's session, held by the controller the bounce ends it through.
    (void)container.read(authControllerProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 30000));
    const boost::json::value answer = signinAnswer(); // leaves the refresh cookie
    await(container.notifier(authControllerProvider).openSocialSession(SigninResponseDto::fromSigninBody(answer)));
    TokenStorage::instance().setAccessToken(QStringLiteral("made-up"));
    PageWebViewScreen screen(
        container, "p-sales", std::nullopt, [] { return true; }, [this] { ++pops; });
    screen.resize(400, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.bounceReloads() == 1 && showsSignedIn(screen); }, 30000));
    EXPECT_EQ(screen.webView()->url(), QUrl(services.origin("web") + "/m/p-sales?theme=light&lng=en"))
        << "the reload keeps the theme";
    EXPECT_EQ(expired, 0);

    // A second bounce in the same screen ends the session, saying why, and leaves the screen.
    evaluate(screen, "location.href = '/signin'; 1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto auth = container.read(authControllerProvider);
            return auth.hasValue() && !auth.value().isAuthenticated;
        },
        30000));
    EXPECT_EQ(container.read(authControllerProvider).value().reason, QStringLiteral("SESSION_ENDED"));
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pops == 1; }, 10000));
}

TEST_F(PageWebViewDevTest, WithoutARefreshCookieTheFirstBounceEndsTheSession) {
    TokenStorage::instance().setAccessToken(QStringLiteral("made-up"));
    PageWebViewScreen screen(
        container, "p-sales", std::nullopt, [] { return true; }, [this] { ++pops; });
    screen.show();
    // The recent-page write may end the session first through the API client; the screen ends it too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pops == 1; }, 30000));
    EXPECT_GE(expired, 1);
    EXPECT_EQ(screen.bounceReloads(), 1);
    EXPECT_FALSE(screen.errorText());
}

TEST_F(PageWebViewDevTest, AThemeReloadCarriesTheCurrentTokenInAFreshCookie) {
    kit::theme::ThemeManager::instance().setThemes(buildAppTheme(), buildDarkTheme());
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
    TokenStorage::instance().setAccessToken(signin());
    PageWebViewScreen screen(
        container, "p-sales", std::nullopt, [] { return true; }, [this] { ++pops; });
    screen.resize(400, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.webView() && showsSignedIn(screen); }, 30000));

    // The token changed since the first load (a refresh elsewhere); the reload must not send the old one.
    const QString renewed = signin();
    TokenStorage::instance().setAccessToken(renewed);
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen.webView()->url().toString().contains("theme=dark") && showsSignedIn(screen); }, 30000));
    EXPECT_TRUE(evaluate(screen, "document.cookie").contains("vl_token=" + renewed))
        << evaluate(screen, "document.cookie").toStdString();
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
    EXPECT_EQ(expired, 0);
}

// Home's "Meeting notes" and the inbox's meeting-note links open paths of the web application with no page of their
// own: the member meets the meeting-note pages in the app's theme, not a bare "Page not found".
TEST_F(PageWebViewDevTest, TheMeetingNotePathsShowTheirPagesInTheAppsTheme) {
    kit::theme::ThemeManager::instance().setThemes(buildAppTheme(), buildDarkTheme());
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    TokenStorage::instance().setAccessToken(signin());
    for (const auto& [path, heading] :
         {std::pair{QStringLiteral("/m/meeting-notes"), QStringLiteral("Meeting notes")},
          std::pair{QStringLiteral("/m/meeting-notes/100"), QStringLiteral("Weekly sales sync")}}) {
        SCOPED_TRACE(path.toStdString());
        PageWebViewScreen screen(
            container, QString(), path, [] { return true; }, [this] { ++pops; });
        screen.resize(400, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return screen.webView() && evaluate(screen, "document.querySelector('h1')?.textContent") == heading;
            },
            30000));
        EXPECT_EQ(screen.embedUrl(), services.origin("web") + path + "?theme=dark&lng=en");
        EXPECT_EQ(evaluate(screen, "getComputedStyle(document.body).backgroundColor"), "rgb(17, 24, 39)");
        EXPECT_FALSE(screen.errorText());
    }
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(pops, 0);
}

TEST_F(PageWebViewDevTest, ABounceLongAfterTheReloadIsAnsweredAgain) {
    signin(); // leaves the refresh cookie
    TokenStorage::instance().setAccessToken(QStringLiteral("made-up"));
    PageWebViewScreen screen(
        container, "p-sales", std::nullopt, [] { return true; }, [this] { ++pops; });
    screen.setBounceSettleForTesting(300);
    screen.resize(400, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.bounceReloads() == 1 && showsSignedIn(screen); }, 30000));
    // The page stayed: the next bounce starts a new count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.bounceReloads() == 0; }, 10000));

    TokenStorage::instance().setAccessToken(QStringLiteral("made-up-again"));
    evaluate(screen, "location.href = '/signin'; 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.bounceReloads() == 1 && showsSignedIn(screen); }, 30000));
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(pops, 0);
}

} // namespace
} // namespace vl::test

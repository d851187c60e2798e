/*
 * Gives screen tests a window, a router and services whose effects can be inspected afterwards. A
 * test calls start() with a page builder; the screen's API calls travel over real HTTP to a local
 * server, while session calls are only written down. What a screen did can therefore be read in
 * three places: the recorded session calls, the server's requests and the launched links. The
 * session itself changes only when a test assigns or publishes a value, directly or through
 * signinOutcome.
 */
#pragma once
// The sign-up, consent, reset and reactivation screens against a loopback service: the real API
// classes over a client of its own, a session whose calls are recorded, and a router whose other
// destinations are recording stand-ins.

#include "app/api/auth_api.h"
#include "app/api/social_auth_api.h"
#include "app/screens/auth/auth_flow_services.h"
#include "kit/async/callback_list.h"
#include "kit/http/http_client.h"
#include "kit/router/navigator.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/http/test_http_server.h"
#include "velmora/services/url_launcher.h"
#include "app/config/platform_services.h"

#include <boost/json/parse.hpp>

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace vl::test {

class FakeFlowServices : public AuthFlowServices {
public:
    // Keeps references only, so both API objects must outlive this one.
    FakeFlowServices(AuthApi& auth, SocialAuthApi& social) : auth_(auth), social_(social) {}

    // Assigning this directly changes what sessionValue() returns but tells no listener; publish()
    // does both.
    Value current = Value::data(AuthState::signedOutState());
    QStringList calls;
    QList<SigninResponseDto> openedSessions;
    // Decides the session that signin() publishes; left empty, the call is recorded and the
    // session stays as it is.
    std::function<Value(QString email, QString password)> signinOutcome;
    // Awaited inside acceptConsent(), so a test can keep the call pending or make it throw.
    std::function<QCoro::Task<void>()> consentStep;
    QString webBase = QStringLiteral("https://web.example.test");

    AuthApi& authApi() override { return auth_; }
    SocialAuthApi& socialApi() override { return social_; }
    Value sessionValue() const override { return current; }
    kit::Subscription listen(std::function<void(const Value&)> callback) override {
        return listeners_.add(std::move(callback));
    }
    // The value is stored before the listeners run, so one that reads sessionValue() sees the new
    // session.
    void publish(Value value) {
        current = std::move(value);
        listeners_.notify(current);
    }
    // Recorded as one text, for example "signin mina|pw" for email mina and password pw. The
    // confirm callback is ignored, so no eviction question is ever asked here.
    QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback) override {
        calls.append(QStringLiteral("signin ") + email + QLatin1Char('|') + password);
        if (signinOutcome)
            publish(signinOutcome(email, password));
        co_return;
    }
    // Keeps the answer for the test but does not sign anyone in; the session value is unchanged.
    QCoro::Task<void> openSocialSession(SigninResponseDto answer) override {
        calls.append(QStringLiteral("openSocialSession"));
        openedSessions.append(answer);
        co_return;
    }
    QCoro::Task<void> acceptConsent() override {
        calls.append(QStringLiteral("acceptConsent"));
        if (consentStep)
            co_await consentStep();
    }
    QCoro::Task<void> logout() override {
        calls.append(QStringLiteral("logout"));
        co_return;
    }
    // Goes to the server through the real API class and leaves no entry in calls, so look for it
    // with requestsTo(). The same holds for confirmPasswordReset().
    QCoro::Task<void> requestResetCode(QString email) override {
        const QString purpose = QStringLiteral("password-reset");
        auto task = auth_.sendVerificationCode(email, purpose);
        co_await std::move(task);
    }
    QCoro::Task<void> confirmPasswordReset(QString email, QString code, QString newPassword) override {
        auto task = auth_.confirmPasswordReset(email, code, newPassword);
        co_await std::move(task);
    }
    QString webBaseUrl() const override { return webBase; }

private:
    AuthApi& auth_;
    SocialAuthApi& social_;
    kit::CallbackList<const Value&> listeners_;
};

class RecordingLauncher : public services::UrlLauncher {
public:
    QList<QUrl> launched;
    // When false, launch() reports failure, but the link is still recorded.
    bool accept = true;
    bool canLaunch(const QUrl&) const override { return true; }
    QCoro::Task<bool> launch(QUrl url) override {
        launched.append(url);
        co_return accept;
    }
};

class AuthFlowTest : public ScreenTest {
protected:
    // Each step uses the one before: the server must listen before its address is read, the client
    // needs that address, the API classes keep the client, and the services keep the API classes.
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(server.listen());
        kit::http::BaseOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<kit::http::HttpClient>(options);
        authApi = std::make_unique<AuthApi>(*client);
        socialApi = std::make_unique<SocialAuthApi>(*client);
        services = std::make_shared<FakeFlowServices>(*authApi, *socialApi);
        PlatformServices::setUrlLauncher(&launcher);
    }

    void TearDown() override {
        // The launcher is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is gone.
        PlatformServices::setUrlLauncher(nullptr);
        // The layout made the router's navigator a child of the window, so it is deleted here,
        // while the router still exists.
        window.reset();
        router.reset();
        ScreenTest::TearDown();
    }

    // The window holds the router's pages and the snack bar host, as the application's root does.
    void start(const QString& path, const std::function<QWidget*(const kit::router::RouteState&)>& build,
               const QString& location = {}) {
        kit::router::RouterConfig config;
        // The router begins on a neutral page, so the screen under test is reached by a real
        // navigation.
        config.initialLocation = QStringLiteral("/start");
        kit::router::Route screenRoute;
        screenRoute.path = path;
        screenRoute.builder = build;
        config.routes.push_back(screenRoute);
        addRecordingRoutes(config, {"/start", "/auth/signin", "/home", "/auth/company/signin", "/page/:id"});
        router = std::make_unique<kit::router::Router>(config);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->rootNavigator());
        snacks = new kit::ui::SnackBarHost(window.get());
        window->resize(430, 880);
        window->show();
        // A path with a parameter needs a concrete location, such as /item/7 for /item/:id;
        // without one the path itself is opened.
        router->go(location.isEmpty() ? path : location);
        QApplication::processEvents();
    }

    // Compares the whole path and keeps the server's order; the list is empty when nothing
    // matched.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<RecordedRequest> matching;
        for (const auto& request : server.requests())
            if (request.path == path)
                matching.append(request);
        return matching;
    }

    // Throws when the body is not JSON or not an object, so a malformed request fails the test at
    // this point.
    static boost::json::object bodyOf(const RecordedRequest& request) {
        return boost::json::parse(std::string_view(request.body.constData(), request.body.size())).as_object();
    }

    // Runs the event loop while waiting, which lets replies and coroutines proceed. It returns
    // false after the time limit, so the result has to be checked.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

    // Members are destroyed in reverse order, so the API classes go before the client they refer
    // to, and the client before the server.
    TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::unique_ptr<AuthApi> authApi;
    std::unique_ptr<SocialAuthApi> socialApi;
    std::shared_ptr<FakeFlowServices> services;
    RecordingLauncher launcher;
    std::unique_ptr<kit::router::Router> router;
    std::unique_ptr<QWidget> window;
    // Owned by the window: null until start(), and no longer valid once the window is reset.
    kit::ui::SnackBarHost* snacks = nullptr;
};

} // namespace vl::test

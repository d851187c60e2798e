/*
 * Runs the social sign-in widgets and outcome handling against a loopback HTTP server, checking
 * what the user sees as well as what goes over the wire. The fixture builds the chain from server
 * to HTTP client to API object, plus a router shown in a real window. Link tests register answers
 * first, then open the dialog, which leaves a suspended task in the fixture, then click through it
 * and read back the recorded requests. That task has to be awaited at the end of a test, once the
 * dialog has closed. A session that would be opened is only recorded in a list.
 */
#include "app/screens/auth/auth_routes.h"
#include "app/screens/auth/social_link_dialog.h"
#include "app/screens/auth/social_signin_buttons.h"

#include "app/api/social_auth_api.h"
#include "app/auth/social_sign_in.h"
#include "kit/http/http_client.h"
#include "kit/router/navigator.h"
#include "kit/router/router.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <boost/json/parse.hpp>

namespace vl {
namespace {

using test::Answer;

// Body of a successful link call. It has to parse into a SigninResponseDto, or the session
// callback would not be reached and the password test would time out or find nothing recorded.
constexpr const char* kSessionAnswer =
    R"({"auth":{"accessToken":"t","user":{"id":3,"name":"N","email":"e","phone":null,"isApproved":true},)"
    R"("account":{"companyId":"c","companyName":"C"}}})";

class SocialSigninTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Listening comes before the client is built, because the client takes its base URL from
        // the running server.
        ASSERT_TRUE(server.listen());
        kit::http::BaseOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<kit::http::HttpClient>(options);
        api = std::make_unique<SocialAuthApi>(*client);

        kit::router::RouterConfig config;
        config.initialLocation = QStringLiteral("/auth/signin");
        addRecordingRoutes(config, {"/auth/signin", "/auth/signup", "/auth/reactivate"});
        router = std::make_unique<kit::router::Router>(config);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the navigator to the layout makes it a child of the window, so what it shows is
        // laid out and found from there.
        layout->addWidget(router->rootNavigator());
        window->resize(430, 880);
        // The window must be shown: isVisible() is false for any widget under a hidden parent, and
        // the tests rely on it in both directions.
        window->show();
        QApplication::processEvents();
    }

    // Builds a fresh context around the fixture's objects, which it only borrows. The session
    // callback never suspends, so the answer is already in the list when the call returns.
    SocialSigninContext context() {
        SocialSigninContext social;
        social.api = api.get();
        social.router = router.get();
        social.openSession = [this](SigninResponseDto answer) -> QCoro::Task<void> {
            opened.append(answer);
            co_return;
        };
        return social;
    }

    // Opens the dialog the way the outcome handling does and returns it.
    SocialLinkDialog* openDialog(bool hasPassword) {
        SocialLinkRequired link{QStringLiteral("link-1"), QStringLiteral("m***@example.com"), hasPassword};
        // The handling stays suspended while the dialog is open, so its task is kept in the
        // fixture instead of being awaited here. The result is null if no dialog appeared, hence
        // the callers' asserts. hasPassword decides whether the dialog starts with the password or
        // with a code.
        pending = std::make_unique<QCoro::Task<void>>(handleSocialResult(window.get(), context(), link, std::nullopt));
        QApplication::processEvents();
        return window->findChild<SocialLinkDialog*>();
    }

    // Returns a snapshot, not a live view, so the waiting conditions call it again on each turn.
    QList<test::RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<test::RecordedRequest> matching;
        for (const auto& request : server.requests())
            if (request.path == path)
                matching.append(request);
        return matching;
    }

    // Malformed JSON or a body that is not an object throws, which fails the calling test.
    static boost::json::object bodyOf(const test::RecordedRequest& request) {
        return boost::json::parse(std::string_view(request.body.constData(), request.body.size())).as_object();
    }

    // Members are destroyed in reverse order, so this order matters: the pending task goes before
    // the window and router it uses, and the API object before the client it refers to.
    test::TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::unique_ptr<SocialAuthApi> api;
    std::unique_ptr<kit::router::Router> router;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QCoro::Task<void>> pending;
    QList<SigninResponseDto> opened;
};

TEST_F(SocialSigninTest, ButtonsRenderNothingAndAskForNoProviders) {
    // The expectations below hold only where native sign-in is unavailable, so the test stops here
    // on any other platform.
    ASSERT_FALSE(isNativeSocialSigninAvailable());
    auto* buttons = new SocialSigninButtons(
        QStringLiteral("acme"), [] { return true; }, context(), window.get());
    window->layout()->addWidget(buttons);
    QApplication::processEvents();
    QTest::qWait(50); // any provider request would have reached the loopback server by now
    EXPECT_EQ(buttons->size(), QSize(0, 0));
    EXPECT_EQ(buttons->sizeHint(), QSize(0, 0));
    // The buttons must exist and be hidden. Checking for null first keeps a renamed object apart
    // from one that is wrongly visible.
    for (const char* key : {"google-signin-button", "apple-signin-button", "social-providers-retry"}) {
        auto* button = buttons->findChild<QPushButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isVisible()) << key;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SocialSigninTest, OutcomesRouteToSignupOrDoNothing) {
    SocialSignupRequired signup{QStringLiteral("ticket-9"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"),
                                true};
    test::await(handleSocialResult(window.get(), context(), signup, QStringLiteral("acme")));
    QApplication::processEvents();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signup"));
    // The pointer form of any_cast gives null for a missing entry or another type, so the assert
    // below reports either case instead of an exception.
    const auto* extra = std::any_cast<SignupExtra>(&extras[QStringLiteral("/auth/signup")]);
    ASSERT_NE(extra, nullptr);
    const auto* args = std::get_if<SocialSignupArgs>(extra);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->signupTicket, QStringLiteral("ticket-9"));
    EXPECT_EQ(args->email, QStringLiteral("kim@example.com"));
    EXPECT_TRUE(args->emailVerified);
    EXPECT_EQ(args->tenantCompanyId, std::optional<QString>(QStringLiteral("acme")));

    // Going back to sign-in gives the next outcome a known start; without it, an unchanged
    // location would still read as signup.
    ASSERT_TRUE(router->pop());
    QApplication::processEvents();
    test::await(handleSocialResult(window.get(), context(), SocialLinked{}, std::nullopt));
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signin"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SocialSigninTest, PasswordWaySendsThePasswordAsTypedAndNamesAWrongOne) {
    // The answers are served in turn: the first click is refused, the second gets the session.
    server.route(
        "POST", "/api/auth/social/link",
        QList<Answer>{Answer::json(401, R"({"error":"INVALID_CREDENTIALS"})"), Answer::json(200, kSessionAnswer)});
    SocialLinkDialog* dialog = openDialog(true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->useCode());
    EXPECT_EQ(dialog->input()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog->getCodeButton()->isVisible());
    EXPECT_TRUE(dialog->switchButton()->isVisible());
    EXPECT_EQ(dialog->switchButton()->text(), QStringLiteral("Verification code"));
    saveBothThemes(*window, QStringLiteral("social_link_password"));

    // Spaces in front, inside and behind reveal any trimming, both in the field and in the body
    // sent.
    QTest::keyClicks(dialog->input(), QStringLiteral("  pass word  "));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 5000));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("The password is incorrect"));
    // The text and the enabled button have to survive the refusal, since the second try below
    // clicks again without typing.
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("  pass word  "));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    const auto sent = requestsTo("/api/auth/social/link");
    ASSERT_EQ(sent.size(), 1);
    const auto body = bodyOf(sent[0]);
    EXPECT_EQ(body.at("password").as_string(), "  pass word  ");
    EXPECT_EQ(body.at("linkTicket").as_string(), "link-1");
    // Password and code exclude each other in the body; the code test checks the reverse.
    EXPECT_FALSE(body.contains("code"));
    EXPECT_TRUE(requestsTo("/api/auth/social/link/send-code").isEmpty());
    saveBothThemes(*window, QStringLiteral("social_link_wrong_password"));

    // The second try goes through: the session opens and the dialog closes.
    QPointer<SocialLinkDialog> guard(dialog);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // QPointer turns null when the dialog is deleted, so this waits for its destruction, not just
    // for hiding. The raw dialog pointer must not be used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 5000));
    ASSERT_EQ(opened.size(), 1);
    test::await(std::move(*pending));
}

TEST_F(SocialSigninTest, CodeWayMailsACodeAndNamesAWrongCode) {
    server.route("POST", "/api/auth/social/link/send-code", Answer::json(200, R"({"data":{}})"));
    // The same error string as in the password test, yet the expected text differs, because the
    // message depends on which way is in use.
    server.route("POST", "/api/auth/social/link", Answer::json(400, R"({"error":"INVALID_CREDENTIALS"})"));

    // Without a password: the code way at once, a code mailed, no switch.
    SocialLinkDialog* dialog = openDialog(false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->useCode());
    EXPECT_FALSE(dialog->switchButton()->isVisible());
    EXPECT_TRUE(dialog->getCodeButton()->isVisible());
    // Nothing was clicked: opening the dialog alone sends the request, which arrives
    // asynchronously and so is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/api/auth/social/link/send-code").size() == 1; }, 5000));
    EXPECT_EQ(bodyOf(requestsTo("/api/auth/social/link/send-code")[0]).at("linkTicket").as_string(), "link-1");
    saveBothThemes(*window, QStringLiteral("social_link_code"));

    // An empty code is still sent; the refusal shows under the field.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 5000));
    EXPECT_EQ(dialog->errorLabel()->text(),
              QStringLiteral("Please check the code again (request a new one if it expired)."));
    const auto sent = requestsTo("/api/auth/social/link");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent[0]).at("code").as_string(), "");
    EXPECT_FALSE(bodyOf(sent[0]).contains("password"));
    // Dismissing ends the dialog without a link, which lets the pending task finish; awaiting it
    // while the dialog was still open would hang.
    dialog->requestDismiss();
    test::await(std::move(*pending));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SocialSigninTest, SwitchingWaysKeepsTheTextAndMailsOnlyOnRequest) {
    server.route("POST", "/api/auth/social/link/send-code", Answer::json(200, R"({"data":{}})"));
    server.route("POST", "/api/auth/social/link", Answer::json(429, R"({"error":"TOO_MANY_REQUESTS"})"));
    SocialLinkDialog* dialog = openDialog(true);
    ASSERT_NE(dialog, nullptr);
    // The spaces serve two checks: they must survive the switch in the field, but be gone from the
    // code that is sent.
    QTest::keyClicks(dialog->input(), QStringLiteral(" 123456 "));
    QTest::mouseClick(dialog->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->useCode());
    EXPECT_EQ(dialog->input()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral(" 123456 "));
    // Absence can't be waited for, so a short pause gives an unwanted request time to arrive
    // before the check.
    QTest::qWait(50);
    EXPECT_TRUE(requestsTo("/api/auth/social/link/send-code").isEmpty());
    QTest::mouseClick(dialog->getCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/api/auth/social/link/send-code").size() == 1; }, 5000));

    // A code is trimmed; other refusals read as the social failure texts.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorLabel()->isVisible(); }, 5000));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Too many requests. Please try again in a minute."));
    EXPECT_EQ(bodyOf(requestsTo("/api/auth/social/link")[0]).at("code").as_string(), "123456");
    dialog->requestDismiss();
    test::await(std::move(*pending));
}

} // namespace
} // namespace vl

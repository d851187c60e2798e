/*
 * Opens the company sign-in page by its address and follows it from the workspace lookup to the
 * header, logo, form and links. A fake session answers the lookup and holds the sign-in until the
 * test finishes it, while the logo is fetched from a real local HTTP server. startAt() builds the
 * router and window, and whatever the lookup or session should return has to be set before it,
 * since the page begins its work on being built. When the tenant is missing or unknown, the page
 * gives way to the general sign-in.
 */
#include "app/screens/auth/auth_routes.h"
#include "app/screens/auth/company_signin_screen.h"

#include "app/screens/auth/auth_signup_prompt.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/signin_form.h"
#include "app/screens/auth/signup_entry.h"
#include "app/screens/auth/tenant_header.h"
#include "kit/http/http_error.h"
#include "kit/router/navigator.h"
#include "kit/router/router.h"
#include "app/api/error_messages.h"
#include "app/l10n/app_localizations.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/screens/auth/fake_signin_session.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/http/test_http_server.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "app/widgets/busy_button.h"
#include <QSignalSpy>
#include <QtTest/QTest>

#include <boost/json/parse.hpp>

namespace vl {
namespace {

using kit::router::Route;
using kit::router::RouteState;
using test::Answer;

// Carries the server's error code in the body. The tests expect the sentence for that code on the
// screen, not the "refused" text given here. The body has to be valid JSON or the parse throws.
std::exception_ptr httpFailure(int status, const char* body) {
    kit::http::Response response;
    response.statusCode = status;
    response.rawBody = body;
    response.data = boost::json::parse(body);
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused")));
}

// Encodes a real PNG in memory so that the logo can be decoded like a served one. QBuffer writes
// straight into the array, which is complete once save() returns.
QByteArray pngBytes(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The parameters are taken by value because a coroutine keeps its own copies of them; references
// could dangle once the caller has gone on.
QCoro::Task<TenantInfoDto> answerTenant(QString companyId, QString name) {
    TenantInfoDto info;
    info.companyId = companyId;
    info.companyName = name;
    co_return info;
}

// The co_return is never reached, but it makes this function a coroutine. The exception is
// therefore kept in the task and appears when the task is awaited, not at the call.
QCoro::Task<TenantInfoDto> failLookup(std::exception_ptr failure) {
    std::rethrow_exception(failure);
    co_return TenantInfoDto{};
}

class CompanySigninTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The server must be listening before its base URL is read. If that fails, the fatal
        // assertion keeps the test body from running.
        ASSERT_TRUE(server.listen());
        session = std::make_shared<test::FakeSigninSession>();
        session->baseUrl = server.baseUrl();
        // Answers any id with the same company and records the id, so tests can see what was
        // looked up and whether a lookup took place at all.
        session->lookup = [this](QString id) {
            lookups.append(id);
            return answerTenant(id, QStringLiteral("Acme & Co"));
        };
    }

    // The window holds the router's pages and the snack bar host, as the application's root does.
    void startAt(const QString& location) {
        kit::router::RouterConfig config;
        // The router's first page is a recording one. The builder below needs router.get(), which
        // is still null while the router is being constructed.
        config.initialLocation = QStringLiteral("/home");
        Route company;
        company.path = QStringLiteral("/auth/company/signin");
        company.builder = [this](const RouteState&) {
            auto* screen = new CompanySigninScreen(session, router.get());
            this->screen = screen;
            return screen;
        };
        config.routes.push_back(company);
        addRecordingRoutes(config,
                           {"/auth/signin", "/home", "/auth/signup", "/auth/reactivate", "/auth/forgot-password"});
        router = std::make_unique<kit::router::Router>(config);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->rootNavigator());
        snacks = new kit::ui::SnackBarHost(window.get());
        window->resize(430, 880);
        window->show();
        // Screens are built once the router exists, as in the application.
        router->go(location);
    }

    // Also ends when the page has been deleted, which clears the QPointer. A failed assertion
    // returns only from this helper, so callers check the screen again themselves.
    void waitForLookup() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen || !screen->isLoading() || settled; }, 5000));
    }

    // Fields are destroyed from the last to the first, so the window goes before the router, the
    // session and the server.
    test::TestHttpServer server;
    std::shared_ptr<test::FakeSigninSession> session;
    std::unique_ptr<kit::router::Router> router;
    std::unique_ptr<QWidget> window;
    kit::ui::SnackBarHost* snacks = nullptr;
    QPointer<CompanySigninScreen> screen;
    QStringList lookups;
    bool settled = false;
};

TEST_F(CompanySigninTest, LooksTheWorkspaceUpAndShowsItsHeaderAndLogo) {
    // The id contains a slash. The address carries it as acme%2Feast, the lookup gets the decoded
    // acme/east, and the logo request encodes it again so that it stays one path segment.
    server.route("GET", "/api/auth/company-logo/acme%2Feast", Answer::text(200, pngBytes(Qt::darkCyan), "image/png"));
    startAt(QStringLiteral("/auth/company/signin?tenant=acme%2Feast"));
    ASSERT_TRUE(screen);
    // Until the lookup has ended there is no form, so nobody can sign in to a workspace that is
    // not yet known.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->form(), nullptr);
    saveBothThemes(*window, QStringLiteral("company_signin_loading"));
    waitForLookup();

    EXPECT_EQ(lookups, QStringList{QStringLiteral("acme/east")});
    EXPECT_EQ(screen->tenant(), QStringLiteral("acme/east"));
    ASSERT_NE(screen->header(), nullptr);
    auto* title = screen->findChild<QLabel*>(QStringLiteral("tenantTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Sign in to Acme & Co workspace"));
    // The name comes from the server. Plain text keeps it from being read as markup, so "Acme &
    // Co" appears as written.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->header()->logo().isNull(); }, 5000));
    // The lookup goes through the fake session, so the logo is the one request the server sees. It
    // must carry neither a token nor a cookie.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& logoRequest = server.requests().first();
    EXPECT_EQ(logoRequest.path, QByteArray("/api/auth/company-logo/acme%2Feast"));
    EXPECT_FALSE(logoRequest.header("authorization").has_value());
    EXPECT_FALSE(logoRequest.header("cookie").has_value());
    saveBothThemes(*window, QStringLiteral("company_signin"));

    // The workspace travels with the sign-in; a member of another one gets the mismatch sentence.
    SigninForm* form = screen->form();
    // The email is sent without its outer spaces, the password with them.
    QTest::keyClicks(form->emailField()->input(), QStringLiteral(" member@example.com "));
    QTest::keyClicks(form->passwordField()->input(), QStringLiteral(" secret "));
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_EQ(session->calls.size(), 1);
    EXPECT_EQ(session->calls[0].email, QStringLiteral("member@example.com"));
    EXPECT_EQ(session->calls[0].password, QStringLiteral(" secret "));
    EXPECT_EQ(session->calls[0].tenant, std::optional<QString>(QStringLiteral("acme/east")));
    // Ends the pending sign-in with a refusal. Both fields must then still hold exactly what was
    // typed, spaces included.
    session->finish(SigninSession::Value::error(httpFailure(403, R"({"error":"COMPANY_MISMATCH"})")));
    QApplication::processEvents();
    EXPECT_TRUE(form->errorLabel()->isVisible());
    EXPECT_EQ(form->errorLabel()->text(), QStringLiteral("This account does not belong to the specified workspace."));
    EXPECT_EQ(form->emailField()->text(), QStringLiteral(" member@example.com "));
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral(" secret "));
    saveBothThemes(*window, QStringLiteral("company_signin_failed"));
}

TEST_F(CompanySigninTest, UnreadableLogoShowsTheGridAndSigninStillWorks) {
    // The status and type promise an image but the body cannot be decoded. The header has to
    // report a failed logo while the form stays usable.
    server.route("GET", "/api/auth/company-logo/acme", Answer::text(200, "not an image", "image/png"));
    startAt(QStringLiteral("/auth/company/signin?tenant=acme"));
    waitForLookup();
    ASSERT_TRUE(screen && screen->header());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->header()->logoFailed(); }, 5000));
    EXPECT_TRUE(screen->header()->logo().isNull());
    EXPECT_TRUE(screen->form()->submitButton()->isEnabled());
    saveBothThemes(*window, QStringLiteral("company_signin_no_logo"));
}

TEST_F(CompanySigninTest, LogoAddressIsOneEncodedSegmentOverHttpOnly) {
    // Each case pairs a base address and an id with the expected URL. In "a/b?c#d" the slash,
    // question mark and hash are escaped, so none of them can start a new segment, query or
    // fragment. A slash at the end of the base is not doubled. "../x y" is allowed because its
    // slash is escaped, while a bare dot segment gives no URL.
    struct Case {
        const char* base;
        const char* id;
        const char* expected; // empty: no request at all
    } cases[] = {
        {"http://127.0.0.1:8000", "acme", "http://127.0.0.1:8000/api/auth/company-logo/acme"},
        {"https://api.example.test/", "a/b?c#d", "https://api.example.test/api/auth/company-logo/a%2Fb%3Fc%23d"},
        {"http://127.0.0.1:8000", "../x y", "http://127.0.0.1:8000/api/auth/company-logo/..%2Fx%20y"},
        {"file:///etc", "acme", ""},
        {"", "acme", ""},
        {"http://127.0.0.1:8000", "..", ""}, // would address the parent path
        {"http://127.0.0.1:8000", ".", ""},
    };
    for (const Case& c : cases) {
        const QUrl url = TenantHeader::logoUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.id));
        // The fully encoded form is compared because the default one shows some escapes decoded,
        // such as %20 as a space.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected)) << c.base << " " << c.id;
    }
}

TEST_F(CompanySigninTest, UnknownWorkspaceShowsTheMessageThenTheGeneralSignin) {
    const std::exception_ptr failure = httpFailure(404, R"({"error":"TENANT_NOT_FOUND"})");
    session->lookup = [failure](QString) { return failLookup(failure); };
    startAt(QStringLiteral("/auth/company/signin?tenant=nobody"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return router->currentLocation() == QStringLiteral("/auth/signin"); }, 5000));
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), errorMessage(AppLocalizations::of(window.get()), failure));
    // The general sign-in has replaced the company page, so going back cannot return to the failed
    // lookup.
    EXPECT_FALSE(router->canPop());
}

TEST_F(CompanySigninTest, MissingOrEmptyTenantGoesSilentlyToTheGeneralSignin) {
    for (const char* location : {"/auth/company/signin", "/auth/company/signin?tenant="}) {
        // Both addresses run in one test, so the record is emptied before each. An absent tenant
        // and an empty one must be treated alike: no lookup and no message.
        lookups.clear();
        startAt(QString::fromLatin1(location));
        ASSERT_TRUE(QTest::qWaitFor([&] { return router->currentLocation() == QStringLiteral("/auth/signin"); }, 5000))
            << location;
        EXPECT_TRUE(lookups.isEmpty());
        EXPECT_FALSE(snacks->isShowing());
    }
}

TEST_F(CompanySigninTest, SignupCarriesTheWorkspaceAndTheGeneralLinkReplaces) {
    startAt(QStringLiteral("/auth/company/signin?tenant=acme"));
    waitForLookup();
    ASSERT_TRUE(screen && screen->form());
    auto* signup = screen->findChild<QPushButton*>(QStringLiteral("signin-signup-link"));
    ASSERT_NE(signup, nullptr);
    EXPECT_EQ(signup->text(), QStringLiteral("New User Registration"));
    QTest::mouseClick(signup, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signup"));
    ASSERT_TRUE(extras.contains(QStringLiteral("/auth/signup")));
    // The pointer forms of any_cast and get_if give null on another type, so a wrong extra fails
    // an assertion instead of throwing.
    const auto* extra = std::any_cast<SignupExtra>(&extras[QStringLiteral("/auth/signup")]);
    ASSERT_NE(extra, nullptr);
    const auto* entry = std::get_if<SignupEntry>(extra);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tenantCompanyId, std::optional<QString>(QStringLiteral("acme")));
    // Sign-up was opened on top of the company page, so popping it brings back the same screen for
    // the next step.
    ASSERT_TRUE(router->pop());
    QApplication::processEvents();

    auto* general = screen->findChild<QPushButton*>(QStringLiteral("company-signin-go-general"));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->text(), QStringLiteral("Go to general sign-in →"));
    QTest::mouseClick(general, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signin"));
    // Unlike sign-up, the general link leaves nothing underneath to go back to.
    EXPECT_FALSE(router->canPop());
}

TEST_F(CompanySigninTest, ShowsNoSignoutReason) {
    AuthState state = AuthState::signedOutState();
    state.reason = QStringLiteral("SESSION_REPLACED");
    // The session already holds a sign-out reason when the page is built. This page must leave its
    // error label hidden all the same.
    session->current = SigninSession::Value::data(state);
    startAt(QStringLiteral("/auth/company/signin?tenant=acme"));
    waitForLookup();
    QApplication::processEvents();
    ASSERT_TRUE(screen && screen->form());
    EXPECT_FALSE(screen->form()->errorLabel()->isVisible());
}

} // namespace
} // namespace vl

/*
 * Tests the common sign-in screen with key presses and clicks, against FakeSigninSession and a
 * router with recording routes. SetUp() makes the router and the session first, and makeScreen()
 * then builds a screen on both, so a test that needs a special starting value sets it in between.
 * A submit leaves the session loading until the test publishes an outcome with finish(). The
 * checks then read the form's texts and buttons, the recorded calls and the router's location.
 */
#include "app/screens/auth/common_signin_screen.h"

#include "app/screens/auth/auth_remember_row.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/signin_form.h"
#include "app/widgets/busy_button.h"
#include "kit/http/http_error.h"
#include "kit/router/router.h"
#include "kit/ui/toggle_switch.h"
#include "tests/app/screens/auth/fake_signin_session.h"
#include "tests/app/shell/screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <boost/json/parse.hpp>

namespace vl {
namespace {

using kit::router::Route;
using kit::router::RouteState;

// Builds the failure of a refused request, with the body both raw and parsed. The body must be
// valid JSON, because boost::json::parse() throws otherwise.
std::exception_ptr httpFailure(int status, const char* body) {
    kit::http::Response response;
    response.statusCode = status;
    response.rawBody = body;
    response.data = boost::json::parse(body);
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused")));
}

// The screen gets a plain pointer to the router. Screens are locals of the tests, so they are gone
// before the fixture's router and session.
class SigninScreenTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        kit::router::RouterConfig config;
        config.initialLocation = QStringLiteral("/auth/signin");
        addRecordingRoutes(config,
                           {"/auth/signin", "/home", "/auth/signup", "/auth/reactivate", "/auth/forgot-password"});
        router = std::make_unique<kit::router::Router>(config);
        session = std::make_shared<test::FakeSigninSession>();
    }

    // Set session->current before calling this if the screen is to open with a message, since it
    // takes up the session's value as it arrives.
    std::unique_ptr<CommonSigninScreen> makeScreen() {
        auto screen = std::make_unique<CommonSigninScreen>(session, router.get());
        screen->resize(430, 880);
        screen->show();
        QApplication::processEvents(); // the first frame: the arrival check runs
        return screen;
    }

    // Text goes in key by key, as a user enters it, so the field's limit applies to each
    // character.
    static void type(AuthTextField* field, const QString& text) {
        field->input()->clear();
        QTest::keyClicks(field->input(), text);
    }

    std::unique_ptr<kit::router::Router> router;
    std::shared_ptr<test::FakeSigninSession> session;
};

TEST_F(SigninScreenTest, EnterSignsInOnceWhileTheRequestRuns) {
    auto screen = makeScreen();
    SigninForm* form = screen->form();
    // The address is sent without its surrounding blanks. A password may consist of blanks, so its
    // three spaces must arrive unchanged.
    type(form->emailField(), QStringLiteral("  member@example.com  "));
    type(form->passwordField(), QStringLiteral("   "));
    QTest::keyClick(form->passwordField()->input(), Qt::Key_Return);
    ASSERT_EQ(session->calls.size(), 1);
    EXPECT_EQ(session->calls[0].email, QStringLiteral("member@example.com"));
    EXPECT_EQ(session->calls[0].password, QStringLiteral("   "));
    EXPECT_TRUE(session->calls[0].rememberMe);
    EXPECT_FALSE(session->calls[0].tenant.has_value());
    EXPECT_TRUE(form->submitButton()->isBusy());
    EXPECT_FALSE(form->submitButton()->isEnabled());

    // Neither Enter nor the button sends a second request while the first runs.
    QTest::keyClick(form->passwordField()->input(), Qt::Key_Return);
    QTest::keyClick(form->emailField()->input(), Qt::Key_Return);
    form->submitButton()->click();
    // submit() goes past the disabled button, so the form needs its own guard against a second
    // request.
    form->submit();
    EXPECT_EQ(session->calls.size(), 1);
    // The call still waits at the fake's gate, so the pictures show the busy form.
    saveBothThemes(*screen, QStringLiteral("signin_submitting"), [&] { QApplication::processEvents(); });

    AuthState signedIn = AuthState::signedOutState();
    signedIn.isAuthenticated = true;
    // The published state makes the screen move on. Completing the call by itself carries no
    // result.
    session->finish(SigninSession::Value::data(signedIn));
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
}

TEST_F(SigninScreenTest, InvalidFieldsShowTheirMessageAndSendNothing) {
    // Each row checks both fields, so a message left over from the row before fails too: the
    // fourth row expects the e-mail error of the third to be gone. An address of blanks counts as
    // empty, not as malformed.
    const struct {
        const char* email;
        const char* password;
        const char* emailError;    // "" when valid
        const char* passwordError; // "" when valid
    } cases[] = {
        {"", "secret", "Please enter your email.", ""},
        {"    ", "secret", "Please enter your email.", ""},
        {"member.example.com", "secret", "Please enter a valid email address.", ""},
        {"member@example.com", "", "", "Please enter your password."},
        {"", "", "Please enter your email.", "Please enter your password."},
    };
    auto screen = makeScreen();
    SigninForm* form = screen->form();
    for (const auto& c : cases) {
        type(form->emailField(), QString::fromLatin1(c.email));
        type(form->passwordField(), QString::fromLatin1(c.password));
        form->submitButton()->click();
        // A field without an error gives an empty optional, which value_or() turns into the
        // table's "".
        EXPECT_EQ(form->emailField()->errorText().value_or(QString()), QString::fromLatin1(c.emailError)) << c.email;
        EXPECT_EQ(form->passwordField()->errorText().value_or(QString()), QString::fromLatin1(c.passwordError))
            << c.email;
    }
    EXPECT_TRUE(session->calls.isEmpty());
    saveBothThemes(*screen, QStringLiteral("signin_field_errors"), [&] { QApplication::processEvents(); });
}

TEST_F(SigninScreenTest, FieldsRefuseCharactersBeyondTheirLimit) {
    auto screen = makeScreen();
    // Of 260 typed characters the e-mail field keeps 254 and the password field 255. The surplus
    // is dropped without an error message.
    type(screen->form()->emailField(), QString(260, QLatin1Char('a')));
    type(screen->form()->passwordField(), QString(260, QLatin1Char('b')));
    EXPECT_EQ(screen->form()->emailField()->text().size(), 254);
    EXPECT_EQ(screen->form()->passwordField()->text().size(), 255);
    EXPECT_TRUE(screen->form()->passwordField()->hidesText());
}

TEST_F(SigninScreenTest, FailedSigninShowsTheSentenceAndKeepsTheInput) {
    auto screen = makeScreen();
    SigninForm* form = screen->form();
    type(form->emailField(), QStringLiteral(" gone@example.com "));
    type(form->passwordField(), QStringLiteral("pw"));
    form->submitButton()->click();
    // Both failures in this test have status 403, so the "error" code in the body must choose the
    // sentence and decide about the reactivation button.
    session->finish(SigninSession::Value::error(httpFailure(403, R"({"error":"ACCOUNT_DEACTIVATED_BY_USER"})")));
    EXPECT_EQ(form->errorLabel()->text(),
              QStringLiteral("This account has been deactivated. Reactivation is required."));
    EXPECT_TRUE(form->errorLabel()->isVisible());
    EXPECT_TRUE(form->reactivateButton()->isVisible());
    // Trimming applies to what is sent. The text in the field keeps its blanks.
    EXPECT_EQ(form->emailField()->text(), QStringLiteral(" gone@example.com "));
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral("pw"));
    EXPECT_FALSE(form->submitButton()->isBusy());
    saveBothThemes(*screen, QStringLiteral("signin_failed"), [&] { QApplication::processEvents(); });

    // The sentence follows the language.
    scope_->setLocale(QStringLiteral("ko"));
    QApplication::processEvents();
    // No new outcome was published, so the label has to translate the failure it already shows.
    EXPECT_EQ(form->errorLabel()->text(), QStringLiteral("탈퇴한 계정입니다. 재활성화가 필요합니다."));
    // Back to English, because the sentences compared below are English.
    scope_->setLocale(QStringLiteral("en"));
    QApplication::processEvents();

    // The reactivation gets the field's current e-mail, trimmed.
    type(form->emailField(), QStringLiteral("  edited@example.com "));
    form->reactivateButton()->click();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/reactivate"));
    // The address travels as the route's extra. It must be exactly a QString, or any_cast throws.
    EXPECT_EQ(std::any_cast<QString>(extras.value(QStringLiteral("/auth/reactivate"))),
              QStringLiteral("edited@example.com"));

    // A failure without a reactivation offer hides the button; a new submit clears the message.
    form->submitButton()->click();
    // isHidden() asks whether the label itself was hidden, while isVisible() would also be false
    // because of a hidden parent.
    EXPECT_TRUE(form->errorLabel()->isHidden());
    // The test owns the screen, so it goes on working although the router has moved to another
    // page.
    session->finish(SigninSession::Value::error(httpFailure(403, R"({"error":"USER_DEACTIVATED"})")));
    EXPECT_EQ(form->errorLabel()->text(),
              QStringLiteral("Your account is inactive. Please contact your administrator."));
    EXPECT_TRUE(form->reactivateButton()->isHidden());
}

TEST_F(SigninScreenTest, ShowsWhyTheMemberWasSignedOut) {
    // A session the service refused (it forgot it, or an earlier refresh's answer was lost) says so too.
    session->current = SigninSession::Value::data(AuthState::signedOutState(QStringLiteral("SESSION_ENDED")));
    // The temporary screen lives to the end of this statement, so it no longer listens when the
    // next reason is set.
    EXPECT_EQ(makeScreen()->form()->errorLabel()->text(),
              QStringLiteral("Your session has ended. Please sign in again."));

    session->current = SigninSession::Value::data(AuthState::signedOutState(QStringLiteral("SESSION_REPLACED")));
    auto screen = makeScreen();
    SigninForm* form = screen->form();
    EXPECT_EQ(form->errorLabel()->text(),
              QStringLiteral("You have been signed out because another device signed in to your account."));
    // Also read with the e-mail field, where the screen opens (a reader's hearing: screen_reader_test.cpp in me/).
    EXPECT_EQ(form->emailField()->input()->accessibleDescription(), form->errorLabel()->text());
    saveBothThemes(*screen, QStringLiteral("signin_signed_out_reason"), [&] { QApplication::processEvents(); });

    type(form->emailField(), QStringLiteral("a@b.c"));
    type(form->passwordField(), QStringLiteral("pw"));
    form->submitButton()->click();
    // Submitting clears the message in both places, the label and the description that goes with
    // the e-mail field.
    EXPECT_TRUE(form->errorLabel()->isHidden());
    EXPECT_TRUE(form->emailField()->input()->accessibleDescription().isEmpty());
    // Declining the session-limit question: signed out without a reason, nothing shown.
    session->finish(SigninSession::Value::data(AuthState::signedOutState()));
    EXPECT_TRUE(form->errorLabel()->isHidden());
    EXPECT_EQ(form->emailField()->text(), QStringLiteral("a@b.c"));
}

// The auth background shows through everything between the controls, in both brightnesses, and not
// the theme's page colour.
TEST_F(SigninScreenTest, AuthBackgroundFillsTheScreen) {
    auto screen = makeScreen();
    // The expected colours are written out instead of taken from the theme, so a change of the
    // background must be repeated here.
    for (const auto& [dark, expected] :
         {std::pair{false, QColor(0xF7, 0xF7, 0xF5)}, std::pair{true, QColor(0x0E, 0x0E, 0x10)}}) {
        setDark(dark);
        // The positions below are pixels of this picture. At 430 by 880 they are (2, 2), (427,
        // 877), (20, 48) and (215, 820).
        const QImage shot = screen->grab().toImage();
        // Corners of the page, the gap beside the word mark and the empty area under the prompt.
        for (const QPoint at : {QPoint(2, 2), QPoint(shot.width() - 3, shot.height() - 3), QPoint(20, 48),
                                QPoint(shot.width() / 2, shot.height() - 60)}) {
            // Comparing names such as "#f7f7f5" makes a failure readable and leaves the alpha
            // channel out.
            EXPECT_EQ(shot.pixelColor(at).name(), expected.name())
                << (dark ? "dark" : "light") << " at " << at.x() << "," << at.y();
        }
    }
    // Leaves the light look behind for whatever runs next.
    setDark(false);
}

TEST_F(SigninScreenTest, LinksAndRememberMe) {
    auto screen = makeScreen();
    SigninForm* form = screen->form();
    auto* remember = screen->findChild<kit::ui::ToggleSwitch*>(QStringLiteral("signin-remember"));
    ASSERT_NE(remember, nullptr);
    EXPECT_TRUE(remember->isChecked());
    remember->click();
    // The switch and the form must agree, as the form's value is what the sign-in passes on.
    EXPECT_FALSE(form->rememberMe());
    type(form->emailField(), QStringLiteral("a@b.c"));
    type(form->passwordField(), QStringLiteral("pw"));
    form->submitButton()->click();
    EXPECT_FALSE(session->calls.value(0).rememberMe);

    // The sign-in above has not finished, and the links have to work all the same.
    screen->findChild<QPushButton*>(QStringLiteral("signin-forgot-password"))->click();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/forgot-password"));
    // Going back brings the sign-in page up again, so the second link starts from there.
    EXPECT_TRUE(router->pop());
    screen->findChild<QPushButton*>(QStringLiteral("signin-signup-link"))->click();
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signup"));
    EXPECT_TRUE(router->canPop()); // pushed: going back returns here
}

} // namespace
} // namespace vl

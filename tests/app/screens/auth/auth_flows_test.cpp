/*
 * Puts the consent, forgot-password and reactivation screens in a window, works them with key
 * presses and mouse clicks, and checks what they show, send and navigate to. The fixtures' open()
 * functions register one builder at one path and keep a QPointer to the page it makes. HTTP
 * answers come from the test server's routes and session calls from the hooks on services, so both
 * have to be set before the click that needs them. Tests then wait for the asynchronous result and
 * read the requests, the recorded calls, the router's location or the snack bar. AuthRoutesTest
 * takes its pages from the application's route table instead, and the last test calls the error
 * mapping without a window.
 */
#include "app/screens/auth/auth_routes.h"
#include "app/screens/auth/consent_screen.h"
#include "app/screens/auth/forgot_password_screen.h"
#include "app/screens/auth/reactivate_screen.h"
#include "app/screens/auth/signup_steps_screen.h"

#include "app/auth/signin_failure.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/widgets/busy_button.h"
#include "kit/router/completion.h"
#include "kit/state/provider_container.h"
#include "tests/app/screens/auth/auth_flow_fixture.h"

#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

namespace vl {
namespace {

using test::Answer;

// Gives the smallest signed-in answer these tests need, for the consent screen's starting state
// and for a successful sign-in after reactivation. The values are arbitrary, and no test here
// reads them back.
SigninResponseDto signedInAnswer() {
    SigninResponseDto answer;
    answer.accessToken = QStringLiteral("t");
    answer.user.id = 3;
    answer.user.email = QStringLiteral("e");
    return answer;
}

// Builds the exception a refused request would raise, with the body both as raw text and as parsed
// JSON. The body must be valid JSON, because boost::json::parse throws on anything else.
std::exception_ptr httpFailure(int status, const char* body) {
    kit::http::Response response;
    response.statusCode = status;
    response.rawBody = body;
    response.data = boost::json::parse(body);
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused")));
}

class ConsentScreenTest : public test::AuthFlowTest {
protected:
    // Starts the screen for a member who is signed in but still owes consent. The state is put
    // into services before start(), so the screen already finds the reason when it is built.
    void open(std::optional<QString> reason) {
        AuthState state = AuthState::signedIn(signedInAnswer());
        state.consentRequired = true;
        state.consentReason = reason;
        services->current = AuthFlowServices::Value::data(state);
        start(QStringLiteral("/auth/consent"), [this](const kit::router::RouteState&) -> QWidget* {
            auto* built = new ConsentScreen(services);
            screen = built;
            return built;
        });
    }
    // The default type lets one call find check boxes and push buttons alike, while labels need
    // find<QLabel>. The result is null when no child has both that name and that type.
    template <class T = QAbstractButton>
    T* find(const char* name) const {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    // Becomes null by itself when the page is deleted, so a test cannot hold a dangling screen.
    QPointer<ConsentScreen> screen;
};

TEST_F(ConsentScreenTest, AgreeToAllTracksTheThreeBoxesAndASecondPressWhileBusyIsIgnored) {
    // With a reason the notice about consenting again is visible; the next test opens with no
    // reason and expects it hidden.
    open(QStringLiteral("version_changed"));
    EXPECT_TRUE(find<QLabel>("consent-reconsent-notice")->isVisible());
    auto* submit = find("consent-submit");
    EXPECT_FALSE(submit->isEnabled());
    saveBothThemes(*window, QStringLiteral("consent"));
    // One box is ticked before "all" is pressed, so the press starts from a mixed state. It has to
    // tick the other two and leave terms ticked, which the enabled submit button confirms.
    QTest::mouseClick(find("consent-terms"), Qt::LeftButton);
    QTest::mouseClick(find("consent-all"), Qt::LeftButton);
    EXPECT_TRUE(find("consent-privacy")->isChecked());
    EXPECT_TRUE(find("consent-age14")->isChecked());
    EXPECT_TRUE(submit->isEnabled());
    // Taking one box away must also untick "all" and disable submit. The same box is ticked again
    // afterwards, because the request below needs the complete set.
    QTest::mouseClick(find("consent-age14"), Qt::LeftButton);
    EXPECT_FALSE(find("consent-all")->isChecked());
    EXPECT_FALSE(submit->isEnabled());
    QTest::mouseClick(find("consent-age14"), Qt::LeftButton);
    saveBothThemes(*window, QStringLiteral("consent_checked"));

    // The first request fails: the boxes stay and the member can press again.
    kit::router::Completion gate;
    bool fail = true;
    // The step captures the gate and the flag by reference, so the request must end before this
    // test returns; the wait for isBusy() to become false sees to that. The request stays pending
    // until gate.complete(), which gives the checks in between a steady busy state.
    services->consentStep = [&]() -> QCoro::Task<void> {
        kit::router::Completion wait = gate;
        co_await wait;
        if (fail)
            throw std::runtime_error("refused");
    };
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(submit->isEnabled());
    // Calling submit() directly goes past the disabled button. The count of one therefore shows
    // that the screen itself refuses a second request, not just its button.
    screen->submit();
    EXPECT_EQ(services->calls.count(QStringLiteral("acceptConsent")), 1);
    // Logging out must stay possible while the consent request is still running.
    QTest::mouseClick(find("consent-logout"), Qt::LeftButton);
    EXPECT_TRUE(services->calls.contains(QStringLiteral("logout")));
    // Releases the waiting step, which then throws. The screen has to leave its busy state, show
    // the message and keep the boxes ticked, so that submit is enabled again at once.
    gate.complete();
    ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Could not save your consent. Please try again."));
    EXPECT_TRUE(find("consent-all")->isChecked());
    EXPECT_TRUE(submit->isEnabled());
}

TEST_F(ConsentScreenTest, DocumentsOpenInTheBrowserAndARefusalIsShown) {
    open(std::nullopt);
    EXPECT_FALSE(find<QLabel>("consent-reconsent-notice")->isVisible());
    QTest::mouseClick(find("consent-privacy-link"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return launcher.launched.size() == 1; }));
    EXPECT_EQ(launcher.launched.first(), QUrl(QStringLiteral("https://web.example.test/privacy")));
    // The launcher now refuses, yet it still records the address it was given. That is why the
    // terms URL can be checked along with the message.
    launcher.accept = false;
    QTest::mouseClick(find("consent-terms-link"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return snacks->isShowing(); }));
    EXPECT_EQ(launcher.launched.last(), QUrl(QStringLiteral("https://web.example.test/terms")));
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Could not open the terms page"));
}

class ForgotPasswordTest : public test::AuthFlowTest {
protected:
    // The builder captures this and reads router only when the page is built, so the router need
    // not exist yet when open() is called.
    void open() {
        start(QStringLiteral("/auth/forgot-password"), [this](const kit::router::RouteState&) -> QWidget* {
            auto* built = new ForgotPasswordScreen(services, router.get());
            screen = built;
            return built;
        });
    }
    // Selecting everything first makes the typed keys replace the old text. Real key events are
    // used so that the field reacts as it does to a member's typing. An empty text sends no keys
    // and would leave the old contents in place.
    void type(AuthTextField* field, const QString& text) {
        field->input()->selectAll();
        QTest::keyClicks(field->input(), text);
    }
    QPointer<ForgotPasswordScreen> screen;
};

TEST_F(ForgotPasswordTest, SendsTheCodeThenSetsThePasswordOnceAndLeadsToSignin) {
    open();
    saveBothThemes(*window, QStringLiteral("forgot_step1"));
    // Enter in the empty field has to give the same kind of error as a press on the button,
    // without leaving step 1.
    QTest::keyClick(screen->emailField()->input(), Qt::Key_Return);
    EXPECT_EQ(screen->emailField()->errorText(), std::optional<QString>(QStringLiteral("Please enter your email.")));
    type(screen->emailField(), QStringLiteral("member"));
    QTest::keyClick(screen->emailField()->input(), Qt::Key_Return);
    EXPECT_EQ(screen->emailField()->errorText(),
              std::optional<QString>(QStringLiteral("Please enter a valid email address.")));
    saveBothThemes(*window, QStringLiteral("forgot_step1_invalid"));
    // Both refusals above are decided on the screen: neither the empty nor the malformed address
    // may reach the server.
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{"expiresIn":300}})"));
    // The spaces around the address must be gone in the request and in the message of step 2, both
    // checked below.
    type(screen->emailField(), QStringLiteral("  member@velmora.test "));
    QTest::keyClick(screen->emailField()->input(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return screen->step() == 2; }));
    const auto sent = bodyOf(requestsTo("/api/auth/send-verification-code").first());
    EXPECT_EQ(sent.at("email").as_string(), "member@velmora.test");
    EXPECT_EQ(sent.at("purpose").as_string(), "password-reset");
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("forgot-sent-message"))->text(),
              QStringLiteral("A verification code has been sent to member@velmora.test."));
    QTest::qWait(250); // the step indicator's change of look
    saveBothThemes(*window, QStringLiteral("forgot_step2"));

    // Three rules are tried in one press. The code passes, since its outer spaces are dropped and
    // a letter is allowed. The password has 7 characters, one below the minimum of 8. The
    // confirmation differs only by a trailing space, so the mismatch shows that passwords are
    // compared untrimmed.
    type(screen->codeField(), QStringLiteral(" 12345a "));
    type(screen->passwordField(), QStringLiteral("1234567"));
    type(screen->confirmField(), QStringLiteral("1234567 "));
    QTest::keyClick(screen->confirmField()->input(), Qt::Key_Return);
    EXPECT_FALSE(screen->codeField()->hasError());
    EXPECT_EQ(screen->passwordField()->errorText(),
              std::optional<QString>(QStringLiteral("Password must be at least 8 characters.")));
    EXPECT_EQ(screen->confirmField()->errorText(), std::optional<QString>(QStringLiteral("Passwords do not match.")));
    saveBothThemes(*window, QStringLiteral("forgot_step2_invalid"));

    // Enter while the confirmation runs does not send it again.
    Answer slow = Answer::json(200, R"({"data":{}})");
    // The delay keeps the confirmation running long enough for the second Enter and the direct
    // submitReset() to arrive while the screen is busy.
    slow.delay = std::chrono::milliseconds(300);
    server.route("POST", "/api/auth/reset-password/confirm", slow);
    // The leading and inner spaces belong to the password. The body checked at the end must hold
    // all 10 characters, whereas the code typed as " 12345a " arrives trimmed.
    type(screen->passwordField(), QStringLiteral(" pass word"));
    type(screen->confirmField(), QStringLiteral(" pass word"));
    QTest::keyClick(screen->confirmField()->input(), Qt::Key_Return);
    EXPECT_TRUE(screen->isBusy());
    QTest::keyClick(screen->confirmField()->input(), Qt::Key_Return);
    screen->submitReset();
    saveBothThemes(*window, QStringLiteral("forgot_busy"));
    ASSERT_TRUE(waitFor([&] { return router->currentLocation() == QStringLiteral("/auth/signin"); }));
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Password changed successfully."));
    // Counted only after the router has reached the sign-in page, when the one confirmation has
    // been answered. A second request from the extra Enter or submitReset() would make the size 2.
    const auto confirms = requestsTo("/api/auth/reset-password/confirm");
    ASSERT_EQ(confirms.size(), 1);
    const auto body = bodyOf(confirms.first());
    EXPECT_EQ(body.at("code").as_string(), "12345a");
    EXPECT_EQ(body.at("newPassword").as_string(), " pass word");
}

TEST_F(ForgotPasswordTest, AFailureIsShownAndReenterKeepsTheAddress) {
    open();
    // This answer has no expiresIn, and the screen must still move on to step 2.
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{}})"));
    type(screen->emailField(), QStringLiteral("a@b.co"));
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("forgot-send-code")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen->step() == 2; }));
    // The server refuses the code. The screen has to stop being busy, show a message and stay on
    // step 2 with the typed code, so the member can correct it.
    server.route("POST", "/api/auth/reset-password/confirm", Answer::json(400, R"({"error":"CODE_MISMATCH"})"));
    type(screen->codeField(), QStringLiteral("123456"));
    type(screen->passwordField(), QStringLiteral("12345678"));
    type(screen->confirmField(), QStringLiteral("12345678"));
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("forgot-reset")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && snacks->isShowing(); }));
    EXPECT_EQ(screen->step(), 2);
    EXPECT_EQ(screen->codeField()->text(), QStringLiteral("123456"));
    // Going back keeps the address for editing but empties the code, which belonged to the earlier
    // sending. The typed password survives the trip.
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("forgot-reenter-email")), Qt::LeftButton);
    EXPECT_EQ(screen->step(), 1);
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("a@b.co"));
    EXPECT_TRUE(screen->codeField()->text().isEmpty());
    EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("12345678"));
}

class ReactivateTest : public test::AuthFlowTest {
protected:
    // The address is captured by value because the builder may run after the caller's string is
    // gone. An empty string opens the screen with an empty address field.
    void open(const QString& email) {
        start(QStringLiteral("/auth/reactivate"), [this, email](const kit::router::RouteState&) -> QWidget* {
            auto* built = new ReactivateScreen(services, router.get(), email);
            screen = built;
            return built;
        });
    }
    // Works by key events as in the fixture above. The code test relies on this: editing the
    // address has to reach the screen so that it forgets the code already sent.
    void type(AuthTextField* field, const QString& text) {
        field->input()->selectAll();
        QTest::keyClicks(field->input(), text);
    }
    QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QPointer<ReactivateScreen> screen;
};

TEST_F(ReactivateTest, PasswordWayReactivatesThenSignsIn) {
    open(QStringLiteral("withdrawn@velmora.test"));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("withdrawn@velmora.test"));
    // An address alone is not enough: submit stays disabled until a password is typed too.
    EXPECT_FALSE(button("reactivate-submit")->isEnabled());
    type(screen->passwordField(), QStringLiteral(" secret "));
    EXPECT_TRUE(button("reactivate-submit")->isEnabled());
    saveBothThemes(*window, QStringLiteral("reactivate_password"));
    server.route("POST", "/api/auth/reactivate", Answer::json(200, R"({"data":{"reactivated":true}})"));
    // Decides how the sign-in that follows a successful reactivation ends. Here it succeeds, so
    // the screen leads to /home.
    services->signinOutcome = [](QString, QString) {
        return AuthFlowServices::Value::data(AuthState::signedIn(signedInAnswer()));
    };
    QTest::keyClick(screen->passwordField()->input(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return router->currentLocation() == QStringLiteral("/home"); }));
    const auto body = bodyOf(requestsTo("/api/auth/reactivate").first());
    EXPECT_EQ(body.at("password").as_string(), " secret ");
    // The password way must send no code at all, not even an empty one.
    EXPECT_FALSE(body.contains("code"));
    // Comparing the whole list shows that there was exactly one sign-in and nothing else. The
    // password keeps its outer spaces here, just as in the reactivation request.
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("signin withdrawn@velmora.test| secret ")});
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Your account has been reactivated. Please sign in again."));
}

TEST_F(ReactivateTest, AFailedSignInAfterReactivationIsToldOnTheSignInScreen) {
    open(QStringLiteral("withdrawn@velmora.test"));
    type(screen->passwordField(), QStringLiteral("secret"));
    server.route("POST", "/api/auth/reactivate", Answer::json(200, R"({"data":{"reactivated":true}})"));
    // The same exception serves the failing sign-in and the expected text, so the test follows the
    // wording of signinFailure() instead of copying it.
    const auto failure = std::make_exception_ptr(std::runtime_error("offline"));
    services->signinOutcome = [failure](QString, QString) { return AuthFlowServices::Value::error(failure); };
    button("reactivate-submit")->click();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation() == QStringLiteral("/auth/signin"); }));
    const auto& l = currentLocalizations();
    // The account is active again although the sign-in failed. The snack bar therefore carries
    // both facts on two lines, first the success and then the reason for the failure.
    EXPECT_EQ(snacks->currentText(), l.reactivateSuccess() + QLatin1Char('\n') + signinFailure(l, failure).message);
}

TEST_F(ReactivateTest, CodeWayNeedsACodeForThePresentAddress) {
    open(QString());
    button("reactivate-switch")->click();
    EXPECT_TRUE(screen->useCode());
    // There is no address yet, so there is nowhere to send a code.
    EXPECT_FALSE(button("reactivate-send-code")->isEnabled());
    type(screen->emailField(), QStringLiteral("withdrawn@velmora.test"));
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{}})"));
    button("reactivate-send-code")->click();
    ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
    EXPECT_EQ(button("reactivate-send-code")->text(), QStringLiteral("Resend"));
    EXPECT_EQ(bodyOf(requestsTo("/api/auth/send-verification-code").first()).at("purpose").as_string(), "reactivate");
    type(screen->codeField(), QStringLiteral("123456"));
    EXPECT_TRUE(button("reactivate-submit")->isEnabled());
    saveBothThemes(*window, QStringLiteral("reactivate_code"));
    // A code counts only for the address it was sent to. After the address changes, submit is
    // disabled even though the code field still holds 123456.
    type(screen->emailField(), QStringLiteral("other@velmora.test"));
    EXPECT_FALSE(screen->codeSent());
    EXPECT_FALSE(button("reactivate-submit")->isEnabled());

    // A new sending for the present address makes submit usable again. The code is not typed a
    // second time, so the requests below carry the text left in the field.
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{}})"));
    button("reactivate-send-code")->click();
    ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
    // The error has a suffix after the colon, and the screen must still pick the sentence for a
    // wrong code.
    server.route("POST", "/api/auth/reactivate", Answer::json(400, R"({"error":"CODE_MISMATCH:3"})"));
    button("reactivate-submit")->click();
    ASSERT_TRUE(waitFor([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), QStringLiteral("Please check the code again (request a new one if it expired)."));
    saveBothThemes(*window, QStringLiteral("reactivate_error"));

    // Replaces the refusal above for the same path, so the next press succeeds with nothing typed
    // again.
    server.route("POST", "/api/auth/reactivate", Answer::json(200, R"({"data":{}})"));
    button("reactivate-submit")->click();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation() == QStringLiteral("/auth/signin"); }));
    // The code way has no password to sign in with. No sign-in is tried, and the member lands on
    // the sign-in page instead of /home.
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(bodyOf(requestsTo("/api/auth/reactivate").last()).at("code").as_string(), "123456");
}

// The route table builds the real screens from the navigation's extra.
class AuthRoutesTest : public test::AuthFlowTest {
protected:
    void SetUp() override {
        AuthFlowTest::SetUp();
        // The routes need a router that can be made only after them, so they share this empty
        // slot, which is filled right after the router is built. Starting at /start, a recording
        // route, means no real screen is built while the slot is empty.
        auto slot = std::make_shared<QPointer<kit::router::Router>>();
        RouteContext context{container, slot};
        kit::router::RouterConfig config;
        config.initialLocation = QStringLiteral("/start");
        for (auto& entry : authRoutes(context))
            config.routes.push_back(std::move(entry));
        addRecordingRoutes(config, {"/start"});
        router = std::make_unique<kit::router::Router>(config);
        *slot = router.get();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(router->rootNavigator());
        window->resize(430, 880);
        window->show();
        QApplication::processEvents();
    }
    // The page of that type now shown; earlier pages may still wait for deletion.
    template <class T>
    T* shown() const {
        // The pending navigation runs first. Deletions asked for with deleteLater() are then sent
        // by hand, because processEvents() alone does not deliver them here. The result is null
        // when no visible page has the type.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (T* page : window->findChildren<T*>())
            if (page->isVisible())
                return page;
        return nullptr;
    }
    kit::ProviderContainer container;
};

TEST_F(AuthRoutesTest, ReactivationTakesATextExtraAsItsAddress) {
    reactivateRoute.go(*router, QStringLiteral("withdrawn@velmora.test"));
    QApplication::processEvents();
    ASSERT_NE(shown<ReactivateScreen>(), nullptr);
    EXPECT_EQ(shown<ReactivateScreen>()->emailField()->text(), QStringLiteral("withdrawn@velmora.test"));
    // Leaving for /start first takes the earlier screen away, so its address cannot be mistaken
    // for that of the second visit. The extra is then a number, not text, and has to be ignored:
    // the field starts empty.
    router->go(QStringLiteral("/start"));
    router->go(QStringLiteral("/auth/reactivate"), std::any(42));
    QApplication::processEvents();
    ASSERT_NE(shown<ReactivateScreen>(), nullptr);
    EXPECT_TRUE(shown<ReactivateScreen>()->emailField()->text().isEmpty());
}

TEST_F(AuthRoutesTest, SignupStartsOnTheJoinPathWithAnEntryAndAtTheEmailStepWithout) {
    // An entry with a company opens the join path, whose last step is joinReady.
    signupRoute.go(*router, SignupExtra(SignupEntry{QStringLiteral("acme")}));
    QApplication::processEvents();
    ASSERT_NE(shown<SignupStepsScreen>(), nullptr);
    EXPECT_EQ(shown<SignupStepsScreen>()->memberType(), QStringLiteral("join"));
    EXPECT_EQ(shown<SignupStepsScreen>()->order().last(), SignupStep::joinReady);
    router->go(QStringLiteral("/start"));
    // A bare string is not a SignupExtra, so the screen must fall back to the business path at its
    // email step.
    router->go(QStringLiteral("/auth/signup"), std::any(QStringLiteral("other")));
    QApplication::processEvents();
    ASSERT_NE(shown<SignupStepsScreen>(), nullptr);
    EXPECT_EQ(shown<SignupStepsScreen>()->memberType(), QStringLiteral("business"));
    EXPECT_EQ(shown<SignupStepsScreen>()->step(), SignupStep::email);
    router->go(QStringLiteral("/auth/consent"));
    QApplication::processEvents();
    EXPECT_NE(shown<ConsentScreen>(), nullptr);
    router->go(QStringLiteral("/auth/forgot-password"));
    QApplication::processEvents();
    EXPECT_NE(shown<ForgotPasswordScreen>(), nullptr);
}

TEST(ReactivationErrorText, ByTheCodeBeforeItsColon) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    const auto& l = currentLocalizations();
    // Pairs a response body with its expected sentence. The part after a colon does not count:
    // "REACTIVATION_PERIOD_EXPIRED:2025" is treated as the plain code. An expired code and a
    // missing verification share one sentence.
    const std::pair<const char*, QString> cases[] = {
        {R"({"error":"REACTIVATION_PERIOD_EXPIRED:2025"})", l.reactivatePeriodExpired()},
        {R"({"error":"CODE_EXPIRED"})", l.reactivateCodeWrong()},
        {R"({"error":"VERIFICATION_NOT_FOUND"})", l.reactivateCodeWrong()},
        {R"({"error":"EMAIL_BLOCKED"})", l.reactivateCodeBlocked()},
        {R"({"error":"REACTIVATION_FAILED"})", l.reactivateFailed()},
    };
    for (const auto& [body, text] : cases)
        EXPECT_EQ(reactivationErrorText(l, httpFailure(400, body)), text) << body;
    // An exception that is no HTTP error has no code to read, so it gets the general failure text.
    EXPECT_EQ(reactivationErrorText(l, std::make_exception_ptr(std::runtime_error("offline"))), l.reactivateFailed());
}

} // namespace
} // namespace vl

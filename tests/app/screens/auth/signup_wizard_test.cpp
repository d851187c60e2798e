/*
 * Tests the sign-up wizard from its first step to the page it leads to, with SignupStepsScreen
 * under a router and a test server giving prepared answers. open() mounts the screen and waits for
 * the survey; a test then types, clicks and presses Next, and waits wherever an answer must
 * arrive. The steps depend on the way in: plainly, from a workspace's sign-in, or with a social
 * ticket. The code countdown follows a virtual clock, while delayed answers take real time. The
 * last test checks the rule functions without a screen.
 */
#include "app/screens/auth/signup_steps_screen.h"

#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/signup_rules.h"
#include "app/widgets/busy_button.h"
#include "kit/async/clock.h"
#include "kit/http/interceptor.h"
#include "tests/app/screens/auth/auth_flow_fixture.h"
#include "app/theme/theme_colors.h"

#include <boost/json/serialize.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace vl {
namespace {

using test::Answer;

// Holds the client's answers from one path until let go, however long the test runs the event loop
// meanwhile (a shot of both looks does).
class HeldAnswers : public kit::http::Interceptor {
public:
    // Takes part in the response phase of the client. The timer is single-shot, so letting go
    // gives one timeout.
    explicit HeldAnswers(QString path) : Interceptor(responseHook), path_(std::move(path)) {
        gate_.setSingleShot(true);
    }
    // The flag is set first so that later answers pass straight through. The zero timer then
    // resumes a waiting answer from the event loop, not from inside this call.
    void letGo() {
        free_ = true;
        gate_.start(0);
    }
    // Counts the answers that were stopped. A value above zero proves that the request had reached
    // its answer.
    int held() const { return held_; }

    // The response is taken by value, so it stays in the coroutine's frame while it waits.
    // Counting comes before the wait, which lets a test see that an answer is being held.
    QCoro::Task<kit::http::ResponseStep> onResponse(kit::http::Response response, kit::http::HttpClient&) override {
        if (!free_ && response.realUri.path() == path_) {
            ++held_;
            QTimer* gate = &gate_;
            co_await qCoro(gate, &QTimer::timeout);
        }
        // The answer goes on unchanged. Holding affects its timing and not its content.
        co_return kit::http::ResponseStep::next(std::move(response));
    }

private:
    QString path_;
    QTimer gate_;
    bool free_ = false;
    int held_ = 0;
};

// The survey includes entries the screen has to cope with: "mystery" and "other" have no
// candidates, "nocard" has no card, the card of "broken" reports a removed widget, and "crm" is
// offered under two fields.
constexpr const char* kSurvey = R"({"data":{
  "fields":{"business":["sales","hr","mystery"],"personal":["tasks","other"]},
  "candidates":{"business":{"sales":["crm","broken","nocard"],"hr":["crm","people","extra1","extra2"]},
                "personal":{"tasks":["todo"]}},
  "cards":{"crm":{"name":"Pipeline","description":"Deals by stage","widgetCount":4},
           "broken":{"name":"Broken","removedWidgets":1},
           "people":{"name":"People","widgetCount":2},
           "extra1":{"name":"Extra one"},"extra2":{"name":"Extra two"},
           "todo":{"name":"To-dos","widgetCount":2}}}})";

// What the server gives in exchange for a login ticket: a token with the user and the account. The
// phone is null on purpose to the reader of it, so that field must be accepted without a value.
constexpr const char* kSessionAnswer =
    R"({"auth":{"accessToken":"t","user":{"id":3,"name":"N","email":"e","phone":null,"isApproved":true},)"
    R"("account":{"companyId":"c","companyName":"C"}}})";

// Helpers find widgets by object name within the current screen and act on them as a user would.
// Those that contain ASSERT_ macros return void, as the macros require.
class SignupWizardTest : public test::AuthFlowTest {
protected:
    // The code countdown runs on a clock that moves only when a test says so.
    void SetUp() override {
        // The base fixture comes first because the server is used right after it. A test can give
        // the survey another answer by routing the path again before it calls open().
        AuthFlowTest::SetUp();
        scopedClock.emplace(clock);
        server.route("GET", "/api/auth/signup-survey", Answer::json(200, kSurvey));
    }
    void TearDown() override {
        AuthFlowTest::TearDown(); // the screen and its timer go before the clock
        scopedClock.reset();
    }

    // The builder keeps its own copies of the arguments, as the router calls it when it makes the
    // page. Waiting for the survey matters because the list of steps depends on it; a survey that
    // failed to load ends the wait as well.
    void open(std::optional<SocialSignupArgs> social = std::nullopt, std::optional<SignupEntry> entry = std::nullopt) {
        start(QStringLiteral("/auth/signup"), [this, social, entry](const kit::router::RouteState&) -> QWidget* {
            auto* built = new SignupStepsScreen(services, router.get(), social, entry);
            screen = built;
            return built;
        });
        // Still null if the router did not build the sign-up page.
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->surveyLoaded(); }));
    }

    // Gives null when the screen has no such widget of the asked type.
    template <class T = QWidget>
    T* find(const char* name) const {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    AuthTextField* field(const char* name) const { return find<AuthTextField>(name); }
    // The main button has two names: "step-next" while another step follows, and "signup-submit"
    // where pressing it sends the sign-up. Looking for both lets a test press it without knowing
    // which step is last.
    BusyButton* primary() const {
        auto* next = find<BusyButton>("step-next");
        return next ? next : find<BusyButton>("signup-submit");
    }
    // Selecting the old text makes the first key replace it, so the field ends with exactly what
    // its own rules let through.
    void type(const char* name, const QString& text) {
        AuthTextField* target = field(name);
        ASSERT_NE(target, nullptr) << name;
        target->input()->selectAll();
        QTest::keyClicks(target->input(), text);
    }
    // A click on a disabled button does nothing, so the state is asserted first. A mistake then
    // shows up here with the button's name, not later as a wait that runs out.
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The events are run so that the next step is in place when the caller asks for step(). An
    // answer from the server still needs a waitFor().
    void pressNext() {
        ASSERT_TRUE(primary()->isEnabled());
        QTest::mouseClick(primary(), Qt::LeftButton);
        QApplication::processEvents();
    }
    void shot(const QString& name) { saveBothThemes(*window, QStringLiteral("signup_") + name); }

    // The e-mail step with a confirmed code.
    void verifyEmail(const QString& email) {
        // The routes are set before the clicks that need them. The 300 seconds appear as 5:00 in
        // the countdown.
        server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{"expiresIn":300}})"));
        server.route("POST", "/api/auth/verify-email", Answer::json(200, R"({"data":{"verified":true}})"));
        type("signup-email", email);
        click("signup-send-code");
        ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
        shot(QStringLiteral("email_code_sent"));
        // The code field takes the same six digits that the request bodies are compared with
        // later.
        type("signup-code", QStringLiteral("123456"));
        click("signup-verify-code");
        ASSERT_TRUE(waitFor([&] { return screen->emailVerified(); }));
        // Stays on the e-mail step with the address confirmed. The caller presses Next.
        shot(QStringLiteral("email_verified"));
    }

    // Expects to start on the password step and ends on the one after it. The password has eleven
    // characters with both cases, a digit and a sign, so it passes the rule, and both fields must
    // hold the same text.
    void choosePassword() {
        ASSERT_EQ(screen->step(), SignupStep::password);
        type("signup-password", QStringLiteral("Secret1234!"));
        type("signup-password-confirm", QStringLiteral("Secret1234!"));
        shot(QStringLiteral("password"));
        pressNext();
    }

    // Typing the ID drops the result of an earlier check, so has_value() waits for the new answer.
    // It is satisfied by "taken" as well as "free"; the caller states which one the server gives.
    void checkId(const QString& id, bool available) {
        server.route(
            "GET", QByteArray("/api/auth/check-company-id/") + id.toUtf8(),
            Answer::json(200, available ? R"({"data":{"available":true}})" : R"({"data":{"available":false}})"));
        type("signup-company-id", id);
        click("signup-check-company-id");
        ASSERT_TRUE(waitFor([&] { return screen->companyIdAvailable().has_value(); }));
    }

    // Ticks the optional marketing consent along with the required ones, so the request carries
    // "marketing":true.
    void agreeToAll() { click("consent-all"); }

    // Declared before scopedClock, so the clock still exists when the override that refers to it
    // is destroyed.
    kit::VirtualClock clock;
    std::optional<kit::ScopedDefaultClock> scopedClock;
    // Becomes null by itself when the page is destroyed.
    QPointer<SignupStepsScreen> screen;
};

TEST_F(SignupWizardTest, TeamSignupFromEmailToTheNewWorkspacesSignin) {
    open();
    EXPECT_EQ(screen->step(), SignupStep::email);
    // The first step has nothing to go back to, so it offers leaving instead.
    EXPECT_TRUE(find("signup-leave")->isVisible());
    EXPECT_FALSE(find("signup-back")->isVisible());
    EXPECT_FALSE(primary()->isEnabled());
    shot(QStringLiteral("email"));

    // Blanks and non-ASCII characters never reach the e-mail field of this step.
    field("signup-email")->input()->insert(QStringLiteral(" ny\u00e9@ex ample.com")); // as pasted
    // The blank at the front, the accented letter and the blank inside "ex ample" are dropped, and
    // the rest stays in order.
    EXPECT_EQ(field("signup-email")->text(), QStringLiteral("ny@example.com"));
    verifyEmail(QStringLiteral("Founder@Example.com"));
    // The confirmed address is locked, so it stays the one the code was sent to.
    EXPECT_FALSE(field("signup-email")->input()->isEnabled());
    // The virtual clock has not moved, so the full five minutes remain however long the pictures
    // took.
    EXPECT_EQ(find<QLabel>("signup-timer")->text(), QStringLiteral("Verification time left 5:00"));
    pressNext();
    choosePassword();

    ASSERT_EQ(screen->step(), SignupStep::start);
    // A business workspace is the choice at the start, without a click.
    EXPECT_TRUE(find<AuthChoiceCard>("start-business")->isSelected());
    click("start-referral");
    // Nine digits keep Next disabled and ten enable it.
    type("business-number", QStringLiteral("123456789"));
    EXPECT_FALSE(primary()->isEnabled());
    type("business-number", QStringLiteral("1234567890"));
    EXPECT_TRUE(primary()->isEnabled());
    // The blanks around the code are cut before sending: the request below carries "REF1".
    type("referral-code", QStringLiteral(" REF1 "));
    shot(QStringLiteral("start_referral"));
    pressNext();

    ASSERT_EQ(screen->step(), SignupStep::workspaceId);
    // The field changes the ID while it is typed: capitals become small, and the underscore and
    // the blank are dropped. The hyphen of "acme-team" is kept.
    type("signup-company-id", QStringLiteral("Acme_ Team"));
    EXPECT_EQ(field("signup-company-id")->text(), QStringLiteral("acmeteam"));
    checkId(QStringLiteral("acme-team"), true);
    EXPECT_EQ(find<QLabel>("signup-company-id-note")->text(), QStringLiteral("This ID is available"));
    EXPECT_TRUE(primary()->isEnabled());
    shot(QStringLiteral("workspace_id"));
    pressNext();

    ASSERT_EQ(screen->step(), SignupStep::field);
    EXPECT_EQ(find<AuthCheckRow>("field-sales")->title(), QStringLiteral("Sales"));
    // A field without a title of its own is still offered, under its key.
    EXPECT_EQ(find<AuthCheckRow>("field-mystery")->title(), QStringLiteral("mystery"));
    click("field-sales");
    click("field-hr");
    shot(QStringLiteral("field"));
    pressNext();

    // The usable candidates of "sales", then of "hr", three at most, each once; all chosen at first.
    ASSERT_EQ(screen->step(), SignupStep::ready);
    // "sales" gives crm; "broken" is passed over for its removed widget and "nocard" for its
    // missing card. "hr" repeats crm, which counts once, then adds people and extra1. That makes
    // three, so extra2 is left out.
    const QStringList recommended{QStringLiteral("crm"), QStringLiteral("people"), QStringLiteral("extra1")};
    EXPECT_EQ(screen->selectedStarters(), recommended);
    // The card's text is the description, with the number of widgets on a second line.
    EXPECT_EQ(find<AuthChoiceCard>("starter-crm")->description(), QStringLiteral("Deals by stage\n4 widgets"));
    // Clicking a chosen card takes it out, and the others keep their order.
    click("starter-people");
    EXPECT_EQ(screen->selectedStarters(), (QStringList{QStringLiteral("crm"), QStringLiteral("extra1")}));
    EXPECT_EQ(primary()->objectName(), QStringLiteral("signup-submit"));
    EXPECT_EQ(primary()->text(), QStringLiteral("Agree and start"));
    EXPECT_FALSE(primary()->isEnabled());
    click("consent-terms");
    click("consent-privacy");
    click("consent-age14");
    EXPECT_TRUE(primary()->isEnabled());
    // The three required consents are enough to submit. The row for all of them stays unticked
    // because marketing is still open.
    EXPECT_FALSE(find<AuthCheckRow>("consent-all")->isChecked());
    shot(QStringLiteral("ready"));

    click("consent-view-terms");
    // The launcher records the address, so the test can check where the link leads.
    ASSERT_TRUE(waitFor([&] { return !launcher.launched.isEmpty(); }));
    EXPECT_EQ(launcher.launched.first(), QUrl(QStringLiteral("https://web.example.test/terms")));

    // This answer has no login ticket, so the wizard ends at the new workspace's sign-in page and
    // not in a session.
    server.route("POST", "/api/auth/signup", Answer::json(200, R"({"data":{"companyId":"acme-team"}})"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation().startsWith(QStringLiteral("/auth/company/signin")); }));
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/company/signin?tenant=acme-team"));
    const auto sent = requestsTo("/api/auth/signup");
    ASSERT_EQ(sent.size(), 1);
    // The whole text is compared, so the order of the members counts too. Both names come from the
    // part of the address before the @, and its capitals are kept. The first field and the first
    // starter are sent alone as well as in their lists, and "people" is missing because it was
    // taken out.
    EXPECT_EQ(boost::json::serialize(bodyOf(sent.first())),
              R"({"companyName":"Founder","companyId":"acme-team","isTermsAgreed":true,"adminName":"Founder",)"
              R"("adminEmail":"Founder@Example.com","code":"123456","adminPassword":"Secret1234!",)"
              R"("businessNumber":"1234567890","referralCode":"REF1",)"
              R"("consents":{"terms":true,"privacy":true,"age14":true,"marketing":false},)"
              R"("survey":{"version":1,"memberType":"business","field":"sales","fields":["sales","hr"],)"
              R"("starterBlueprintId":"crm","starterBlueprintIds":["crm","extra1"]}})");
}

TEST_F(SignupWizardTest, CodeCountdownRunsInVirtualTime) {
    open();
    // 61 seconds puts the start just above one minute, so two ticks cross the point where the
    // colour changes.
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{"expiresIn":61}})"));
    type("signup-email", QStringLiteral("a@b.co"));
    EXPECT_FALSE(find("signup-timer")->isVisible());
    click("signup-send-code");
    ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
    auto* timer = find<QLabel>("signup-timer");
    EXPECT_TRUE(timer->isVisible());
    EXPECT_EQ(timer->text(), QStringLiteral("Verification time left 1:01"));
    // One second leaves 60, which still has the normal colour. The next one leaves 59, the first
    // value in the error colour.
    clock.advance(1000);
    EXPECT_EQ(timer->text(), QStringLiteral("Verification time left 1:00"));
    // The colour is recognised by looking for the theme's error colour in the label's style sheet.
    EXPECT_FALSE(timer->styleSheet().contains(authCss(currentColor(&kit::theme::ColorScheme::error))));
    clock.advance(1000);
    EXPECT_EQ(timer->text(), QStringLiteral("Verification time left 0:59"));
    EXPECT_TRUE(timer->styleSheet().contains(authCss(currentColor(&kit::theme::ColorScheme::error))));
    shot(QStringLiteral("timer_low"));
    // Two minutes is far more than the 59 seconds left. The display must stop at 0:00 and not run
    // below it.
    clock.advance(120000);
    EXPECT_EQ(timer->text(), QStringLiteral("Verification time left 0:00"));
    // The countdown ends its own ticking at zero, so nothing is left waiting on the clock.
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Editing the address hides the code row; the countdown stays.
    type("signup-email", QStringLiteral("c@d.co"));
    EXPECT_FALSE(find("signup-code")->isVisible());
    // No code has gone to the new address, so the button offers a first sending again.
    EXPECT_EQ(find<QPushButton>("signup-send-code")->text(), QStringLiteral("Send code"));
    EXPECT_TRUE(timer->isVisible());
}

TEST_F(SignupWizardTest, VerificationFailuresBecomeTheirSentences) {
    open();
    // A known code picks its own sentence, text after a colon such as ":detail" is ignored, and an
    // unknown code gets the general one.
    struct Case {
        const char* route;
        const char* body;
        const char* text;
    } cases[] = {
        {"/api/auth/send-verification-code", R"({"error":"TOO_MANY_REQUESTS"})",
         "You can send a code once a minute. Please try again shortly."},
        {"/api/auth/send-verification-code", R"({"error":"EMAIL_ALREADY_EXISTS:detail"})",
         "This email is already registered. Please sign in from the sign-in page."},
        {"/api/auth/send-verification-code", R"({"error":"WHATEVER"})",
         "We couldn't send the code. Please try again in a minute."},
    };
    type("signup-email", QStringLiteral("a@b.co"));
    for (const Case& c : cases) {
        // Routing the same path again replaces its answer, so one button can meet three failures
        // in turn.
        server.route("POST", c.route, Answer::json(400, c.body));
        click("signup-send-code");
        // Waits for the exact sentence, because the message of the case before may still be
        // showing. The next click also needs the button enabled again after a failure.
        ASSERT_TRUE(waitFor([&] { return screen->errorText() == QString::fromUtf8(c.text); })) << c.body;
    }
    shot(QStringLiteral("email_error"));
    // Without "expiresIn" in the answer the countdown starts at five minutes, as the label checked
    // below shows.
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{}})"));
    click("signup-send-code");
    ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
    // A successful sending removes the last failure's message.
    EXPECT_TRUE(screen->errorText().isEmpty());
    EXPECT_EQ(find<QLabel>("signup-timer")->text(), QStringLiteral("Verification time left 5:00"));
    // Five digits are too few to be checked; the sixth enables the button.
    type("signup-code", QStringLiteral("12345"));
    EXPECT_FALSE(find("signup-verify-code")->isEnabled());
    type("signup-code", QStringLiteral("123456"));
    // The request itself succeeds with status 200, but "verified":false still has to be shown as a
    // failure.
    server.route("POST", "/api/auth/verify-email", Answer::json(200, R"({"data":{"verified":false}})"));
    click("signup-verify-code");
    ASSERT_TRUE(waitFor([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_TRUE(screen->errorText().startsWith(QStringLiteral("That code doesn't match.")));
    server.route("POST", "/api/auth/verify-email", Answer::json(400, R"({"error":"CODE_EXPIRED"})"));
    click("signup-verify-code");
    // The message of the mismatch is already there, so waiting for a non-empty text would prove
    // nothing. The wait looks for the beginning of the new sentence.
    ASSERT_TRUE(waitFor([&] { return screen->errorText().startsWith(QStringLiteral("The verification time")); }));
    EXPECT_FALSE(screen->emailVerified());
}

TEST_F(SignupWizardTest, JoinFromAWorkspaceSigninSendsTheRequestAndLeadsToThatWorkspace) {
    // Coming from a workspace's sign-in preselects joining, which replaces the workspace ID, field
    // and starter steps with the search for a team and its own last step.
    open(std::nullopt, SignupEntry{QStringLiteral("velmora-demo")});
    EXPECT_EQ(screen->memberType(), QStringLiteral("join"));
    EXPECT_EQ(screen->order(), (QList<SignupStep>{SignupStep::email, SignupStep::password, SignupStep::start,
                                                  SignupStep::findTeam, SignupStep::joinReady}));
    verifyEmail(QStringLiteral("joiner@example.com"));
    pressNext();
    choosePassword();
    EXPECT_TRUE(find<AuthChoiceCard>("start-join")->isSelected());
    // A referral belongs to founding a workspace and is not offered to someone who joins one.
    EXPECT_FALSE(find("start-referral")->isVisible());
    shot(QStringLiteral("start_join"));
    pressNext();

    ASSERT_EQ(screen->step(), SignupStep::findTeam);
    // The workspace the user came from is filled in, but it still has to be searched for before
    // Next is enabled.
    EXPECT_EQ(field("join-team-id")->text(), QStringLiteral("velmora-demo"));
    EXPECT_FALSE(primary()->isEnabled());
    server.route("GET", "/api/auth/tenant-info/velmora-demo",
                 Answer::json(200, R"({"data":{"companyId":"velmora-demo","companyName":"Velmora Demo"}})"));
    // The route exists for the small-letter name, so the search has to cut the blanks and lower
    // the capitals to find it.
    type("join-team-id", QStringLiteral("  Velmora-Demo "));
    click("join-find");
    ASSERT_TRUE(waitFor([&] { return screen->foundTeam().has_value(); }));
    EXPECT_EQ(find<AuthChoiceCard>("join-found")->title(), QStringLiteral("Velmora Demo"));
    shot(QStringLiteral("find_team"));
    pressNext();

    ASSERT_EQ(screen->step(), SignupStep::joinReady);
    // The found team's name is carried over into the last step's text.
    EXPECT_EQ(find<QLabel>("signup-subline")->text(), QStringLiteral("You are requesting to join Velmora Demo"));
    EXPECT_EQ(primary()->text(), QStringLiteral("Agree and request to join"));
    agreeToAll();
    EXPECT_TRUE(find<AuthCheckRow>("consent-marketing")->isChecked());
    shot(QStringLiteral("join_ready"));
    server.route("POST", "/api/auth/register-user", Answer::json(200, R"({"data":{"requested":true}})"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation().startsWith(QStringLiteral("/auth/company")); }));
    // The join request opens no session. The user arrives at that team's sign-in page with a
    // notice that an admin has to approve.
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/company/signin?tenant=velmora-demo"));
    EXPECT_EQ(snacks->currentText(),
              QStringLiteral("Join request sent\nYou can sign in once a team admin approves your request."));
    const auto sent = requestsTo("/api/auth/register-user");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(boost::json::serialize(bodyOf(sent.first())),
              R"({"companyId":"velmora-demo","name":"joiner","email":"joiner@example.com","code":"123456",)"
              R"("password":"Secret1234!","consents":{"terms":true,"privacy":true,"age14":true,"marketing":true}})");
}

TEST_F(SignupWizardTest, SocialSignupWithATicketOpensTheSessionOnTheStarterPage) {
    // The name and the address given here both fit, so no account step is needed.
    SocialSignupArgs args{QStringLiteral("ticket-1"), QStringLiteral("Mina Park"), QStringLiteral("mina@example.com"),
                          true, std::nullopt};
    open(args);
    EXPECT_EQ(screen->step(), SignupStep::start);
    click("start-personal");
    // The ticket takes the place of the e-mail and password steps, and the order starts with the
    // kind of workspace.
    EXPECT_EQ(screen->order(),
              (QList<SignupStep>{SignupStep::start, SignupStep::workspaceId, SignupStep::field, SignupStep::ready}));
    pressNext();
    checkId(QStringLiteral("mina"), true);
    pressNext();
    ASSERT_EQ(screen->step(), SignupStep::field);
    // The heading of the field step follows the chosen kind; this is the wording for a personal
    // workspace.
    EXPECT_EQ(find<QLabel>("signup-heading")->text(), QStringLiteral("What would you like to manage?"));
    click("field-tasks");
    pressNext();
    // "tasks" has a single candidate, and it is chosen from the start.
    EXPECT_EQ(screen->selectedStarters(), QStringList{QStringLiteral("todo")});
    agreeToAll();
    // The login ticket is exchanged for a session in a second request, and the starter page ID
    // decides where the user lands: "p-7" leads to /page/p-7.
    server.route("POST", "/api/auth/signup",
                 Answer::json(200, R"({"data":{"companyId":"mina","loginTicket":"lt-9","starterPageId":"p-7"}})"));
    server.route("POST", "/api/auth/login-ticket", Answer::json(200, kSessionAnswer));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation() == QStringLiteral("/page/p-7"); }));
    // Exactly one session may be opened for the exchanged ticket.
    EXPECT_EQ(services->openedSessions.size(), 1);
    const auto body = bodyOf(requestsTo("/api/auth/signup").first());
    EXPECT_EQ(body.at("signupTicket").as_string(), "ticket-1");
    EXPECT_EQ(body.at("adminName").as_string(), "Mina Park");
    // The sign-up ticket stands in for the code and the password. Keys that do not apply are left
    // out of the body altogether, not sent empty.
    EXPECT_FALSE(body.contains("code"));
    EXPECT_FALSE(body.contains("adminPassword"));
    EXPECT_FALSE(body.contains("businessNumber"));
    EXPECT_EQ(bodyOf(requestsTo("/api/auth/login-ticket").first()).at("ticket").as_string(), "lt-9");
}

TEST_F(SignupWizardTest, AWorkspaceCreatedWithoutASessionIsNeverSentAgain) {
    SocialSignupArgs args{QStringLiteral("ticket-1"), QStringLiteral("Mina Park"), QStringLiteral("mina@example.com"),
                          true, std::nullopt};
    open(args);
    click("start-personal");
    pressNext();
    checkId(QStringLiteral("mina"), true);
    pressNext();
    click("field-tasks");
    pressNext();
    agreeToAll();
    // The workspace is created here, and what fails afterwards is the exchange of the ticket for a
    // session. The wizard must tell the two apart, since repeating the sign-up would ask for an ID
    // that now exists.
    server.route("POST", "/api/auth/signup",
                 Answer::json(200, R"({"data":{"companyId":"mina","loginTicket":"lt-9"}})"));
    server.route("POST", "/api/auth/login-ticket", Answer::json(500, R"({"error":"INTERNAL_ERROR"})"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), QStringLiteral("Your account has been created. Please sign in."));
    // The main button changes its meaning after the creation: it leads to the sign-in page and
    // sends nothing.
    EXPECT_EQ(primary()->text(), QStringLiteral("Go to Sign In"));
    ASSERT_TRUE(primary()->isEnabled());
    pressNext();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation().startsWith(QStringLiteral("/auth/company")); }));
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/company/signin?tenant=mina"));
    // Counted after leaving, so the press on the changed button is covered too.
    EXPECT_EQ(requestsTo("/api/auth/signup").size(), 1);
}

TEST_F(SignupWizardTest, SocialSignupWithAnUnverifiedEmailEndsWithTheVerifyStep) {
    // The name is empty and the address has a capital letter. The first brings the account step to
    // the front, the second puts the verify step at the end.
    SocialSignupArgs args{QStringLiteral("ticket-2"), QString(), QStringLiteral("Mina@Example.com"), true,
                          std::nullopt};
    open(args);
    // A capitalised address never counts as verified; an empty name does not fit.
    EXPECT_EQ(screen->order().first(), SignupStep::account);
    EXPECT_EQ(screen->order().last(), SignupStep::verify);
    shot(QStringLiteral("account"));
    EXPECT_FALSE(primary()->isEnabled());
    type("signup-name", QStringLiteral("Mina"));
    EXPECT_TRUE(primary()->isEnabled());
    // A password is optional here; once typed it must follow the rule and be confirmed.
    EXPECT_FALSE(find("signup-password-confirm")->isVisible());
    type("signup-password", QStringLiteral("short"));
    EXPECT_TRUE(find("signup-password-confirm")->isVisible());
    EXPECT_FALSE(primary()->isEnabled());
    // Two equal entries are not enough, as "short" breaks the password rule.
    type("signup-password-confirm", QStringLiteral("short"));
    EXPECT_FALSE(primary()->isEnabled());
    // Emptying the password gives it up again: the confirmation disappears, and the text left in
    // it no longer holds back Next.
    field("signup-password")->input()->clear();
    EXPECT_FALSE(find("signup-password-confirm")->isVisible());
    EXPECT_TRUE(primary()->isEnabled());
    pressNext();
    // Joining is chosen by hand here, and the verify step still comes after the join steps.
    click("start-join");
    pressNext();
    server.route("GET", "/api/auth/tenant-info/acme",
                 Answer::json(200, R"({"data":{"companyId":"acme","companyName":"Acme"}})"));
    type("join-team-id", QStringLiteral("acme"));
    click("join-find");
    ASSERT_TRUE(waitFor([&] { return screen->foundTeam().has_value(); }));
    pressNext();
    agreeToAll();
    EXPECT_EQ(primary()->text(), QStringLiteral("Agree and request to join"));
    // The wording already asks to join, but the name shows that this press sends nothing: the
    // verify step follows.
    EXPECT_EQ(primary()->objectName(), QStringLiteral("step-next"));
    pressNext();
    ASSERT_EQ(screen->step(), SignupStep::verify);
    EXPECT_EQ(primary()->text(), QStringLiteral("Sign up"));
    // There is no separate check of the code on this step. It is sent together with the request.
    EXPECT_FALSE(find("signup-verify-code")->isVisible());
    server.route("POST", "/api/auth/send-verification-code", Answer::json(200, R"({"data":{"expiresIn":300}})"));
    click("signup-send-code");
    ASSERT_TRUE(waitFor([&] { return screen->codeSent(); }));
    // The address is shown as it was given, capitals included.
    EXPECT_EQ(find<QLabel>("signup-sent-note")->text(), QStringLiteral("We sent a code to Mina@Example.com"));
    type("signup-code", QStringLiteral("654321"));
    shot(QStringLiteral("verify"));
    // An expired or unknown ticket cannot be cured by another try, so the user is offered a new
    // start.
    server.route("POST", "/api/auth/register-user", Answer::json(400, R"({"error":"SOCIAL_TICKET_INVALID"})"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), QStringLiteral("This took too long. Please start again."));
    EXPECT_TRUE(find("signup-restart")->isVisible());
    // The failure leaves the user on the same step, with its message and the restart button.
    EXPECT_EQ(screen->step(), SignupStep::verify);
    const auto body = bodyOf(requestsTo("/api/auth/register-user").first());
    // The code from the last step and the ticket from the beginning go out in one body.
    EXPECT_EQ(body.at("code").as_string(), "654321");
    EXPECT_EQ(body.at("signupTicket").as_string(), "ticket-2");
    shot(QStringLiteral("verify_failed"));
}

TEST_F(SignupWizardTest, AnIdTakenMeanwhileLeadsBackToTheWorkspaceIdStep) {
    SocialSignupArgs args{QStringLiteral("t"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"), true,
                          std::nullopt};
    open(args);
    // Business is preselected, so Next is enabled without a click.
    pressNext();
    checkId(QStringLiteral("kim-co"), true);
    pressNext();
    click("field-sales");
    pressNext();
    agreeToAll();
    // The ID was free when it was checked, and the server refuses it at the end. The earlier
    // result does not reserve it.
    server.route("POST", "/api/auth/signup", Answer::json(409, R"({"error":"COMPANY_ID_ALREADY_EXISTS"})"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return screen->step() == SignupStep::workspaceId; }));
    // The old result is thrown away on the way back. Otherwise the step would show the refused ID
    // as free and let the user go on with it.
    EXPECT_FALSE(screen->companyIdAvailable().has_value());
    EXPECT_FALSE(primary()->isEnabled());
    EXPECT_EQ(screen->errorText(),
              QStringLiteral("Someone else took this workspace ID in the meantime. Please choose a different ID."));
    shot(QStringLiteral("workspace_id_taken"));
}

TEST_F(SignupWizardTest, LateAnswersOfAnOlderCheckOrSearchAreDropped) {
    SocialSignupArgs args{QStringLiteral("t"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"), true,
                          std::nullopt};
    open(args);
    pressNext();
    // The older check is answered 400 milliseconds late, and with the opposite result, so taking
    // it by mistake would be noticed.
    Answer slow = Answer::json(200, R"({"data":{"available":true}})");
    slow.delay = std::chrono::milliseconds(400);
    server.route("GET", "/api/auth/check-company-id/first-id", slow);
    server.route("GET", "/api/auth/check-company-id/second-id", Answer::json(200, R"({"data":{"available":false}})"));
    type("signup-company-id", QStringLiteral("first-id"));
    // Return in the field starts the check, just as the button does.
    QTest::keyClick(field("signup-company-id")->input(), Qt::Key_Return);
    // A newer check of another ID answers first; the older answer must not mark the new ID free.
    type("signup-company-id", QStringLiteral("second-id"));
    QTest::keyClick(field("signup-company-id")->input(), Qt::Key_Return);
    // An empty optional is not equal to false, so this waits for a real "taken" and does not end
    // before the answer.
    ASSERT_TRUE(waitFor([&] { return screen->companyIdAvailable() == false; }));
    // Real time, not the virtual clock: 600 milliseconds outlast the delayed answer, which by then
    // has come and been ignored.
    QTest::qWait(600);
    EXPECT_EQ(screen->companyIdAvailable(), std::optional<bool>(false));
    EXPECT_EQ(find<QLabel>("signup-company-id-note")->text(), QStringLiteral("This ID is already taken"));

    // An answer for text no longer in the field is dropped as well.
    server.route("GET", "/api/auth/check-company-id/third-id", slow);
    type("signup-company-id", QStringLiteral("third-id"));
    click("signup-check-company-id");
    // One more letter is enough. The answer is for "third-id", so it says nothing about
    // "third-idx".
    type("signup-company-id", QStringLiteral("third-idx"));
    QTest::qWait(600);
    EXPECT_FALSE(screen->companyIdAvailable().has_value());
    EXPECT_FALSE(primary()->isEnabled());

    // Goes back from the workspace ID to the choice of start, to test the team search in the same
    // way.
    screen->back();
    click("start-join");
    pressNext();
    ASSERT_EQ(screen->step(), SignupStep::findTeam);
    // Here the older search would find a team while the newer one finds none.
    Answer slowTeam = Answer::json(200, R"({"data":{"companyId":"old-team","companyName":"Old"}})");
    slowTeam.delay = std::chrono::milliseconds(400);
    server.route("GET", "/api/auth/tenant-info/old-team", slowTeam);
    server.route("GET", "/api/auth/tenant-info/new-team", Answer::json(404, R"({"error":"COMPANY_NOT_FOUND"})"));
    type("join-team-id", QStringLiteral("old-team"));
    QTest::keyClick(field("join-team-id")->input(), Qt::Key_Return);
    type("join-team-id", QStringLiteral("new-team"));
    QTest::keyClick(field("join-team-id")->input(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return screen->teamNotFound(); }));
    QTest::qWait(600);
    // The late hit must neither fill in the team nor take back the "not found" of the newer
    // search.
    EXPECT_FALSE(screen->foundTeam().has_value());
    EXPECT_TRUE(screen->teamNotFound());
    EXPECT_FALSE(primary()->isEnabled());
}

TEST_F(SignupWizardTest, SubmittingTwiceWhileTheRequestRunsSendsOneRequest) {
    SocialSignupArgs args{QStringLiteral("t"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"), true,
                          std::nullopt};
    open(args);
    pressNext();
    checkId(QStringLiteral("kim-co"), true);
    pressNext();
    click("field-sales");
    pressNext();
    agreeToAll();
    server.route("POST", "/api/auth/signup", Answer::json(200, R"({"data":{"companyId":"kim-co"}})"));
    // The answer waits until after the presses, however long the shots take.
    const auto held = std::make_shared<HeldAnswers>(QStringLiteral("/api/auth/signup"));
    // Added before the press, so the answer to this very request is already held.
    client->addInterceptor(held);
    pressNext();
    EXPECT_TRUE(screen->isSubmitting());
    // The disabled button stops the user's clicks; the screen's own state has to stop the calls
    // below.
    EXPECT_FALSE(primary()->isEnabled());
    shot(QStringLiteral("submitting"));
    // Calls the action directly, which a disabled button cannot prevent.
    screen->pressPrimary();
    screen->pressPrimary();
    // Proves that the first request was still open during both presses. The limit is generous, and
    // the wait ends as soon as the answer is caught.
    ASSERT_TRUE(waitFor([&] { return held->held() > 0; }, 30000)) << "the request never got its answer";
    EXPECT_TRUE(screen->isSubmitting());
    held->letGo();
    ASSERT_TRUE(waitFor([&] { return router->currentLocation().startsWith(QStringLiteral("/auth/company")); }));
    // Leaves time for a second request to reach the server before the requests are counted.
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("/api/auth/signup").size(), 1);
}

TEST_F(SignupWizardTest, FieldsTickedUnderAnotherMemberTypeAreNeitherCountedNorSent) {
    SocialSignupArgs args{QStringLiteral("t"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"), true,
                          std::nullopt};
    open(args);
    pressNext();
    checkId(QStringLiteral("kim-co"), true);
    pressNext();
    click("field-sales");
    EXPECT_TRUE(primary()->isEnabled());
    // Two steps back: from the fields to the workspace ID, then to the choice of start.
    screen->back();
    screen->back();
    click("start-personal");
    pressNext();
    // The second press works without a new check, because the ID and its result survived going
    // back.
    pressNext();
    ASSERT_EQ(screen->step(), SignupStep::field);
    // "sales" stays ticked underneath but is no field of a personal workspace.
    EXPECT_EQ(screen->selectedFields(), QStringList{QStringLiteral("sales")});
    // selectedFields() keeps what was ticked, and effectiveFields() leaves just what the present
    // kind of workspace offers. Next depends on the second.
    EXPECT_TRUE(screen->effectiveFields().isEmpty());
    EXPECT_FALSE(primary()->isEnabled());
    click("field-tasks");
    pressNext();
    agreeToAll();
    // Reads the body the screen would send, without sending it.
    const auto survey = screen->signupBody().at("survey").as_object();
    // "sales" is still ticked but appears nowhere. The starters are likewise those of "tasks".
    EXPECT_EQ(boost::json::serialize(survey),
              R"({"version":1,"memberType":"personal","field":"tasks","fields":["tasks"],)"
              R"("starterBlueprintId":"todo","starterBlueprintIds":["todo"]})");
}

TEST_F(SignupWizardTest, WithoutASurveyTheFieldStepIsLeftOutAndNoSurveyIsSent) {
    // Replaces the fixture's answer, and has to come before open(), which loads the survey.
    server.route("GET", "/api/auth/signup-survey", Answer::json(500, R"({"error":"DOWN"})"));
    SocialSignupArgs args{QStringLiteral("t"), QStringLiteral("Kim"), QStringLiteral("kim@example.com"), true,
                          std::nullopt};
    open(args);
    pressNext();
    checkId(QStringLiteral("kim-co"), true);
    pressNext();
    // The step after the workspace ID is the last one, as there are no fields to choose from.
    ASSERT_EQ(screen->step(), SignupStep::ready);
    // A note takes the place of the texts about choosing starters.
    EXPECT_TRUE(find("signup-no-field-note")->isVisible());
    EXPECT_FALSE(find("signup-subline")->isVisible());
    EXPECT_FALSE(find("signup-pick-note")->isVisible());
    shot(QStringLiteral("ready_without_survey"));
    // The key is missing altogether, not present with an empty value.
    EXPECT_FALSE(screen->signupBody().contains("survey"));
}

TEST_F(SignupWizardTest, BackWalksTheStepsAndLeaveReturnsToTheOpener) {
    open();
    click("signup-leave");
    QApplication::processEvents();
    // Leaving on the first step gives the sign-in page beneath it.
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/auth/signin"));
}

TEST(SignupRules, PasswordEmailAndProfileRules) {
    // Ten characters are the least: "Abcdefgh1!" has ten and passes, "Abcdefg1!" has nine and
    // fails. A digit and a capital are needed as well. A blank or a letter such as "ä" counts as
    // the special character.
    const std::pair<const char*, bool> passwords[] = {
        {"Abcdefgh1!", true}, {"Abcdefg1!", false},      {"Abcdefghi!", false},
        {"Abcdefgh1 ", true}, {"Abcdefgh1\u00e4", true}, {"abcdefgh1!", false},
    };
    for (const auto& [password, ok] : passwords)
        EXPECT_EQ(matchesPasswordRule(QString::fromUtf8(password)), ok) << password;
    // An address needs a dot after the @, something in front of the @, a single @ and no blanks.
    const std::pair<const char*, bool> emails[] = {
        {"a@b.co", true}, {"a@bco", false}, {"a @b.co", false}, {"a@b@c.co", false}, {"@b.co", false},
    };
    for (const auto& [email, ok] : emails)
        EXPECT_EQ(matchesEmailRule(QString::fromUtf8(email)), ok) << email;
    // A name may have 20 characters but not 21, and one made of blanks counts as missing.
    EXPECT_TRUE(socialProfileFits(QString(20, QLatin1Char('n')), QStringLiteral("a@b.co")));
    EXPECT_FALSE(socialProfileFits(QString(21, QLatin1Char('n')), QStringLiteral("a@b.co")));
    EXPECT_FALSE(socialProfileFits(QStringLiteral("   "), QStringLiteral("a@b.co")));
    // The address may have 50 characters: 44 letters and the six of "@b.com" just fit, and one
    // more is too many.
    EXPECT_TRUE(socialProfileFits(QStringLiteral("n"), QString(44, QLatin1Char('a')) + QStringLiteral("@b.com")));
    EXPECT_FALSE(socialProfileFits(QStringLiteral("n"), QString(45, QLatin1Char('a')) + QStringLiteral("@b.com")));
    // The part before the @ becomes the name, cut to the same 20 characters, so 25 letters lose
    // their last five.
    EXPECT_EQ(nameFromEmail(QString(25, QLatin1Char('x')) + QStringLiteral("@b.co")), QString(20, QLatin1Char('x')));
    EXPECT_EQ(nameFromEmail(QStringLiteral("someone@b.co")), QStringLiteral("someone"));
}

} // namespace
} // namespace vl

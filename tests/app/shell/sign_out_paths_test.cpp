// Every way the member's sign-in can end while a recording holds audio that exists only in memory. Those the member
// presses ask first, say what the audio risks, and open on the answer that keeps it; those the member does not press
// (the web page's second sign-in bounce, the service ending the session) go the same one way through the session
// controller, and the audio stays in this process for its member until that member's next sign-in sends it.
#include "tests/app/state/session_fixture.h"

#include "app/api/auth_api.h"
#include "app/auth/auth_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/meeting_note_session.h"
#include "app/screens/auth/consent_screen.h"
#include "app/screens/me/me_screen.h"
#include "app/shell/devices_pane.h"
#include "app/shell/wide_settings_panes.h"
#include "kit/async/detached.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/app/screens/auth/auth_flow_fixture.h"
#include "tests/app/shell/settings_fixture.h"
#include "tests/support/await.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

namespace vl {
namespace {

class SignOutPathsTest : public test::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_TRUE(spoolDir.isValid());
        // The folder refuses every write and the service is away: a chunk exists only in memory.
        MeetingNoteRecordings& recordings = meetingNoteRecordings();
        recordings.setSpoolFolder(spoolDir.path());
        recordings.spool().setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoAccess; });
        notes = std::make_shared<test::FakeMeetingNoteApi>(clock);
        MeetingNoteSession::Deps deps;
        deps.api = notes;
        deps.recorder = &recorder;
        deps.clock = &clock;
        recordings.placeIn(deps);
        auto session = MeetingNoteSession::create(deps, {});
        ASSERT_EQ(test::await(session->start({}, {}, {})), 42);
        notes->uploadFailure = 503;
        recorder.feed(test::tone(320000 + 1000));
        recordings.adopt(session, 0);
        ASSERT_TRUE(recordings.holdsUnkeptAudio());

        http = std::make_unique<kit::http::HttpClient>(kit::http::BaseOptions{});
        authApi = std::make_unique<AuthApi>(*http);
        socialApi = std::make_unique<SocialAuthApi>(*http);
        flow = std::make_shared<test::FakeFlowServices>(*authApi, *socialApi);

        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        layout = new QVBoxLayout(window.get());
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override {
        while (auto* overlay = kit::ui::ModalOverlay::topmost())
            overlay->finish();
        window.reset();
        meetingNoteRecordings().shutdown();
        // Held for its member past the sign-out; no later test is that member.
        meetingNoteRecordings().held().forgetNote(notes->noteId);
        meetingNoteRecordings().endRetries();
        meetingNoteRecordings().setSpoolFolder({});
        SettingsTest::TearDown();
    }

    // Every sign-out this client has, and how the test sees that it happened.
    struct Path {
        const char* name;
        std::function<void(SignOutPathsTest&)> ask;
        std::function<bool(SignOutPathsTest&)> signedOut;
    };
    static std::vector<Path> paths() {
        const auto recorded = [](SignOutPathsTest& t) { return t.signOuts > 0 || t.api->logoutAllCalls > 0; };
        return {
            {"Settings, General: Log Out",
             [](SignOutPathsTest& t) {
                 WideSettingsActions actions;
                 actions.signOut = t.recordSignOut();
                 t.show(buildGeneralPane(*t.container, actions));
                 t.click("settingsLogOut");
             },
             recorded},
            {"Signed-in devices: Sign out everywhere",
             [](SignOutPathsTest& t) {
                 t.show(new DevicesPane(*t.container, t.recordSignOut()));
                 t.click("devicesSignOutEverywhere");
             },
             recorded},
            {"Me: Log Out",
             [](SignOutPathsTest& t) {
                 auto* host = new QWidget;
                 t.show(host);
                 kit::startDetached(
                     "test", showLogoutConfirmDialog(host, *t.container, [&t](const QString&) { ++t.signOuts; }));
             },
             recorded},
            {"First-sign-in consent: Log Out",
             [](SignOutPathsTest& t) {
                 t.show(new ConsentScreen(t.flow));
                 t.click("consent-logout");
             },
             [](SignOutPathsTest& t) { return t.flow->calls.contains(QStringLiteral("logout")); }},
        };
    }

    void show(QWidget* content) {
        layout->addWidget(content);
        content->show();
        QApplication::processEvents();
    }
    void click(const char* name) {
        auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        QApplication::processEvents();
    }

    kit::VirtualClock clock;
    test::FakeRecorder recorder{clock};
    std::shared_ptr<test::FakeMeetingNoteApi> notes;
    QTemporaryDir spoolDir;
    std::unique_ptr<kit::http::HttpClient> http;
    std::unique_ptr<AuthApi> authApi;
    std::unique_ptr<SocialAuthApi> socialApi;
    std::shared_ptr<test::FakeFlowServices> flow;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(SignOutPathsTest, EachAsksFirstAndOpensOnTheAnswerThatKeepsTheAudio) {
    const QString warning = currentLocalizations().meetingNoteUnkeptLogOutBody();
    for (const Path& path : paths()) {
        SCOPED_TRACE(path.name);
        path.ask(*this);
        kit::ui::ModalOverlay* question = dialog();
        ASSERT_NE(question, nullptr) << "signed out without asking";
        EXPECT_FALSE(path.signedOut(*this));
        auto* message = question->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->text().contains(warning)) << message->text().toStdString();
        auto* confirm = question->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton"));
        if (!confirm) // the Me tab's own look names it its own way
            confirm = question->findChild<QPushButton*>(QStringLiteral("logoutConfirm"));
        ASSERT_NE(confirm, nullptr);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(question->isAncestorOf(focused));
        EXPECT_NE(focused, confirm) << "opened on the answer that loses the audio";
        // Return answers with the focused button: the member stays signed in and the audio stays.
        QTest::keyClick(focused, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
        EXPECT_FALSE(path.signedOut(*this));
        EXPECT_TRUE(meetingNoteRecordings().holdsUnkeptAudio());
        for (QWidget* content : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete content;
    }
}

// The sign-outs the member does not press. Each goes the one way every sign-out goes: the recording hands its audio
// over while the token is still in place (before the service hears of a sign-out the client makes), and what exists
// only in memory stays in this process for its member, never goes under another member's sign-in, and goes up byte
// for byte under that member's next one.
class UnaskedSignOutTest : public test::SessionFixture {
public:
    AuthController& controller() { return container.notifier(authControllerProvider); }
    // A request of the member's that the service answers 401, after a refresh it answers `refusal`.
    void refusedRefresh(const char* refusal) {
        server.route("GET", "/api/probe", test::Answer::json(401, R"({"error":"TOKEN_EXPIRED"})"));
        server.route("POST", "/api/auth/refresh", test::Answer::json(401, refusal));
        EXPECT_THROW(test::await(apiClient().get(QStringLiteral("/api/probe"))), kit::http::HttpError);
    }

protected:
    void SetUp() override {
        SessionFixture::SetUp();
        ASSERT_TRUE(spoolDir.isValid());
        recordings.setSpoolFolder(spoolDir.path());
        recordings.spool().setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoAccess; });
        recordings.setClock(&clock);
        appGlobals().signingOutCallback = [this] {
            ++handovers;
            tokenAtHandover = TokenStorage::instance().accessToken();
            logoutsAtHandover = requestsTo("/api/auth/logout").size();
            recordings.shutdown();
        };
        server.route("POST", "/api/auth/logout", test::Answer::json(200, "{}"));
    }
    void TearDown() override {
        appGlobals().signingOutCallback = nullptr;
        recordings.shutdown();
        SessionFixture::TearDown();
    }

    kit::AsyncValue<AuthState> value() { return container.read(authControllerProvider); }
    // Member 7 signs in, as the shell tells the recordings.
    void signIn() {
        (void)container.read(authControllerProvider);
        clock.advance(AuthController::kMinimumRestoreMs);
        waitFor([&] { return !value().isLoading(); });
        auto answer = SigninResponseDto::fromSigninBody(kit::parseJson(test::kSigninBody));
        test::await(controller().openSocialSession(answer));
        recordings.signedIn(7);
    }
    // Records while the folder refuses writes and the service is away: what it captured exists only in memory.
    QByteArray record() {
        notes = std::make_shared<test::FakeMeetingNoteApi>(clock);
        recordings.setApi(notes);
        MeetingNoteSession::Deps deps;
        deps.api = notes;
        deps.recorder = &recorder;
        deps.clock = &clock;
        deps.memberId = 7;
        recordings.placeIn(deps);
        auto session = MeetingNoteSession::create(deps, {});
        EXPECT_EQ(test::await(session->start({}, {}, {})), 42);
        recordings.adopt(session, 0);
        notes->uploadFailure = 503;
        const QByteArray audio = test::tone(2 * MeetingNoteChunker::kChunkSize + 7000, 3);
        recorder.feed(audio);
        EXPECT_TRUE(recordings.holdsUnkeptAudio());
        return audio;
    }
    QTemporaryDir spoolDir;
    MeetingNoteRecordings recordings;
    test::FakeRecorder recorder{clock};
    std::shared_ptr<test::FakeMeetingNoteApi> notes;
    kit::ProviderContainer container;
    int handovers = 0;
    std::optional<QString> tokenAtHandover;
    qsizetype logoutsAtHandover = -1;
};

TEST_F(UnaskedSignOutTest, EachHandsTheAudioOverFirstAndOnlyItsMembersNextSignInSendsIt) {
    struct Path {
        const char* name;
        std::function<void(UnaskedSignOutTest&)> run;
        std::optional<QString> reason; // none: not looked at
        bool toldTheService;
    };
    const Path paths[] = {
        {"the web page is sent to its sign-in page again",
         [](UnaskedSignOutTest& t) { test::await(t.controller().endSession(QStringLiteral("SESSION_ENDED"))); },
         QStringLiteral("SESSION_ENDED"), true},
        {"the service refuses the refresh",
         [](UnaskedSignOutTest& t) { t.refusedRefresh(R"({"error":"INVALID_REFRESH_TOKEN"})"); }, std::nullopt, false},
        {"the session is taken over elsewhere",
         [](UnaskedSignOutTest& t) { t.refusedRefresh(R"({"error":"SESSION_REPLACED"})"); },
         QStringLiteral("SESSION_REPLACED"), false},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        signIn();
        const QByteArray audio = record();
        handovers = 0;
        const qsizetype logoutsBefore = requestsTo("/api/auth/logout").size();

        path.run(*this);
        waitFor([&] { return value().hasValue() && !value().value().isAuthenticated; });
        if (path.reason) {
            EXPECT_EQ(value().value().reason, path.reason);
        }
        EXPECT_EQ(handovers, 1);
        if (path.toldTheService) {
            EXPECT_EQ(logoutsAtHandover, logoutsBefore) << "handed over before the service heard";
            EXPECT_EQ(tokenAtHandover, QStringLiteral("access-1"));
            EXPECT_EQ(requestsTo("/api/auth/logout").size(), logoutsBefore + 1);
        }
        EXPECT_TRUE(recordings.held().holdsFor(7));
        EXPECT_TRUE(recordings.holdsUnkeptAudio()) << "closing the window asks";

        // The service is back. Another member's sign-in sends none of it; its own member's does.
        notes->uploadFailure.reset();
        recordings.signedIn(9);
        clock.advance(MeetingNoteRecordings::kHeldRetryMs);
        EXPECT_TRUE(notes->uploads.isEmpty());
        recordings.shutdown();
        recordings.signedIn(7);
        clock.advance(0);
        EXPECT_EQ(notes->uploadedBytes(), audio) << "every byte, once, in order";
        EXPECT_FALSE(recordings.holdsUnkeptAudio());
        recordings.shutdown();
    }
}

} // namespace
} // namespace vl

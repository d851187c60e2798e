// Every way the member can sign out, while a recording holds audio that exists only in memory: each asks first,
// says the audio would be lost, and opens on the answer that keeps it.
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
        deps.spool = &recordings.spool();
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

} // namespace
} // namespace vl

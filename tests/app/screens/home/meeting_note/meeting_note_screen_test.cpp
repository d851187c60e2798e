// The meeting-note screen with a fake service, a fake microphone and virtual time: picking, consent,
// each phase and its lines, polling, the unfinished-recording dialog and leaving while recording.
#include "app/screens/home/meeting_note/meeting_note_record_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/screens/home/meeting_note/meeting_note_close_guard.h"
#include "app/shell/desktop_session_end.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/modal_overlay.h"
#include "app/api/meeting_note_api.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/app/meeting_note/real_api_clients.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStyleOptionButton>
#include <QLabel>
#include <QDebug>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace vl::test {
namespace {

constexpr qsizetype kScreenChunk = 320000;

QCoro::Task<QList<PermissionGroupDto>> groupsTask(QList<PermissionGroupDto> groups) { co_return groups; }
QCoro::Task<QList<UserListItemDto>> membersTask(QList<UserListItemDto> members) { co_return members; }

PermissionGroupDto group(std::int64_t id, const char* name) {
    PermissionGroupDto g;
    g.id = id;
    g.name = QString::fromUtf8(name);
    return g;
}
UserListItemDto member(std::int64_t id, const char* name, bool deleted = false) {
    UserListItemDto m;
    m.id = id;
    m.name = QString::fromUtf8(name);
    m.isDeleted = deleted;
    return m;
}
MeetingNoteStatus status(const char* s, std::optional<MeetingSttProgress> progress = std::nullopt,
                         std::optional<QString> reason = std::nullopt) {
    MeetingNoteStatus out;
    out.status = QString::fromLatin1(s);
    out.sttProgress = progress;
    out.statusReason = reason;
    return out;
}
MeetingSttProgress progress(std::int64_t done, std::optional<std::int64_t> total, std::optional<std::int64_t> queuePos,
                            std::optional<std::int64_t> etaSec) {
    return MeetingSttProgress{done, total, queuePos, etaSec};
}

TEST(MeetingNoteFormatTest, ElapsedProcessingAndFailureTexts) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    EXPECT_EQ(meetingElapsedText(0), QStringLiteral("00:00"));
    EXPECT_EQ(meetingElapsedText((9 * 60 + 7) * 1000), QStringLiteral("09:07"));
    EXPECT_EQ(meetingElapsedText((3600 + 2 * 60 + 5) * 1000 + 999), QStringLiteral("01:02:05"));

    const AppLocalizations& l = currentLocalizations();
    const QString base = QStringLiteral("Transcribing and summarizing. You will be notified when it is ready");
    struct Case {
        std::optional<MeetingSttProgress> progress;
        QString tail;
    };
    for (const Case& c : {
             Case{std::nullopt, {}},
             Case{progress(0, 10, 3, 61), QStringLiteral(" · Queue position 3 · about 2 min")},
             Case{progress(0, 10, 2, 0), QStringLiteral(" · Queue position 2 · about 1 min")},
             Case{progress(0, 10, 2, std::nullopt), QStringLiteral(" · Queue position 2")},
             Case{progress(4, 4, 0, 10), QStringLiteral(" · Segment 4/4")},
             Case{progress(1, 4, std::nullopt, std::nullopt), QStringLiteral(" · Segment 2/4")},
             Case{progress(0, 0, 0, std::nullopt), {}},
         })
        EXPECT_EQ(meetingProcessingText(l, c.progress), base + c.tail);

    EXPECT_EQ(meetingFailureText(l, QStringLiteral("failed"), QStringLiteral("no_speech")),
              QStringLiteral("No speech was detected — check the recording device, then record again"));
    EXPECT_EQ(meetingFailureText(l, QStringLiteral("limit_exceeded"), QStringLiteral("no_speech")),
              QStringLiteral("The meeting note could not be made. Please retry on the web"));
}

class MeetingNoteScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(spoolDir.isValid());
        recordings.setSpoolFolder(spoolDir.path());
        api = std::make_shared<FakeMeetingNoteApi>(clock);
        window = std::make_unique<QWidget>();
        window->resize(430, 880);
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override {
        while (auto* overlay = kit::ui::ModalOverlay::topmost())
            overlay->finish();
        window.reset();
        recordings.shutdown();
        ScreenTest::TearDown();
    }

    // The window guarded as the app's is, over a folder that refuses every chunk, so audio is held only in memory;
    // gives the root it guards.
    QWidget* showGuardedWindowOverARefusingFolder() {
        recordings.spool().setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoAccess; });
        window->setAttribute(Qt::WA_QuitOnClose, false);
        auto* root = new QWidget;
        layout->addWidget(root);
        guardWindowCloseForMeetingNotes(root, &recordings);
        window->show();
        QApplication::processEvents();
        return root;
    }

    MeetingNoteRecordScreen* open() {
        MeetingNoteScreenDeps deps;
        deps.api = screenApi ? screenApi : api;
        deps.permissionGroups = [this]() -> QCoro::Task<QList<PermissionGroupDto>> {
            if (groupsRefused) {
                kit::http::Response answer;
                answer.statusCode = 403;
                throw kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, answer, QStringLiteral("refused"));
            }
            return groupsTask({group(3, "Sales"), group(4, "Engineering")});
        };
        deps.members = [] {
            return membersTask({member(1, "Owner Ito"), member(2, "Mina Park"), member(5, "Gone", true)});
        };
        deps.currentUser = [this]() -> std::optional<UserInfoDto> {
            if (userId == 0)
                return std::nullopt;
            UserInfoDto user;
            user.id = userId;
            user.roleId = 3;
            return user;
        };
        deps.recorder = &recorder;
        deps.clock = &clock;
        deps.recordings = &recordings;
        deps.leave = [this] { ++leaves; };
        screen = new MeetingNoteRecordScreen(deps);
        layout->addWidget(screen);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        QApplication::processEvents();
        QApplication::processEvents();
        return screen;
    }
    void close() {
        delete screen;
        screen = nullptr;
    }
    template <class T = QLabel>
    T* find(const char* name) const {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        QWidget* w = find<QWidget>(name);
        return w && w->isVisibleTo(screen);
    }
    void startRecording() {
        find<QCheckBox>("meetingNoteConsent")->setChecked(true);
        find<QPushButton>("meetingNoteStart")->click();
        QApplication::processEvents();
    }
    // Return in the open question: on the focused answer when the focus is in it, else on its default one.
    static void pressReturn() {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        ASSERT_NE(overlay, nullptr);
        QWidget* target = QApplication::focusWidget();
        if (!target || !overlay->isAncestorOf(target))
            target = overlay->panel();
        QTest::keyClick(target, Qt::Key_Return);
    }
    static QPushButton* dialogButton(const char* name) {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay ? overlay->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    void save(const QString& name) { saveBothThemes(*window, QStringLiteral("meeting_note_") + name); }

    kit::VirtualClock clock;
    FakeRecorder recorder{clock};
    std::shared_ptr<FakeMeetingNoteApi> api;
    std::shared_ptr<MeetingNoteApi> screenApi; // when set, the screen talks to it instead of the fake
    QTemporaryDir spoolDir;
    MeetingNoteRecordings recordings;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
    MeetingNoteRecordScreen* screen = nullptr;
    std::int64_t userId = 2; // the member signed in; 0: none
    int leaves = 0;
    bool groupsRefused = false;
};

TEST_F(MeetingNoteScreenTest, PicksAttendeesAndAsksForConsentFirst) {
    open();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Idle);
    EXPECT_TRUE(find<QPushButton>("meetingNoteGroup_3")->isChecked());
    EXPECT_FALSE(find<QPushButton>("meetingNoteGroup_4")->isChecked());
    EXPECT_EQ(find<QPushButton>("meetingNoteMember_5"), nullptr);
    EXPECT_EQ(find<QPushButton>("meetingNoteMembersToggle")->accessibleName(), QStringLiteral("Members (2)"));
    EXPECT_FALSE(shown("meetingNoteMemberChips"));
    find<QPushButton>("meetingNoteMembersToggle")->click();
    EXPECT_TRUE(shown("meetingNoteMemberChips"));
    find<QPushButton>("meetingNoteMember_1")->click();
    EXPECT_EQ(find<QPushButton>("meetingNoteMembersToggle")->accessibleName(), QStringLiteral("Members (1)"));
    find<QPushButton>("meetingNoteTag_4")->click();
    find<QPushButton>("meetingNoteGroup_4")->click();
    save(QStringLiteral("idle"));
    scope_->setLocale(QStringLiteral("ja"));
    EXPECT_EQ(find<QPushButton>("meetingNoteStart")->text(), QStringLiteral("録音を開始"));
    save(QStringLiteral("idle_ja"));
    scope_->setLocale(QStringLiteral("en"));

    find<QPushButton>("meetingNoteStart")->click();
    QApplication::processEvents();
    EXPECT_TRUE(shown("meetingNoteConsentMissing"));
    EXPECT_EQ(api->startCalls, 0);
    save(QStringLiteral("consent_missing"));

    startRecording();
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    EXPECT_EQ(api->startArgs.groups, (QList<std::int64_t>{3, 4}));
    EXPECT_EQ(api->startArgs.users, (QList<std::int64_t>{2}));
    EXPECT_EQ(api->startArgs.tags, (QList<std::int64_t>{4}));
}

TEST_F(MeetingNoteScreenTest, GroupsRefusedToTheMemberSayWhereTheyAreManaged) {
    open();
    EXPECT_FALSE(shown("meetingNoteGroupsWebOnly")) << "groups the member may read need no notice";
    close();
    groupsRefused = true;
    open();
    EXPECT_TRUE(shown("meetingNoteGroupsWebOnly"));
    EXPECT_EQ(find("meetingNoteGroupsWebOnly")->text(), currentLocalizations().cfgPermissionsWebOnly());
    EXPECT_EQ(find<QPushButton>("meetingNoteGroup_3"), nullptr);
    EXPECT_TRUE(find<QPushButton>("meetingNoteStart")->isEnabled()) << "recording stays possible without groups";
    save(QStringLiteral("groups_refused"));
}

// The consent box is a visible box in both themes: outlined while unchecked, filled once checked.
TEST_F(MeetingNoteScreenTest, TheConsentBoxDrawsABoxInBothThemes) {
    open();
    auto* box = find<QCheckBox>("meetingNoteConsent");
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    for (const auto mode : {kit::theme::ThemeMode::Light, kit::theme::ThemeMode::Dark}) {
        kit::theme::ThemeManager::instance().setMode(mode);
        QApplication::processEvents();
        const auto& colors = kit::theme::ThemeManager::instance().current().colors;
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QPoint centre = indicator.center();
        const int side = qMin(18, qMin(indicator.width(), indicator.height()));
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "dark " << (mode == kit::theme::ThemeMode::Dark) << " checked " << checked);
            box->setChecked(checked);
            const QImage image = box->grab().toImage();
            // Across the box's left side: some pixel takes the rim's colour.
            const QColor rimColour = QColor::fromRgba(checked ? colors.primary : colors.outline);
            bool rim = false;
            for (int x = centre.x() - side / 2 - 1; x <= centre.x() - side / 2 + 3; ++x)
                rim = rim || near(image.pixelColor(x, centre.y()), rimColour);
            EXPECT_TRUE(rim) << "no box drawn";
            const QColor inside = image.pixelColor(centre.x() - 4, centre.y() - 4);
            if (checked) {
                EXPECT_TRUE(near(inside, QColor::fromRgba(colors.primary))) << inside.name().toStdString();
            } else {
                EXPECT_FALSE(near(inside, rimColour)) << "an unchecked box stays open";
            }
        }
        box->setChecked(false);
    }
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
}

TEST_F(MeetingNoteScreenTest, StartFailuresReturnToIdle) {
    open();
    recorder.permission = false;
    startRecording();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Idle);
    EXPECT_TRUE(shown("meetingNoteNoMicrophone"));
    EXPECT_EQ(find("meetingNoteNoMicrophone")->text(), currentLocalizations().meetingNoteNoMicrophone())
        << "the desktop asks no permission: an unusable input is a missing one";
    EXPECT_EQ(api->startCalls, 0);
    save(QStringLiteral("no_permission"));

    recorder.permission = true;
    api->startFailure = 500;
    find<QPushButton>("meetingNoteStart")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Idle);
    EXPECT_TRUE(shown("meetingNoteStartFailed"));
    EXPECT_FALSE(shown("meetingNoteNoMicrophone"));
    EXPECT_EQ(recordings.current(), nullptr);
}

TEST_F(MeetingNoteScreenTest, RecordsThenPollsUntilReady) {
    open();
    startRecording();
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    api->uploadFailure = 0;
    recorder.feed(tone(kScreenChunk));
    recorder.feed(QByteArray(480000, '\0'));
    clock.advance(65000);
    EXPECT_EQ(find("meetingNoteElapsed")->text(), QStringLiteral("01:05"));
    EXPECT_TRUE(shown("meetingNoteQueued"));
    EXPECT_TRUE(shown("meetingNoteSilent"));
    EXPECT_FALSE(shown("meetingNoteStart"));
    save(QStringLiteral("recording"));

    api->uploadFailure.reset();
    api->statusAnswers = {status("processing", progress(0, 6, 3, 61)), status("processing", progress(2, 6, 0, 40)),
                          status("done")};
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(api->uploadedBytes().size(), kScreenChunk + 480000);
    EXPECT_EQ(find("meetingNoteProcessing")->text(),
              QStringLiteral("Transcribing and summarizing. You will be notified when it is ready · Queue position 3 · "
                             "about 2 min"));
    save(QStringLiteral("processing"));
    clock.advance(10000);
    EXPECT_TRUE(find("meetingNoteProcessing")->text().endsWith(QStringLiteral("Segment 3/6")));
    clock.advance(10000);
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Done);
    EXPECT_TRUE(shown("meetingNoteReady"));
    const int polls = api->statusCalls.size();
    clock.advance(60000);
    EXPECT_EQ(api->statusCalls.size(), polls);
    EXPECT_EQ(recordings.current(), nullptr);
    save(QStringLiteral("done"));
}

// Capture that ended on its own while the member has not ended the recording is shown as paused, with why,
// and the clock stands still; ending the recording still sends what was captured.
TEST_F(MeetingNoteScreenTest, ABacklogFullAtAStreamEndShowsThePauseAndStopsTheClock) {
    open();
    startRecording();
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    api->uploadFailure = 0;
    for (int i = 0; i < 30; ++i)
        recorder.feed(tone(kScreenChunk, i));
    recorder.feed(tone(1000, 50));
    clock.advance(10000);
    EXPECT_EQ(find("meetingNoteRecordingLabel")->text(), QStringLiteral("Recording"));
    EXPECT_FALSE(shown("meetingNoteQueueFull"));

    recorder.end();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    EXPECT_EQ(find("meetingNoteRecordingLabel")->text(), QStringLiteral("Recording paused"));
    EXPECT_TRUE(shown("meetingNoteQueueFull"));
    EXPECT_EQ(find("meetingNoteQueueFull")->text(),
              QStringLiteral("Recording paused because unsent audio passed 5 minutes. End the recording to send what "
                             "was captured."));
    const QString stoppedAt = find("meetingNoteElapsed")->text();
    clock.advance(30000);
    EXPECT_EQ(find("meetingNoteElapsed")->text(), stoppedAt) << "the clock stands still while paused";
    EXPECT_TRUE(shown("meetingNoteEnd"));
    save(QStringLiteral("paused_queue_full"));

    api->uploadFailure.reset();
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_EQ(api->uploadedBytes().size(), 30 * kScreenChunk);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
}

// After End, while audio is still unsent the screen says it is uploading (with how much is left), not that the note
// is being made; once the last chunk is sent it says so.
TEST_F(MeetingNoteScreenTest, AfterEndTheScreenSaysAudioIsUploadingUntilTheLastChunkIsSent) {
    open();
    startRecording();
    api->uploadFailure = 503;
    recorder.feed(tone(kScreenChunk, 1));
    recorder.feed(tone(16000, 2));
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_EQ(find("meetingNoteProcessing")->text(),
              QStringLiteral("Uploading the recorded audio (00:10 left). Transcribing starts once all of it is sent"));
    clock.advance(20000);
    EXPECT_TRUE(find("meetingNoteProcessing")->text().startsWith(QStringLiteral("Uploading the recorded audio")));
    save(QStringLiteral("uploading_after_end"));

    api->uploadFailure.reset();
    api->statusAnswers = {status("processing")};
    clock.advance(2000);
    EXPECT_EQ(api->uploadedBytes(), tone(kScreenChunk, 1) + tone(16000, 2));
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(find("meetingNoteProcessing")->text(),
              QStringLiteral("Transcribing and summarizing. You will be notified when it is ready"));
}

// The backlog limit stops the recording: from then on the screen shows one state, the stopped recording draining,
// never "Recording", a running clock and "End recording" beside the line saying it stopped.
TEST_F(MeetingNoteScreenTest, TheBacklogLimitLeavesTheRecordingStateAtOnce) {
    open();
    startRecording();
    api->uploadFailure = 0;
    for (int i = 0; i < 30; ++i)
        recorder.feed(tone(kScreenChunk, i));
    clock.advance(3000);
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    recorder.feed(tone(kScreenChunk, 99));
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_TRUE(shown("meetingNoteQueueFull"));
    EXPECT_EQ(find("meetingNoteQueueFull")->text(), currentLocalizations().meetingNoteQueueFull());
    for (const char* name : {"meetingNoteRecordingLabel", "meetingNoteElapsed", "meetingNoteEnd", "meetingNoteQueued"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(find("meetingNoteProcessing")->text().startsWith(QStringLiteral("Uploading the recorded audio")));
    clock.advance(27000);
    EXPECT_FALSE(shown("meetingNoteEnd"));
    save(QStringLiteral("backlog_full"));

    api->uploadFailure.reset();
    api->statusAnswers = {status("processing"), status("done")};
    clock.advance(2000);
    EXPECT_EQ(api->uploadedBytes().size(), 30 * kScreenChunk);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_FALSE(api->statusCalls.isEmpty());

    // Ready: nothing is left to start again, so the stop is told as what it means for the note.
    clock.advance(MeetingNoteRecordScreen::kPollMs);
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Done);
    EXPECT_TRUE(shown("meetingNoteReady"));
    EXPECT_FALSE(shown("meetingNoteStart"));
    EXPECT_TRUE(shown("meetingNoteQueueFull"));
    EXPECT_EQ(find("meetingNoteQueueFull")->text(), currentLocalizations().meetingNoteQueueFullReady());
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->isVisibleTo(screen)) {
            EXPECT_NE(label->text(), currentLocalizations().meetingNoteQueueFull()) << "asks to start again";
        }
    }
    save(QStringLiteral("backlog_full_ready"));
}

TEST_F(MeetingNoteScreenTest, ServiceStopMovesToProcessingAndAFailedNoteShowsWhy) {
    open();
    startRecording();
    api->stopAnswer = true;
    api->statusAnswers = {status("failed", std::nullopt, QStringLiteral("no_speech"))};
    recorder.feed(tone(kScreenChunk));
    QApplication::processEvents();
    EXPECT_EQ(api->finishCalls.size(), 1);
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Failed);
    EXPECT_EQ(find("meetingNoteFailure")->text(),
              QStringLiteral("No speech was detected — check the recording device, then record again"));
    save(QStringLiteral("failed"));
}

TEST_F(MeetingNoteScreenTest, PollingGivesUpAfterThirtyMinutes) {
    open();
    startRecording();
    api->statusAnswers = {status("processing")};
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    clock.advance(30 * 60 * 1000);
    EXPECT_FALSE(shown("meetingNoteSlow"));
    clock.advance(10000);
    EXPECT_TRUE(shown("meetingNoteSlow"));
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    const int polls = api->statusCalls.size();
    clock.advance(60000);
    EXPECT_EQ(api->statusCalls.size(), polls);
    save(QStringLiteral("slow"));
}

TEST_F(MeetingNoteScreenTest, AFailedFinishNamesTheDialogsButton) {
    open();
    startRecording();
    api->finishFailure = 500;
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Failed);
    EXPECT_TRUE(shown("meetingNoteFinishFailed"));
    EXPECT_TRUE(find("meetingNoteFinishFailed")->text().contains(QStringLiteral("“Finish with what was received”")));
    save(QStringLiteral("finish_failed"));
}

TEST_F(MeetingNoteScreenTest, UnsentAudioIsKeptAndUploadedByTheUnfinishedFlow) {
    open();
    startRecording();
    api->uploadFailure = 0;
    recorder.feed(tone(kScreenChunk, 1));
    recorder.feed(tone(1000, 2));
    find<QPushButton>("meetingNoteEnd")->click();
    clock.advance(602000);
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Failed);
    EXPECT_TRUE(shown("meetingNoteUnsent"));
    EXPECT_FALSE(shown("meetingNoteFinishFailed"));
    EXPECT_FALSE(shown("meetingNoteFailure"));
    EXPECT_TRUE(api->finishCalls.isEmpty());
    save(QStringLiteral("unsent"));
    close();

    // Next time: the note is still open on the service, and the kept audio goes up before it is finished.
    api->uploadFailure.reset();
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    api->statusAnswers = {status("processing")};
    open();
    QPushButton* finish = dialogButton("dialogConfirmButton");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), QStringLiteral("Finish with what was received"));
    save(QStringLiteral("unfinished_dialog"));
    finish->click();
    QApplication::processEvents();
    EXPECT_EQ(api->uploadedBytes(), tone(kScreenChunk, 1) + tone(1000, 2));
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_FALSE(recordings.spool().has(42));
    EXPECT_FALSE(QDir(spoolDir.filePath(QStringLiteral("42"))).exists()) << "no empty folder left behind";
}

TEST_F(MeetingNoteScreenTest, UnfinishedDialogDiscardsAndIgnoresOtherMembers) {
    api->notes = {MeetingNoteListItem{77, QStringLiteral("recording"), 9}};
    open();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    close();

    // The member's own recording, started on another device: named, and neither finished nor discarded from here;
    // the service takes no second recording of the member meanwhile, so Start is off and says why.
    api->notes = {MeetingNoteListItem{77, QStringLiteral("recording"), 9},
                  MeetingNoteListItem{78, QStringLiteral("recording"), 2}};
    open();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    EXPECT_TRUE(shown("meetingNoteElsewhere"));
    EXPECT_TRUE(api->deleted.isEmpty());
    auto* start = find<QPushButton>("meetingNoteStart");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->accessibleDescription(), currentLocalizations().meetingNoteElsewhere());
    startRecording();
    EXPECT_EQ(api->startCalls, 0);
    EXPECT_FALSE(shown("meetingNoteStartFailed"));
    EXPECT_TRUE(shown("meetingNoteElsewhere"));
    close();
    recordings.shutdown();

    // One this computer started is offered.
    recordings.marks().rememberStarted(78, 2);
    ASSERT_TRUE(recordings.marks().startedHere(78, 2));
    open();
    EXPECT_FALSE(shown("meetingNoteElsewhere"));
    QPushButton* discard = dialogButton("dialogCancelButton");
    ASSERT_NE(discard, nullptr);
    discard->click();
    QApplication::processEvents();
    EXPECT_EQ(api->deleted, (QList<std::int64_t>{78}));
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Idle);
}

TEST_F(MeetingNoteScreenTest, LeavingWhileRecordingAsksAndTheRecordingOutlivesTheScreen) {
    open();
    startRecording();
    recorder.feed(tone(1000));
    screen->requestLeave();
    QApplication::processEvents();
    QPushButton* stay = dialogButton("dialogCancelButton");
    ASSERT_NE(stay, nullptr);
    stay->click();
    QApplication::processEvents();
    EXPECT_EQ(leaves, 0);
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);

    // The screen goes away without asking (another tab): the recording goes on and a new screen follows it.
    close();
    recorder.feed(tone(kScreenChunk));
    EXPECT_TRUE(recordings.current()->isRecording());
    api->statusAnswers = {status("processing")};
    open();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);

    // Leaving with confirmation ends the recording; it drains and finishes without the screen.
    api->uploadDelayMs = 2000;
    screen->requestLeave();
    QApplication::processEvents();
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(leaves, 1);
    close();
    clock.advance(10000);
    EXPECT_EQ(api->uploadedBytes().size(), kScreenChunk + 1000);
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    ASSERT_NE(recordings.current(), nullptr);
    EXPECT_TRUE(recordings.current()->isFinished());

    // Reopened, the screen shows how that recording ends.
    api->notes = {};
    open();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_FALSE(api->statusCalls.isEmpty());
}

TEST_F(MeetingNoteScreenTest, SignOutOrWindowCloseKeepsWhatWasNotUploaded) {
    open();
    startRecording();
    api->uploadFailure = 503;
    recorder.feed(tone(kScreenChunk + 500));
    close();
    // Signing out ends the member's recording the way closing the window does (VelmoraApp calls shutdown()).
    kit::ProviderContainer container;
    container.resetScope(kit::ProviderScope::Session);
    EXPECT_EQ(recordings.current(), nullptr);
    EXPECT_FALSE(recorder.isRecording());
    MeetingNoteSpool spool(spoolDir.path());
    const auto kept = spool.load(42);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].bytes.size(), kScreenChunk);
    EXPECT_EQ(kept[1].bytes.size(), 500);
}

// A refused chunk ends the recording and the note is made from what arrived: once it is ready the screen does not
// also say that the data was not accepted.
TEST_F(MeetingNoteScreenTest, ARefusedChunkIsNotShownBesideTheReadyNote) {
    open();
    startRecording();
    api->uploadFailure = 413;
    api->statusAnswers = {status("processing"), status("done")};
    recorder.feed(tone(kScreenChunk));
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_TRUE(shown("meetingNoteRejected"));
    clock.advance(10000);
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Done);
    EXPECT_TRUE(shown("meetingNoteReady"));
    EXPECT_FALSE(shown("meetingNoteRejected"));
}

// Audio kept on disk while recording survives a crash: after the restart the unfinished-recording dialog sends it
// before finishing. An expired sign-in while sending it is no refusal: the audio stays for the next attempt.
TEST_F(MeetingNoteScreenTest, AudioKeptBeforeACrashIsOfferedAfterTheRestart) {
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    recordings.placeIn(deps);
    auto crashed = MeetingNoteSession::create(deps, {});
    EXPECT_EQ(await(crashed->start({}, {}, {})), 42);
    api->uploadFailure = 0;
    QByteArray audio;
    for (int i = 0; i < 255; ++i) { // 25.5 s in 100 ms pieces while the service is away
        const QByteArray piece = tone(3200, i);
        audio += piece;
        recorder.feed(piece);
        clock.advance(100);
    }
    crashed.reset(); // killed: neither stopped nor disposed

    api->uploadFailure.reset();
    // An expired token, then none at all (the member signed out meanwhile): neither refuses the audio.
    for (const auto& [status, code] : {std::pair<int, const char*>{401, nullptr}, {400, "TOKEN_NOT_FOUND"}}) {
        SCOPED_TRACE(status);
        api->scriptedFailures = {status};
        api->failureCode = code;
        api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
        open();
        ASSERT_NE(dialogButton("dialogConfirmButton"), nullptr);
        dialogButton("dialogConfirmButton")->click();
        QApplication::processEvents();
        EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Failed);
        EXPECT_TRUE(shown("meetingNoteUnsent"));
        EXPECT_TRUE(api->finishCalls.isEmpty());
        close();
    }
    api->failureCode = nullptr;

    api->statusAnswers = {status("processing")};
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    open();
    ASSERT_NE(dialogButton("dialogConfirmButton"), nullptr);
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    // Everything up to the last tick, at 25 s.
    EXPECT_EQ(api->uploadedBytes(), audio.left(25 * 32000));
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_FALSE(recordings.spool().has(42));
}

// A disk of `capacity` bytes under `folder` (0: a folder the app may not write to), as the spool's write check.
MeetingNoteSpool::WriteCheck smallDisk(QString folder, qsizetype capacity) {
    return [folder, capacity](const QString&, qsizetype bytes) {
        if (capacity == 0)
            return MeetingNoteKeep::NoAccess;
        qsizetype used = 0;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            used += QFileInfo(it.next()).size();
        return used + bytes > capacity ? MeetingNoteKeep::NoSpace : MeetingNoteKeep::Kept;
    };
}

// A full disk while the service is away: the member is told at once that the audio cannot be kept and why, End
// asks first, and after Log Out what the disk refused is held in this process for the member, so the note the member
// finishes later is made of every byte recorded, with nothing said missing.
TEST_F(MeetingNoteScreenTest, AudioTheDiskRefusesIsNamedAskedAboutAndHeldForItsMember) {
    recordings.spool().setWriteCheck(smallDisk(spoolDir.path(), 1024 * 1024));
    open();
    startRecording();
    api->uploadFailure = 0;
    bool toldAtOnce = false;
    QByteArray audio;
    for (int i = 0; i < 555; ++i) { // 55.5 s
        audio += tone(3200, i);
        recorder.feed(tone(3200, i));
        clock.advance(100);
        if (!toldAtOnce && shown("meetingNoteNotKept")) {
            toldAtOnce = true;
            EXPECT_LE(i, 300) << "shown with the first chunk the disk refused";
        }
    }
    EXPECT_TRUE(toldAtOnce);
    EXPECT_EQ(find("meetingNoteNotKept")->text(),
              QStringLiteral("This computer has no space left to keep the audio until it uploads. It is held while "
                             "this app stays open, also after you log out; if you close the app before it is "
                             "uploaded, it is lost."));
    EXPECT_FALSE(shown("meetingNoteQueued")) << "\"It will upload when connected\" would call the audio safe";
    save(QStringLiteral("not_kept"));

    // End asks first, on the answer that keeps recording; so does Back.
    for (const char* button : {"meetingNoteEnd", "meetingNoteBack"}) {
        SCOPED_TRACE(button);
        find<QPushButton>(button)->click();
        QApplication::processEvents();
        ASSERT_NE(dialogButton("dialogCancelButton"), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), dialogButton("dialogCancelButton"));
        if (QLatin1String(button) == QLatin1String("meetingNoteEnd")) {
            EXPECT_EQ(kit::ui::ModalOverlay::topmost()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                      QStringLiteral("Audio not saved on this computer"));
            save(QStringLiteral("not_kept_end"));
        }
        pressReturn();
        QApplication::processEvents();
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
        EXPECT_EQ(leaves, 0);
    }
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
    EXPECT_TRUE(recordings.current()->isRecording());
    find<QPushButton>("meetingNoteEnd")->click();
    QApplication::processEvents();
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
    EXPECT_TRUE(shown("meetingNoteNotKept")) << "still true while it drains";

    // Log Out while it drains: what the disk kept waits there, the rest in this process for the member.
    close();
    recordings.shutdown();
    EXPECT_TRUE(recordings.spool().has(42));
    EXPECT_TRUE(recordings.held().holdsFor(2));
    EXPECT_TRUE(recordings.holdsUnkeptAudio()) << "closing the window asks";

    api->uploadFailure.reset();
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    api->statusAnswers = {status("processing"), status("done")};
    open();
    ASSERT_NE(dialogButton("dialogConfirmButton"), nullptr);
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    clock.advance(10000);
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Done);
    EXPECT_TRUE(shown("meetingNoteReady"));
    EXPECT_EQ(api->uploadedBytes(), audio) << "every byte, once, in order";
    EXPECT_FALSE(shown("meetingNoteAudioMissing"));
    EXPECT_FALSE(recordings.holdsUnkeptAudio());
    EXPECT_FALSE(recordings.marks().lost(42)) << "forgotten with the note";
}

// Closing the window while audio exists only in memory asks first; without such audio it closes at once.
TEST_F(MeetingNoteScreenTest, ClosingTheWindowAsksWhileAudioExistsOnlyInMemory) {
    recordings.spool().setWriteCheck(smallDisk(spoolDir.path(), 0));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    open();
    guardWindowCloseForMeetingNotes(screen, &recordings);
    startRecording();
    api->uploadFailure = 503;
    recorder.feed(tone(kScreenChunk));
    ASSERT_TRUE(recordings.holdsUnkeptAudio());
    EXPECT_EQ(find("meetingNoteNotKept")->text(), currentLocalizations().meetingNoteNotKeptNoAccess());

    EXPECT_FALSE(window->close());
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(dialogButton("dialogConfirmButton"), nullptr);
    EXPECT_EQ(dialogButton("dialogConfirmButton")->text(), QStringLiteral("Close anyway"));
    save(QStringLiteral("close_asks"));
    // It opens on "Wait for the upload": Return keeps the audio.
    EXPECT_EQ(QApplication::focusWidget(), dialogButton("dialogCancelButton"));
    pressReturn();
    QApplication::processEvents();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    EXPECT_TRUE(window->isVisible());

    EXPECT_FALSE(window->close());
    QApplication::processEvents();
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    // Uploaded, the audio needs nothing from this computer: no question.
    window->show();
    api->uploadFailure.reset();
    clock.advance(5000);
    EXPECT_FALSE(recordings.holdsUnkeptAudio());
    EXPECT_TRUE(window->close());
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
}

constexpr std::int64_t kOwner = 2;
constexpr std::int64_t kOther = 9;
constexpr int kChunks = 4;

// The owner chose "Finish with what was received" for a recording whose audio is kept on this computer, left while
// it was still uploading over a slow link, and logged out; another member signed in on the same computer. Through
// the real API client against a service that answers each member by their own token.
class MeetingNoteSignOutTest : public MeetingNoteScreenTest {
protected:
    void SetUp() override {
        MeetingNoteScreenTest::SetUp();
        ASSERT_TRUE(server.listen());
        clients.emplace(server);
        screenApi = std::make_shared<MeetingNoteApi>(apiClient());
        appGlobals().sessionExpiredCallback = [](std::optional<QString>) -> QCoro::Task<void> { co_return; };
        // As the root application wires it: sign-out ends the member's recording work before the token goes.
        appGlobals().signingOutCallback = [this] { recordings.shutdown(); };
        server.route("POST", "/api/auth/refresh", Answer::json(401, R"({"error":"REFRESH_TOKEN_NOT_FOUND"})"));
        serve();
        userId = 0;
    }
    void TearDown() override {
        MeetingNoteScreenTest::TearDown();
        appGlobals().signingOutCallback = nullptr;
        clients.reset();
    }

    static std::optional<std::int64_t> memberOf(const RecordedRequest& r) {
        const auto auth = r.header("Authorization");
        if (auth == QByteArray("Bearer owner-token"))
            return kOwner;
        if (auth == QByteArray("Bearer other-token"))
            return kOther;
        return std::nullopt;
    }

    // The service: note 42 is the owner's unfinished recording; another member is no recorder of it, and a request
    // without a token is no one's. Each chunk is answered after a slow link's delay.
    void serve() {
        server.route("GET", "/api/meeting-notes", [this](const RecordedRequest& r) {
            if (memberOf(r) != kOwner || finished)
                return Answer::json(200, R"({"data":{"items":[]}})");
            return Answer::json(200, R"({"data":{"items":[{"id":42,"status":"recording","createdByUserId":2}]}})");
        });
        for (int seq = 0; seq < kChunks; ++seq) {
            const QByteArray path = "/api/meeting-notes/42/chunks/" + QByteArray::number(seq);
            server.route("PUT", path, [this, seq](const RecordedRequest& r) {
                Answer answer = refusal(r);
                if (memberOf(r) == kOwner) {
                    received[seq] = r.body;
                    answer = Answer::json(200, R"({"data":{"received":true,"stopped":false}})");
                }
                answer.delay = std::chrono::milliseconds(kDelayMs);
                return answer;
            });
        }
        server.route("POST", "/api/meeting-notes/42/finish", [this](const RecordedRequest& r) {
            if (memberOf(r) != kOwner)
                return refusal(r);
            finished = true;
            return Answer::json(200, R"({"data":{"status":"processing"}})");
        });
        server.route("GET", "/api/meeting-notes/42/status", Answer::json(200, R"({"data":{"status":"processing"}})"));
    }
    static Answer refusal(const RecordedRequest& r) {
        return r.header("Authorization") ? Answer::json(403, R"({"success":false,"error":"NOT_RECORDER"})")
                                         : Answer::json(400, R"({"success":false,"error":"TOKEN_NOT_FOUND"})");
    }

    void signIn(std::int64_t member, const char* token) {
        TokenStorage::instance().setAccessToken(QString::fromLatin1(token));
        userId = member;
        container.resetScope(kit::ProviderScope::Session);
    }
    void logOut() {
        appGlobals().signingOutCallback();
        TokenStorage::instance().setAccessToken(std::nullopt);
        userId = 0;
    }

    // The unfinished-recording dialog, answered with "Finish with what was received".
    ::testing::AssertionResult finishWhatWasReceived() {
        if (!QTest::qWaitFor([] { return dialogButton("dialogConfirmButton") != nullptr; }, 5000))
            return ::testing::AssertionFailure() << "no unfinished-recording dialog";
        QPushButton* finish = dialogButton("dialogConfirmButton");
        if (finish->text() != QStringLiteral("Finish with what was received"))
            return ::testing::AssertionFailure() << "no finish button";
        finish->click();
        return ::testing::AssertionSuccess();
    }
    int requestsOf(std::optional<std::int64_t> member, const QByteArray& prefix) const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.path.startsWith(prefix) && memberOf(r) == member ? 1 : 0;
        return n;
    }
    bool asked(const QByteArray& path) const {
        for (const RecordedRequest& r : server.requests()) {
            if (r.path == path)
                return true;
        }
        return false;
    }

    static constexpr int kDelayMs = 150;
    TestHttpServer server;
    std::optional<RealApiClients> clients;
    kit::ProviderContainer container;
    QMap<int, QByteArray> received; // what the service kept of the owner's audio, by chunk
    bool finished = false;
};

// Log Out and the next sign-in end the flow; and a next member's sign-in that no sign-out came before is still
// never taken for the owner's.
TEST_F(MeetingNoteSignOutTest, TheNextMembersSignInNeitherSendsNorDeletesTheOwnersKeptAudio) {
    for (const bool byLogOut : {true, false}) {
        SCOPED_TRACE(byLogOut ? "log out, then another member signs in" : "another member's sign-in, unannounced");
        server.clear();
        received.clear();
        finished = false;
        std::vector<MeetingNoteChunk> kept;
        QByteArray audio;
        for (int seq = 0; seq < kChunks; ++seq) {
            kept.push_back(MeetingNoteChunk{0, seq, tone(32000, seq + (byLogOut ? 0 : 10))});
            audio += kept.back().bytes;
        }
        ASSERT_EQ(recordings.spool().save(42, kept), MeetingNoteKeep::Kept);

        signIn(kOwner, "owner-token");
        open();
        ASSERT_TRUE(finishWhatWasReceived());
        // The first chunk is in; the second is on its way over the slow link when the owner leaves and logs out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked("/api/meeting-notes/42/chunks/1"); }, 5000));
        close();
        if (byLogOut) {
            logOut();
            signIn(kOther, "other-token");
        } else {
            // No sign-out and no new session seen here: only the member and the token have changed.
            TokenStorage::instance().setAccessToken(QStringLiteral("other-token"));
            userId = kOther;
        }
        // The answer to the chunk sent under the owner's sign-in still arrives and counts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordings.spool().load(42).size() <= 2; }, 5000));
        // Room for what a flow that went on would send next and hear back.
        QTest::qWait(3 * kDelayMs);

        EXPECT_EQ(requestsOf(kOther, "/api/meeting-notes"), 0) << "sent with the other member's token";
        EXPECT_EQ(requestsOf(std::nullopt, "/api/meeting-notes"), 0) << "sent with no token";
        EXPECT_FALSE(asked("/api/meeting-notes/42/finish"));
        QByteArray left;
        for (const MeetingNoteChunk& chunk : recordings.spool().load(42))
            left += chunk.bytes;
        EXPECT_EQ(left, audio.mid(2 * 32000)) << "the owner's unsent audio stays on disk";

        // The owner, back later, is offered the recording and sends the rest before finishing.
        if (byLogOut)
            logOut();
        signIn(kOwner, "owner-token");
        open();
        ASSERT_TRUE(finishWhatWasReceived());
        // Finished, the note is followed until it is ready.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked("/api/meeting-notes/42/status"); }, 5000));
        EXPECT_TRUE(finished);
        QByteArray all;
        for (const QByteArray& chunk : received)
            all += chunk;
        EXPECT_EQ(all, audio);
        EXPECT_EQ(requestsOf(kOther, "/api/meeting-notes"), 0);
        EXPECT_FALSE(recordings.spool().has(42));
        EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Processing);
        close();
        logOut();
    }
}

// A crash while a chunk the disk refused waits in memory leaves a hole in what was kept: the tick's copy of that
// chunk's first seconds goes up as what it is, and the audio after the hole in a segment of its own.
TEST_F(MeetingNoteScreenTest, AHoleInTheKeptAudioIsSentAsANewSegment) {
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    recordings.placeIn(deps);
    deps.memberId = 2;
    recordings.spool().setWriteCheck(smallDisk(spoolDir.path(), 1024 * 1024));
    auto crashed = MeetingNoteSession::create(deps, {});
    EXPECT_EQ(await(crashed->start({}, {}, {})), 42);
    api->uploadFailure = 0;
    QByteArray audio;
    for (int i = 0; i < 400; ++i) { // 40 s in 100 ms pieces while the service is away
        const QByteArray piece = tone(3200, i);
        audio += piece;
        recorder.feed(piece);
        clock.advance(100);
    }
    crashed.reset(); // killed: neither stopped nor disposed
    recordings.spool().setWriteCheck({});

    api->uploadFailure.reset();
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    api->statusAnswers = {status("processing"), status("done")};
    open();
    ASSERT_NE(dialogButton("dialogConfirmButton"), nullptr);
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    ASSERT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    // Two whole chunks and half of the third made the first stretch; what the disk kept of the fourth is the next.
    QMap<std::int64_t, QByteArray> segments;
    for (const UploadCall& call : api->uploads)
        segments[call.segment] += call.bytes;
    ASSERT_EQ(segments.keys(), (QList<std::int64_t>{0, 1}));
    EXPECT_EQ(segments[0], audio.left(2 * kScreenChunk + kScreenChunk / 2));
    EXPECT_EQ(segments[1], audio.mid(3 * kScreenChunk, kScreenChunk / 2));
    EXPECT_EQ(api->uploads.back().seq, 0);
    clock.advance(10000);
    EXPECT_TRUE(shown("meetingNoteAudioMissing")) << "the crash took audio that was held only in memory";
}

// The copy of the app that another test starts: it records into the folder it is given while the folder refuses
// every write and the service is away, says so, and waits to be killed. With VL_MEETING_NOTE_SIGNED_OUT its member
// has signed out first: the recording has ended and its audio is held in memory.
TEST(MeetingNoteOtherCopy, DISABLED_RecordsUntilKilled) {
    const QString folder = qEnvironmentVariable("VL_MEETING_NOTE_FOLDER");
    const QString prefsPath = qEnvironmentVariable("VL_MEETING_NOTE_PREFS");
    ASSERT_FALSE(folder.isEmpty());
    kit::VirtualClock clock;
    FakeRecorder recorder{clock};
    auto api = std::make_shared<FakeMeetingNoteApi>(clock);
    MeetingNoteRecordings recordings;
    recordings.setSpoolFolder(folder, kit::prefs::PrefsStore::open(prefsPath));
    recordings.spool().setWriteCheck([](const QString&, qsizetype) { return MeetingNoteKeep::NoAccess; });
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    recordings.placeIn(deps);
    deps.memberId = 2;
    auto session = MeetingNoteSession::create(deps, {});
    ASSERT_EQ(await(session->start({}, {}, {})), 42);
    api->uploadFailure = 503;
    recorder.feed(tone(kScreenChunk + 16000));
    ASSERT_TRUE(session->holdsUnkeptAudio());
    if (qEnvironmentVariableIsSet("VL_MEETING_NOTE_SIGNED_OUT")) {
        recordings.adopt(session, 0);
        recordings.shutdown();
        ASSERT_TRUE(recordings.held().holdsFor(2));
    }
    std::printf("recording\n");
    std::fflush(stdout);
    QTest::qWait(120000);
}

// Records as member 2 into `recordings` while the folder refuses writes and the service is away, then the member
// signs out: what was recorded is held in memory for the member. The audio recorded.
QByteArray holdAudioOfASignedOutMember(MeetingNoteRecordings& recordings, kit::VirtualClock& clock,
                                       FakeRecorder& recorder, const std::shared_ptr<FakeMeetingNoteApi>& api) {
    recordings.setClock(&clock);
    recordings.setApi(api);
    MeetingNoteSession::Deps deps;
    deps.api = api;
    deps.recorder = &recorder;
    deps.clock = &clock;
    recordings.placeIn(deps);
    deps.memberId = 2;
    auto session = MeetingNoteSession::create(deps, {});
    EXPECT_EQ(await(session->start({}, {}, {})), 42);
    recordings.adopt(session, 0);
    api->uploadFailure = 503;
    const QByteArray audio = tone(2 * kScreenChunk + 16000, 5);
    recorder.feed(audio);
    recordings.shutdown();
    EXPECT_TRUE(recordings.held().holdsFor(2));
    return audio;
}

// The copy of the app that a test ends as the system does: its window guards the close, its member's audio is held
// in memory, and its folder takes writes again once the file VL_MEETING_NOTE_REFUSE names is gone. It runs its
// loop until the app ends, and says how the loop ended. With VL_MEETING_NOTE_HANG_AT_END its orderly end hangs once
// the loop has ended; VL_MEETING_NOTE_END_BOUND bounds the end in seconds.
TEST(MeetingNoteEndingCopy, DISABLED_HoldsAudioUntilTheAppEnds) {
    const QString refuse = qEnvironmentVariable("VL_MEETING_NOTE_REFUSE");
    kit::VirtualClock clock;
    FakeRecorder recorder{clock};
    auto api = std::make_shared<FakeMeetingNoteApi>(clock);
    MeetingNoteRecordings recordings;
    recordings.setSpoolFolder(qEnvironmentVariable("VL_MEETING_NOTE_FOLDER"));
    recordings.spool().setWriteCheck([refuse](const QString&, qsizetype) {
        return QFileInfo::exists(refuse) ? MeetingNoteKeep::NoAccess : MeetingNoteKeep::Kept;
    });
    holdAudioOfASignedOutMember(recordings, clock, recorder, api);
    QWidget window;
    auto* root = new QWidget(&window);
    (new QVBoxLayout(&window))->addWidget(root);
    guardWindowCloseForMeetingNotes(root, &recordings);
    if (qEnvironmentVariableIsSet("VL_MEETING_NOTE_HANG_AT_END")) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            std::printf("ending\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
    }
    window.show();
    if (qEnvironmentVariableIsSet("VL_MEETING_NOTE_END_BOUND"))
        endWithTheDesktopSession(std::chrono::seconds(qEnvironmentVariableIntValue("VL_MEETING_NOTE_END_BOUND")));
    else
        endWithTheDesktopSession();
    std::printf("holding\n");
    std::fflush(stdout);
    const int code = QApplication::exec();
    std::printf("loop ended: %d, asked: %d\n", code, kit::ui::ModalOverlay::topmost() != nullptr);
    std::fflush(stdout);
}

// How the ending copy below is started.
struct EndingCopyOptions {
    bool hangAtEnd = false;
    int boundSeconds = 0;       // 0: the app's own bound
    bool hangUpIgnored = false; // as under `nohup`
};

// Starts the ending copy above over a fresh folder that refuses writes, and waits until it holds audio in memory.
class EndingCopy {
public:
    explicit EndingCopy(EndingCopyOptions options = {}) {
        folder_ = shared_.filePath(QStringLiteral("meeting_note_audio"));
        refuse_ = shared_.filePath(QStringLiteral("refuse"));
        QFile marker(refuse_);
        EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VL_MEETING_NOTE_FOLDER"), folder_);
        env.insert(QStringLiteral("VL_MEETING_NOTE_REFUSE"), refuse_);
        if (options.hangAtEnd)
            env.insert(QStringLiteral("VL_MEETING_NOTE_HANG_AT_END"), QStringLiteral("1"));
        if (options.boundSeconds > 0)
            env.insert(QStringLiteral("VL_MEETING_NOTE_END_BOUND"), QString::number(options.boundSeconds));
        process.setProcessEnvironment(env);
        // As a launch from a terminal: Ctrl-C and the hang-up not ignored, whatever this test was started under.
        process.setChildProcessModifier([ignoreHangUp = options.hangUpIgnored] {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGHUP, ignoreHangUp ? SIG_IGN : SIG_DFL);
        });
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=MeetingNoteEndingCopy.DISABLED_HoldsAudioUntilTheAppEnds"),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~EndingCopy() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(60000);
        }
    }

    // Waits until it printed `line` (or ended).
    bool said(const QByteArray& line) {
        (void)QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(line) || process.state() == QProcess::NotRunning;
            },
            60000);
        output += process.readAllStandardOutput();
        return output.contains(line);
    }
    // Waits until it ended (it may have already), and takes what it printed.
    bool ended() {
        const bool done = process.state() == QProcess::NotRunning || process.waitForFinished(60000);
        output += process.readAllStandardOutput();
        return done;
    }
    void takeWrites() { ASSERT_TRUE(QFile::remove(refuse_)); }
    // An earlier signal may have ended it already. Never to pid 0: that is this test's own process group.
    void send(int signal) {
        const qint64 pid = process.processId();
        if (pid <= 0)
            return;
        const int sent = ::kill(static_cast<pid_t>(pid), signal);
        ASSERT_TRUE(sent == 0 || errno == ESRCH) << std::strerror(errno);
    }
    // Waits until `signal` is no longer pending: it was handled, so a next one of it is not merged into it.
    void delivered(int signal) {
        (void)QTest::qWaitFor(
            [&] { return !(signalsIn("ShdPnd:") & bit(signal)) || process.state() == QProcess::NotRunning; }, 60000);
    }
    // The signals whose line in /proc/<pid>/status (SigIgn:, SigCgt:, ShdPnd:) names them.
    quint64 signalsIn(const char* field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().toULongLong(nullptr, 16);
        }
        return 0;
    }
    static quint64 bit(int signal) { return quint64{1} << (signal - 1); }
    QByteArray kept() const {
        QByteArray bytes;
        for (const MeetingNoteChunk& chunk : MeetingNoteSpool(folder_).load(42))
            bytes += chunk.bytes;
        return bytes;
    }
    const QString& folder() const { return folder_; }

    QProcess process;
    QByteArray output;

private:
    QTemporaryDir shared_;
    QString folder_;
    QString refuse_;
};

// A logout, a shutdown or `kill` sends SIGTERM, a terminal going away SIGHUP, Ctrl-C in it SIGINT, while audio is
// held only in memory: the app ends in order as a window close does, without a question nobody could answer, and
// what the folder takes by then is on disk, every byte of it. Signals that come together are that one request: a
// session's scope stopped sends SIGTERM and SIGHUP at once, a closed terminal SIGHUP twice a few ms apart. A client
// started with the hang-up ignored (`nohup`) keeps ignoring it and still ends in order on SIGTERM.
TEST(MeetingNoteEndingCopy, EndSignalsEndTheAppInOrderKeepingTheHeldAudio) {
    struct Case {
        const char* what;
        std::vector<int> sent;
        std::chrono::milliseconds gap;
        bool hangUpIgnored;
    };
    const Case cases[] = {
        {"SIGTERM", {SIGTERM}, {}, false},
        {"SIGHUP", {SIGHUP}, {}, false},
        {"SIGINT", {SIGINT}, {}, false},
        {"SIGTERM and SIGHUP back to back", {SIGTERM, SIGHUP}, {}, false},
        {"SIGHUP twice, 4 ms apart", {SIGHUP, SIGHUP}, std::chrono::milliseconds(4), false},
        {"hang-up ignored from the start, then SIGTERM", {SIGHUP, SIGTERM}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndingCopy copy({.hangUpIgnored = c.hangUpIgnored});
        ASSERT_TRUE(copy.said("holding\n")) << copy.output.toStdString();
        EXPECT_TRUE(MeetingNoteRecorderLock(copy.folder()).busyElsewhere()) << "the held audio keeps the spool";
        EXPECT_TRUE(MeetingNoteSpool(copy.folder()).load(42).empty());
        EXPECT_EQ(bool(copy.signalsIn("SigIgn:") & EndingCopy::bit(SIGHUP)), c.hangUpIgnored);
        EXPECT_EQ(bool(copy.signalsIn("SigCgt:") & EndingCopy::bit(SIGHUP)), !c.hangUpIgnored);

        copy.takeWrites();
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(c.gap);
            copy.send(c.sent[i]);
        }
        ASSERT_TRUE(copy.ended());
        EXPECT_EQ(copy.process.exitStatus(), QProcess::NormalExit) << "not ended by a signal";
        EXPECT_EQ(copy.process.exitCode(), 0);
        EXPECT_TRUE(copy.output.contains("loop ended: 0, asked: 0\n")) << copy.output.toStdString();
        const QByteArray kept = copy.kept();
        const QByteArray recorded = tone(2 * kScreenChunk + 16000, 5);
        EXPECT_EQ(kept.size(), recorded.size());
        EXPECT_TRUE(kept == recorded) << "every byte held, in order";
    }
}

// An orderly end that hangs does not keep the app from ending: a person's second Ctrl-C ends it at once by SIGINT,
// and otherwise the bound ends it by the signal that asked for the end (a further SIGTERM or SIGHUP, or one Ctrl-C,
// is the same request). Each signal is handled before the next is sent, so the order is the one given.
TEST(MeetingNoteEndingCopy, AHungOrderlyEndEndsByASecondCtrlCOrByTheBound) {
    struct Case {
        const char* what;
        std::vector<int> sent;
        int boundSeconds;
        int endedBy;
    };
    const Case cases[] = {
        {"Ctrl-C twice", {SIGINT, SIGINT}, 600, SIGINT},
        {"SIGTERM, then Ctrl-C twice", {SIGTERM, SIGINT, SIGINT}, 600, SIGINT},
        {"SIGTERM, then Ctrl-C once: the bound", {SIGTERM, SIGINT}, 1, SIGTERM},
        {"SIGTERM, then SIGHUP: the bound", {SIGTERM, SIGHUP}, 1, SIGTERM},
        {"SIGHUP twice: the bound", {SIGHUP, SIGHUP}, 1, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndingCopy copy({.hangAtEnd = true, .boundSeconds = c.boundSeconds});
        ASSERT_TRUE(copy.said("holding\n")) << copy.output.toStdString();
        copy.send(c.sent.front());
        ASSERT_TRUE(copy.said("ending\n")) << copy.output.toStdString();
        for (std::size_t i = 1; i < c.sent.size(); ++i) {
            copy.delivered(c.sent[i - 1]);
            copy.send(c.sent[i]);
        }
        ASSERT_TRUE(copy.ended()) << "the hung end went on";
        EXPECT_EQ(copy.process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(copy.process.exitCode(), c.endedBy);
    }
}

// The session manager's request to save goes the window-close way: it asks the same question only where the session
// lets the app ask and only while audio exists only in memory; the answer that keeps the audio cancels the logout,
// and "close anyway" lets the windows close without asking again.
TEST_F(MeetingNoteScreenTest, TheSessionsSaveRequestAsksTheCloseQuestionWhereItMay) {
    showGuardedWindowOverARefusingFolder();

    struct Case {
        const char* what;
        bool held;
        bool sessionLetsAsk;
        const char* answer; // none: nothing is asked
        bool mayEnd;
    };
    const Case cases[] = {
        {"nothing held", false, true, nullptr, true},
        {"held, the session lets nobody ask", true, false, nullptr, true},
        {"held, the audio kept", true, true, "dialogCancelButton", false},
        {"held, closed anyway", true, true, "dialogConfirmButton", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.held && recordings.held().isEmpty())
            holdAudioOfASignedOutMember(recordings, clock, recorder, api);
        int asks = 0;
        bool asked = false;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (QPushButton* button = c.answer ? dialogButton(c.answer) : nullptr) {
                asked = true;
                answering.stop();
                button->click();
            }
        });
        answering.start(0);
        const bool mayEnd = answerSessionSave([&] {
            ++asks;
            return c.sessionLetsAsk;
        });
        answering.stop();
        EXPECT_EQ(mayEnd, c.mayEnd);
        EXPECT_EQ(asked, c.answer != nullptr);
        EXPECT_EQ(asks, c.held ? 1 : 0) << "the session is asked for the member only while audio is held";
        QApplication::processEvents();
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    }
    EXPECT_TRUE(recordings.holdsUnkeptAudio());
    EXPECT_TRUE(window->close()) << "answered \"close anyway\": no second question";
}

// The session manager ends a logout it could not ask about by telling the whole app to quit: the window closes
// without the question, which would only keep the app from ending.
TEST_F(MeetingNoteScreenTest, AQuitOfTheWholeAppClosesTheWindowWithoutAsking) {
    showGuardedWindowOverARefusingFolder();
    holdAudioOfASignedOutMember(recordings, clock, recorder, api);

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    recordings.held().forgetNote(42);
}

// The questions over audio held only in memory say what is true for whoever reads them. With its member signed out,
// nothing can upload it, so closing offers to keep the app open rather than to wait for an upload; another member
// reading the Log Out question is told that their logout changes nothing for it; its own member is told it is kept.
TEST_F(MeetingNoteScreenTest, TheQuestionsOverHeldAudioSayWhatIsTrueForTheirReader) {
    QWidget* const root = showGuardedWindowOverARefusingFolder();
    holdAudioOfASignedOutMember(recordings, clock, recorder, api);
    const AppLocalizations& l = currentLocalizations();
    auto text = [](const char* name) {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        auto* label = overlay ? overlay->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QString();
    };

    struct Case {
        const char* reader;
        std::optional<std::int64_t> signedIn;
        QString closeBody;
        QString keepLabel;
        QString logOutBody; // empty: nobody signed in to log out
    };
    const Case cases[] = {
        {"nobody signed in", std::nullopt, l.meetingNoteUnkeptCloseSignedOutBody(), l.meetingNoteKeepAppOpen(), {}},
        {"another member", 9, l.meetingNoteUnkeptCloseSignedOutBody(), l.meetingNoteKeepAppOpen(),
         l.meetingNoteUnkeptLogOutOtherBody()},
        {"its own member", 2, l.meetingNoteUnkeptCloseBody(), l.meetingNoteWaitForUpload(),
         l.meetingNoteUnkeptLogOutBody()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        recordings.shutdown();
        if (c.signedIn)
            recordings.signedIn(*c.signedIn);
        ASSERT_TRUE(recordings.held().holdsFor(2)) << "the service is away: nothing went up";

        EXPECT_FALSE(window->close());
        QApplication::processEvents();
        ASSERT_NE(dialogButton("dialogCancelButton"), nullptr);
        EXPECT_EQ(text("dialogMessage"), c.closeBody);
        EXPECT_EQ(dialogButton("dialogCancelButton")->text(), c.keepLabel);
        EXPECT_EQ(QApplication::focusWidget(), dialogButton("dialogCancelButton"));
        dialogButton("dialogCancelButton")->click();
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());

        if (c.logOutBody.isEmpty())
            continue;
        kit::startDetached("test", askBeforeSignOut(root, {}, &recordings));
        QApplication::processEvents();
        ASSERT_NE(dialogButton("dialogCancelButton"), nullptr);
        EXPECT_EQ(text("dialogMessage"), c.logOutBody);
        dialogButton("dialogCancelButton")->click();
        QApplication::processEvents();
    }
    recordings.shutdown();
    recordings.held().forgetNote(42);
}

// The unfinished-recording question is open when another copy takes the folder (another open of its lock, as another
// process's is): neither answer finishes or deletes the note, and the screen names the other window.
TEST_F(MeetingNoteScreenTest, AnAnswerGivenAfterAnotherCopyTookTheFolderEndsNothing) {
    recordings.marks().rememberStarted(42, 2);
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    for (const char* answer : {"dialogConfirmButton", "dialogCancelButton"}) {
        SCOPED_TRACE(answer);
        open();
        ASSERT_NE(dialogButton(answer), nullptr);
        MeetingNoteRecorderLock otherCopy(recordings.spool().folder());
        ASSERT_TRUE(otherCopy.claim());
        dialogButton(answer)->click();
        QApplication::processEvents();
        EXPECT_TRUE(api->finishCalls.isEmpty());
        EXPECT_TRUE(api->deleted.isEmpty());
        EXPECT_TRUE(recordings.marks().startedHere(42, 2));
        EXPECT_TRUE(shown("meetingNoteElsewhere"));
        close();
    }
}

// Starts that copy on `shared`'s spool and preferences, `env` added to (or, empty, taken from) its environment; true
// once it records.
bool startRecordingCopy(QProcess& other, const QTemporaryDir& shared, const QMap<QString, QString>& env = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VL_MEETING_NOTE_FOLDER"), shared.filePath(QStringLiteral("meeting_note_audio")));
    environment.insert(QStringLiteral("VL_MEETING_NOTE_PREFS"), shared.filePath(QStringLiteral("preferences.json")));
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MeetingNoteOtherCopy.DISABLED_RecordsUntilKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    QByteArray said;
    (void)QTest::qWaitFor(
        [&] {
            said += other.readAll();
            return said.contains("recording\n") || other.state() == QProcess::NotRunning;
        },
        60000);
    if (!said.contains("recording\n"))
        qWarning().noquote() << said;
    return said.contains("recording\n");
}

// Another copy of the app on this data folder holds a recording: it records, or its member signed out and its audio
// is held in that copy's memory. Whatever runtime folder that copy was given (another one, or none, as from a
// terminal, ssh or su), this copy's screen offers neither to finish nor to discard the note, and names the other
// window.
TEST_F(MeetingNoteScreenTest, AnotherCopysRecordingIsNeverOfferedWhateverItsRuntimeFolder) {
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    // Without a runtime folder Qt makes "runtime-<user>" in the copy's temporary folder: one of the test's own.
    QTemporaryDir otherTemp;
    ASSERT_TRUE(otherTemp.isValid());
    const QString runtimeKey = QStringLiteral("XDG_RUNTIME_DIR");
    const QString signedOutKey = QStringLiteral("VL_MEETING_NOTE_SIGNED_OUT");
    struct Case {
        const char* what;
        QMap<QString, QString> env;
    };
    const Case cases[] = {
        {"recording, another runtime folder", {{runtimeKey, otherRuntime.path()}}},
        {"recording, no runtime folder", {{runtimeKey, QString()}, {QStringLiteral("TMPDIR"), otherTemp.path()}}},
        {"audio held after a sign-out, another runtime folder",
         {{runtimeKey, otherRuntime.path()}, {signedOutKey, QStringLiteral("1")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        QProcess other;
        ASSERT_TRUE(startRecordingCopy(other, shared, c.env));
        recordings.setSpoolFolder(shared.filePath(QStringLiteral("meeting_note_audio")),
                                  kit::prefs::PrefsStore::open(shared.filePath(QStringLiteral("preferences.json"))));
        ASSERT_TRUE(recordings.marks().startedHere(42, 2)) << "the note is this data folder's";
        api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
        open();
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "neither finish nor discard is offered";
        ASSERT_TRUE(shown("meetingNoteElsewhere"));
        EXPECT_EQ(find("meetingNoteElsewhere")->text(), currentLocalizations().meetingNoteOtherWindow());
        EXPECT_TRUE(api->deleted.isEmpty());
        EXPECT_TRUE(api->finishCalls.isEmpty());
        close();
        other.kill();
        ASSERT_TRUE(other.waitForFinished(30000));
    }
}

// Two copies of the app on one data folder, the first recording while the folder refuses writes: the second names
// the running recording and offers neither to finish nor to discard it, and starts no second one. The first
// crashes: the open screen notices, its recording is this computer's to finish, and the note says audio is missing.
TEST_F(MeetingNoteScreenTest, ACopyThatRecordsIsLeftAloneAndItsCrashIsOfferedAfterwards) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString folder = shared.filePath(QStringLiteral("meeting_note_audio"));
    const QString prefsPath = shared.filePath(QStringLiteral("preferences.json"));
    QProcess first;
    ASSERT_TRUE(startRecordingCopy(first, shared));

    recordings.setSpoolFolder(folder, kit::prefs::PrefsStore::open(prefsPath));
    api->notes = {MeetingNoteListItem{42, QStringLiteral("recording"), 2}};
    open();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "neither finish nor discard is offered";
    ASSERT_TRUE(shown("meetingNoteElsewhere"));
    EXPECT_EQ(find("meetingNoteElsewhere")->text(), currentLocalizations().meetingNoteOtherWindow());
    // Start asks again, and is refused before the service is: it would be a second recorder on the folder.
    startRecording();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Idle);
    EXPECT_EQ(api->startCalls, 0);
    EXPECT_FALSE(shown("meetingNoteStartFailed"));
    EXPECT_TRUE(shown("meetingNoteElsewhere"));
    EXPECT_TRUE(api->deleted.isEmpty());
    EXPECT_TRUE(api->finishCalls.isEmpty());

    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));

    // The screen follows the other window: without being opened again it sees it gone and offers what it left as
    // this computer's.
    api->statusAnswers = {status("processing"), status("done")};
    clock.advance(MeetingNoteRecordScreen::kLockWatchMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton("dialogConfirmButton") != nullptr; }, 5000));
    EXPECT_FALSE(shown("meetingNoteElsewhere"));
    dialogButton("dialogConfirmButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(api->finishCalls, (QList<std::int64_t>{42}));
    EXPECT_EQ(api->startCalls, 0) << "no second recording was opened beside it";
    clock.advance(10000);
    ASSERT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Done);
    EXPECT_TRUE(shown("meetingNoteAudioMissing"));
    save(QStringLiteral("ready_audio_missing"));
    close();

    // Its lock gone with it, this copy records.
    api->notes.clear();
    open();
    startRecording();
    EXPECT_EQ(screen->phase(), MeetingNoteRecordScreen::Phase::Recording);
}

} // namespace
} // namespace vl::test

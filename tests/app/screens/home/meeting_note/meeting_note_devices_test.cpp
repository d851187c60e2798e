// The unfinished-recording check against the dev services: a recording the member is making on another device is
// named and left alone, while one this computer started (and lost in a crash before any audio was kept) is offered.
#include "app/api/api_client.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "app/screens/home/meeting_note/meeting_note_record_screen.h"
#include "kit/ui/modal_overlay.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/app/screens/me/dev_services.h"
#include "tests/support/await.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <boost/json/array.hpp>

namespace vl::test {
namespace {

class MeetingNoteDevicesTest : public MeDevServicesTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(spoolDir.isValid());
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }
    void TearDown() override {
        for (auto& recordings : computers)
            recordings->shutdown();
        MeTest::TearDown();
    }

    // A fresh run of the app on this computer: nothing in memory, the spool on disk.
    MeetingNoteRecordings& restart() {
        // The run before has ended, and its recorder lock with its process.
        if (!computers.empty())
            computers.back()->recorderLock() = MeetingNoteRecorderLock(spoolDir.path());
        computers.push_back(std::make_unique<MeetingNoteRecordings>());
        computers.back()->setSpoolFolder(spoolDir.path());
        return *computers.back();
    }

    MeetingNoteRecordScreen* open(MeetingNoteRecordings& recordings) {
        delete screen;
        MeetingNoteScreenDeps deps = meetingNoteScreenDeps(*container, {});
        deps.recorder = &recorder;
        deps.recordings = &recordings;
        screen = show(new MeetingNoteRecordScreen(deps));
        return screen;
    }

    boost::json::value call(const char* method, const QString& path, std::optional<boost::json::object> body = {}) {
        kit::http::RequestOptions options;
        options.method = method;
        options.path = path;
        if (body)
            options.body = kit::http::RequestBody::json(std::move(*body));
        const kit::http::Response answer = await(apiClient().request(options));
        const boost::json::value* data =
            answer.data.is_object() ? answer.data.as_object().if_contains("data") : nullptr;
        return data ? *data : answer.data;
    }
    // The member's notes still open on the service.
    QList<std::int64_t> openNotes() {
        QList<std::int64_t> out;
        const boost::json::value listed = call("GET", QStringLiteral("/api/meeting-notes"));
        for (const boost::json::value& item : listed.at("items").as_array()) {
            if (item.at("status").as_string() == "recording" &&
                item.at("createdByUserId").to_number<std::int64_t>() == 2)
                out.append(item.at("id").to_number<std::int64_t>());
        }
        return out;
    }
    static QPushButton* dialogButton(const char* name) {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay ? overlay->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    bool shown(const char* name) const {
        auto* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(screen);
    }

    QTemporaryDir spoolDir;
    DevServices services;
    FakeRecorder recorder{clock};
    std::vector<std::unique_ptr<MeetingNoteRecordings>> computers;
    MeetingNoteRecordScreen* screen = nullptr;
};

TEST_F(MeetingNoteDevicesTest, OnlyARecordingThisComputerStartedIsOfferedToFinishOrDiscard) {
    // The member records on another device.
    boost::json::object start{{"format", "pcm16le/16000/1"},
                              {"attendeeUserIds", boost::json::array{}},
                              {"attendeePermissionIds", boost::json::array{}},
                              {"tagPermissionIds", boost::json::array{}},
                              {"recordingNoticeConfirmed", true}};
    const auto other = call("POST", QStringLiteral("/api/meeting-notes"), start).at("id").to_number<std::int64_t>();

    MeetingNoteRecordings& here = restart();
    open(here);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("meetingNoteElsewhere"); }, 10000));
    EXPECT_EQ(
        screen->findChild<QLabel*>(QStringLiteral("meetingNoteElsewhere"))->text(),
        QStringLiteral("A recording of yours is in progress on another device. End it there before recording here."));
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << "neither finish nor discard is offered";
    saveBothThemes(*window, QStringLiteral("meeting_note_elsewhere"));
    EXPECT_EQ(openNotes(), QList<std::int64_t>{other}) << "the other device's recording goes on";

    // That recording ends there; one started here is lost to a crash before any audio was kept.
    call("POST", QStringLiteral("/api/meeting-notes/%1/finish").arg(other));
    delete screen;
    screen = nullptr;
    open(here);
    auto* startButton = screen->findChild<QPushButton*>(QStringLiteral("meetingNoteStart"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return startButton->isEnabled(); }, 10000)) << "the pick lists did not load";
    screen->findChild<QCheckBox*>(QStringLiteral("meetingNoteConsent"))->setChecked(true);
    startButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->phase() == MeetingNoteRecordScreen::Phase::Recording; }, 10000));
    const QList<std::int64_t> started = openNotes();
    ASSERT_EQ(started.size(), 1);
    delete screen;
    screen = nullptr;

    // The next run offers it, and "Discard" ends it on the service.
    open(restart());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton("dialogCancelButton") != nullptr; }, 10000));
    EXPECT_FALSE(shown("meetingNoteElsewhere"));
    dialogButton("dialogCancelButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openNotes().isEmpty(); }, 10000));
}

} // namespace
} // namespace vl::test

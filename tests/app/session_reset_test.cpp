/*
 * Checks that nothing belonging to one signed-in member reaches the next. A table fixes which
 * session changes count as a new sign-in, then published sessions drive a real VelmoraApp through
 * sign-out and sign-in while provider values are compared by build number. The last test ends a
 * running recording in two ways and looks for its audio on disk. The app has to exist before the
 * session change under test is published, because it is what reacts to it.
 */
#include "app/board/board_data_source.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_files.h"
#include "app/chat/chat_messages.h"
#include "app/chat/todo/chat_todo_state.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/app_router.h"
#include "app/company/employee_controller.h"
#include "app/company/permission_controller.h"
#include "app/company/settings_form_controller.h"
#include "app/page_list/page_controller.h"
#include "app/shell/velmora_app.h"
#include "app/meeting_note/meeting_note_recordings.h"
#include "tests/app/meeting_note/meeting_note_fakes.h"
#include "tests/support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace vl {
namespace {

using Phase = RedirectSession::Phase;

TEST(SessionReset, TransitionTable) {
    const RedirectSession loading{Phase::Loading};
    const RedirectSession out{Phase::Data};
    const RedirectSession in{Phase::Data, false, true, false, true, true};
    // Copied from the signed-in session so that the consent flag is the single difference between
    // the two.
    RedirectSession consent = in;
    consent.consentRequired = true;
    const RedirectSession failed{Phase::Error, true};
    // A null previous session means there was none before; it counts as not signed in, like
    // loading, signed out and failed.
    EXPECT_TRUE(isTransitionIntoSignedIn(nullptr, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&loading, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&out, in));
    EXPECT_TRUE(isTransitionIntoSignedIn(&failed, in));
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, in));      // token refresh
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, consent)); // consent change
    EXPECT_FALSE(isTransitionIntoSignedIn(&in, out));     // sign-out
    EXPECT_FALSE(isTransitionIntoSignedIn(nullptr, out));
}

// Every per-member value is declared session-scoped where it is defined, the messenger's included; the
// walk below then covers each of them.
TEST(SessionReset, PerMemberStateIsSessionScoped) {
    QStringList declared;
    for (const auto& def : kit::declaredDefinitions(kit::ProviderScope::Session))
        declared << def->options.name;
    // The check goes one way: a name missing from the declared providers fails, while further
    // session-scoped providers are accepted.
    for (const char* name :
         {"notificationControllerProvider", "pageControllerProvider", "userPreferenceControllerProvider",
          "employeeControllerProvider", "permissionControllerProvider", "settingsFormControllerProvider",
          "pageContentControllerProvider", "dailyDigestProvider", "tableWriteAllowedProvider", "chatChannelsProvider",
          "chatChannelsErrorProvider", "chatUnreadCountProvider", "userDirectoryProvider", "chatMessagesProvider",
          "chatFileUrlCacheProvider", "chatTodoProvider"})
        EXPECT_TRUE(declared.contains(QLatin1String(name))) << name;
}

// Walks every declared session-scoped provider, so one added later is covered without editing this test.
TEST(SessionReset, NothingOfTheFirstMemberSurvivesTheNextSignIn) {
    LocalizationScope scope;
    kit::ProviderContainer container;
    const RedirectSession out{Phase::Data};
    RedirectSession first{Phase::Data, false, true, false, true, true};
    first.memberName = QStringLiteral("First Member");
    RedirectSession second = first;
    second.memberName = QStringLiteral("Second Member");

    // The app starts signed out, so publishing the first member afterwards is a true transition
    // into signed in.
    container.notifier(redirectSessionProvider).publish(out);
    VelmoraApp app(container, nullptr);
    container.notifier(redirectSessionProvider).publish(first);

    const auto declared = kit::declaredDefinitions(kit::ProviderScope::Session);
    // With an empty list the loops below would pass without checking anything.
    ASSERT_GE(declared.size(), 8u);
    // Build numbers seen under the first member, by definition. The declared list outlives the
    // map, so the pointers used as keys stay valid.
    std::map<const kit::detail::DefinitionBase*, std::vector<std::uint64_t>> firstBuilds;
    for (const auto& def : declared) {
        // Keyed definitions are not built here, so their list of builds may be empty; the others
        // must have at least one.
        if (!def->keyed)
            container.build(def);
        firstBuilds[def.get()] = container.liveBuilds(*def);
        if (!def->keyed) {
            EXPECT_FALSE(firstBuilds[def.get()].empty()) << def->options.name.toStdString();
        }
    }
    // Keep one of them watched: a watched value must be rebuilt, not kept.
    kit::Subscription watching = container.watch(userPreferenceControllerProvider, [](const auto&) {});

    // The signed-out step between the members is needed: going straight from one signed-in session
    // to another is no transition, as the table above shows.
    container.notifier(redirectSessionProvider).publish(out);
    container.notifier(redirectSessionProvider).publish(second);

    for (const auto& def : declared)
        for (const std::uint64_t build : container.liveBuilds(*def)) {
            const auto& before = firstBuilds[def.get()];
            // A number seen before means the value was kept: {4} then {4} fails, {4} then {9}
            // passes. No live build at all passes too, since a dropped value need not be rebuilt.
            EXPECT_EQ(std::find(before.begin(), before.end(), build), before.end())
                << def->options.name.toStdString() << " kept the first member's value";
        }
}

// Signing out, or a sign-in that ends, ends the member's recording as a window close does: capture stops and what
// was not uploaded stays on disk for that member. Sign-out does it before the token goes.
TEST(SessionReset, SignOutEndsTheRecordingAndKeepsItsUnsentAudio) {
    LocalizationScope scope;
    kit::ProviderContainer container;
    const RedirectSession out{Phase::Data};
    const RedirectSession in{Phase::Data, false, true, false, true, true};
    QTemporaryDir spoolDir;
    // The recordings object is shared by the whole process, so the folder set here is cleared
    // again at the end, before the temporary one is removed.
    meetingNoteRecordings().setSpoolFolder(spoolDir.path());
    kit::VirtualClock clock;
    test::FakeRecorder recorder(clock);
    auto api = std::make_shared<test::FakeMeetingNoteApi>(clock);
    // Uploads fail, so the audio fed below remains unsent and has to be found in the spool.
    api->uploadFailure = 503;

    container.notifier(redirectSessionProvider).publish(in);
    VelmoraApp app(container, nullptr);
    for (const bool byLogOut : {true, false}) {
        SCOPED_TRACE(byLogOut ? "log out" : "sign-in ended");
        MeetingNoteSession::Deps deps;
        deps.api = api;
        deps.recorder = &recorder;
        deps.clock = &clock;
        meetingNoteRecordings().placeIn(deps);
        // The first round's audio stays on disk, so the second round needs its own note id to load
        // only its own chunks.
        api->noteId = byLogOut ? 51 : 52;
        auto session = MeetingNoteSession::create(deps, {});
        test::await(session->start({}, {}, {}));
        meetingNoteRecordings().adopt(session, 0);
        // All 320700 bytes must be found again, including the last 700.
        const QByteArray audio = test::tone(320000 + 700, byLogOut);
        recorder.feed(audio);
        // Gives up the test's own reference, so the recording goes on only through the one adopted
        // above.
        session.reset();
        // Work that goes on without its screen, as sending audio kept from an earlier recording.
        const kit::LifeToken sending = meetingNoteRecordings().signInToken();

        if (byLogOut) {
            ASSERT_TRUE(appGlobals().signingOutCallback);
            // The session still says signed in here, so the callback alone has to end the
            // recording.
            appGlobals().signingOutCallback();
        } else {
            container.notifier(redirectSessionProvider).publish(out);
        }
        EXPECT_EQ(meetingNoteRecordings().current(), nullptr);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(sending) << "the member's unfinished sending goes on after the sign-in ended";
        QByteArray kept;
        for (const MeetingNoteChunk& chunk : meetingNoteRecordings().spool().load(api->noteId))
            kept += chunk.bytes;
        // Chunks are joined in the order they load, so a gap, a repeat or a wrong order fails as
        // well as a loss.
        EXPECT_EQ(kept, audio);
        // Ending the recording this way must not finish the note on the service.
        EXPECT_TRUE(api->finishCalls.isEmpty());
        // Signs the member in again for the next round; after a log out the published session had
        // not changed.
        container.notifier(redirectSessionProvider).publish(in);
    }
    meetingNoteRecordings().setSpoolFolder({});
}

} // namespace
} // namespace vl

// A suggested to-do added to a board against the local dev services: real sign-in, analysis, page list,
// layout, columns and the new row read back.
#include "tests/support/dev_services_signin.h"
#include "app/api/api_client.h"
#include "app/api/page_content_api.h"
#include "app/api/platform_auth.h"
#include "app/chat/chat_channels.h"
#include "app/chat/todo/chat_todo_state.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/dm/todo/board_target_sheet.h"
#include "app/auth/auth_controller.h"
#include "app/state/user_preference_controller.h"
#include "app/storage/token_storage.h"
#include "kit/async/detached.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/app/api/memory_cookie_storage.h"
#include "tests/support/await.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Takes one suggestion from analysis to a board row through locally started services. The fixture
// starts them, swaps in temporary preferences and in-memory credentials and signs in; the test
// then finds a fitting page, works the sheet through its button and reads the result back. Later
// checks lean on earlier ones: the remembered target names the table whose rows are read, and the
// service's list is fetched only once the pending list is empty.
constexpr const char* kPassword = "todo-live-pw-1";
// Upper limit for a single wait; the waits process events meanwhile and end as soon as their
// condition holds.
constexpr int kWaitMs = 15000;

class ChatTodoLiveTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which
    // therefore has to cope with subscriptions that were never made.
    void SetUp() override {
        ASSERT_TRUE(services.start({{"VL_DEV_DEMO_PASSWORD", QString::fromLatin1(kPassword)}}))
            << "the dev services did not start";
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        PlatformServices::setSecureStorage(&store);
        test::connectToDevServices(services, urls, std::make_shared<test::MemoryCookieStorage>());
        TokenStorage::instance().setAccessToken(std::nullopt);
        scope.setLocale(QStringLiteral("en"));

        // The password has to equal the one handed to the services at start.
        ASSERT_TRUE(
            test::signInToDevServices(container, QStringLiteral("owner@velmora.test"), QString::fromLatin1(kPassword)));
        // The empty callback is enough: the subscription keeps the preferences watched while the
        // sheet stores its target and the test polls for it.
        prefs = container.watch(userPreferenceControllerProvider, [](const auto&) {});
    }
    void TearDown() override {
        prefs.reset();
        todos.reset();
        services.stop();
        // Lets the event loop run on after the stop, so events already under way can be handled
        // before the API clients are reset.
        QTest::qWait(300);
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        // The registered pointer refers to a member of this fixture, so it has to be withdrawn
        // before that member is destroyed.
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
        kit::prefs::PrefsStore::setSharedPath({});
    }

    test::DevServices services;
    QTemporaryDir prefsDir;
    std::optional<ScopedBaseUrlsForTesting> urls;
    test::FakeSecureStorage store;
    LocalizationScope scope;
    kit::ProviderContainer container;
    kit::Subscription prefs;
    kit::Subscription todos;
};

TEST_F(ChatTodoLiveTest, ASuggestionBecomesARowAndTheTargetIsRemembered) {
    const QString channel = QStringLiteral("c-owner-member");
    todos = container.watch(chatTodoProvider(channel), [](const ChatTodoState&) {});
    auto& holder = container.notifier(chatTodoProvider(channel));
    test::await(holder.load());
    const ChatTodoOutcome outcome = test::await(holder.analyze());
    // The analysis may bring nothing new when the preceding load already supplied suggestions, so
    // a non-empty list is accepted as well. The next line takes the first item and needs one to
    // exist.
    ASSERT_TRUE(outcome == ChatTodoOutcome::found || !container.read(chatTodoProvider(channel)).items.isEmpty());
    const TodoSuggestionDto todo = container.read(chatTodoProvider(channel)).items.first();

    // A page with a board whose table takes a title.
    auto source = boardTargetSource(container);
    const QList<PageDto> pages = test::await(source->pages());
    const QList<DataTableDto> tables = test::await(source->tables());
    std::optional<PageDto> target;
    for (const auto& page : pages) {
        if (page.isSelectorBox)
            continue;
        const auto layout = test::await(source->layout(page.id));
        const auto boards = pageBoards(page, layout.widgets, tables);
        // Exactly one board means the page leaves no choice between tables; pages with none or
        // several are passed over.
        if (boards.size() != 1)
            continue;
        const auto meta = test::await(source->meta(boards.first().table.dataTableId));
        QList<BoardColumn> columns;
        for (const auto& c : meta.columns)
            columns << BoardColumn::fromViewerColumn(c);
        if (autoMapping(columns).title) {
            target = page;
            break;
        }
    }
    ASSERT_TRUE(target) << "no seeded page with a single board that takes a title";

    bool added = false;
    // The callback starts the mark without waiting for it, so it may still be on its way when the
    // sheet reports the row. That is why the pending list is polled further down.
    BoardTargetSheet sheet(source, todo, {}, [&] {
        added = true;
        kit::startDetached("test", holder.markAddedLocally(todo.id));
    });
    sheet.show();
    // The page list fills in later; rowOf stays negative until the chosen page has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.pageModel()->rowOf(target->id) >= 0; }, kWaitMs));
    sheet.openPage(sheet.pageModel()->item(sheet.pageModel()->rowOf(target->id)).page);
    auto* add = sheet.findChild<QPushButton*>(QStringLiteral("boardTargetAdd"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet.step() == BoardTargetSheet::Step::form && add->isEnabled(); }, kWaitMs));
    // The spy has to be connected before the click, and wait() then runs the event loop until the
    // signal comes or the time is up.
    QSignalSpy done(&sheet, &BoardTargetSheet::added);
    add->click();
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_TRUE(added);

    // The remembered target names the page and the table that received the row.
    std::optional<BoardTargetMemory> memory;
    // Polls until the preference decodes to a target, as the value may be stored only after the
    // row was reported. A null pointer just means no values are available yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto* values = container.read(userPreferenceControllerProvider).valueOrNull();
            if (values)
                memory = BoardTargetMemory::decode(values->value(QString::fromLatin1(kChatTodoBoardKey)));
            return memory.has_value();
        },
        kWaitMs));
    EXPECT_EQ(memory->pageId, target->id);

    // The row reads back with the to-do's title.
    auto api = container.read(pageContentApiProvider);
    const ViewerRowsDto rows = test::await(api->getViewerData(memory->tableId, 500, 0));
    // Cells are looked up by the column id written as text. The title id is there to dereference
    // because only a page whose automatic mapping has a title was accepted.
    const QString column = QString::number(*memory->mapping.title);
    const bool found = std::any_of(rows.rows.begin(), rows.rows.end(), [&](const ViewerRowDto& row) {
        // The title is trimmed before it is written to a cell, so the comparison has to trim it
        // too.
        return row.cells.value(column) == todo.title.trimmed();
    });
    EXPECT_TRUE(found);

    // The service has the "added" mark: the suggestion is gone from the list, and nothing stays pending.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll builds the list anew for the signed-in user and so reads what the store
            // holds at that moment.
            const auto pending =
                ChatTodoPendingList(kit::prefs::PrefsStore::shared(), container.read(currentChatUserIdProvider)).read();
            return pending.isEmpty();
        },
        kWaitMs));
    const auto listed = test::await(container.read(messengerApiProvider)->listTodos(channel));
    EXPECT_TRUE(
        std::none_of(listed.begin(), listed.end(), [&](const TodoSuggestionDto& s) { return s.id == todo.id; }));
}

} // namespace
} // namespace vl

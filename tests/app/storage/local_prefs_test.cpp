/*
 * Takes settings through a read, a change and a reopen, starting from a JSON file written by hand.
 * Each table row holds a key, its starting JSON, a read and a change as functions, and the
 * expected results, so settings of different types share one loop. Those functions reach the file
 * through the process-wide shared store, which is why the loop points that store at the new file
 * before calling them. The outcome is read by a newly opened store, so it shows what reached the
 * disk and not what the shared store holds in memory.
 */
#include "app/chat/reactions/reaction_catalogue.h"
#include "app/chat/todo/chat_todo_state.h"
#include "app/notifications/daily_digest_controller.h"
#include "app/services/launch_update_check.h"
#include "app/storage/local_prefs.h"
#include "kit/prefs/prefs_store.h"
#include "tests/support/await.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vl {
namespace {

// Accepts a digest request at once: the coroutine ends without suspending or throwing, so the run
// can count as sent.
class DigestOnlyApi final : public NotificationApi {
public:
    QCoro::Task<void> triggerDailyDigest() override {
        ++requests;
        co_return;
    }
    int requests = 0;
};

// Fetched anew at each use, because the loop moves the shared store to another file for every
// case.
std::shared_ptr<kit::prefs::PrefsStore> shared() { return kit::prefs::PrefsStore::shared(); }

// The member id 42 matches the suffix of the key daily_digest_day_42. With "2026-03-05" stored, a
// run at 23:00 on that day does not ask, while one at 00:01 on the 6th asks and stores
// "2026-03-06".
QString digestRun(const QDateTime& at) {
    auto api = std::make_shared<DigestOnlyApi>();
    const bool sent = test::await(runDailyDigest(api, shared(), std::int64_t(42), at));
    return sent ? QStringLiteral("asked") : QStringLiteral("not asked");
}

// A QSet has no fixed order, so the ids are sorted to give a stable text: the stored ["b", "a"]
// reads as "a b".
QString sortedIds(const QSet<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char(' '));
}

struct StoredCase {
    const char* name;
    const char* key;
    const char* stored; // JSON as an earlier version of the app wrote it
    // Results are turned into text so that flags, lists and sets compare alike. A flag becomes "1"
    // or "0"; the postponed update reads "1 0" because 2.0.0 was dismissed and 2.0.1 was not.
    std::function<QString()> read;
    const char* readAs;
    std::function<void()> change;
    const char* written; // JSON under the same key afterwards; null when the key is gone
};

// Files written before the settings were declared keep loading, and writes keep their key and format.
TEST(LocalPrefs, ReadWhatEarlierVersionsStoredAndWriteTheSameFormat) {
    // Already second in the stored list, so remembering it moves it to the front without adding a
    // duplicate. The entry that is not an emoji is left out when reading but kept when writing.
    const QString heart = QString::fromUtf8("\u2764\uFE0F");
    const StoredCase cases[] = {
        {"postponed update", "appUpdateDismissedVersion", R"("2.0.0")",
         [] {
             return QString::number(isRecommendedUpdateDismissed(QStringLiteral("2.0.0"))) + QLatin1Char(' ') +
                    QString::number(isRecommendedUpdateDismissed(QStringLiteral("2.0.1")));
         },
         "1 0", [] { appUpdateDismissedVersionPref.write(*shared(), QStringLiteral("2.1.0")); }, R"("2.1.0")"},
        {"recent reactions", "chat.recentReactions", "[\"\U0001F44D\", \"\u2764\uFE0F\", \"not an emoji\"]",
         [] { return RecentReactions().load().join(QLatin1Char(' ')); }, "\U0001F44D \u2764\uFE0F",
         [heart] { RecentReactions().remember(heart); }, "[\"\u2764\uFE0F\", \"\U0001F44D\", \"not an emoji\"]"},
        {"a member's to-do consent", "chat_todo_consent_v1_42", "true",
         [] { return QString::number(chatTodoConsentGiven(QStringLiteral("42"))); }, "1",
         [] { rememberChatTodoConsent(QStringLiteral("42")); }, "true"},
        {"to-do consent without a member", "chat_todo_consent_v1", "false",
         [] { return QString::number(chatTodoConsentGiven(std::nullopt)); }, "0",
         [] { rememberChatTodoConsent(std::nullopt); }, "true"},
        {"a member's pending to-do marks", "chat_todo_added_pending_v1_42", R"(["b", "a"])",
         [] { return sortedIds(ChatTodoPendingList(shared(), QStringLiteral("42")).read()); }, "a b",
         [] { ChatTodoPendingList(shared(), QStringLiteral("42")).remove({QStringLiteral("a")}); }, R"(["b"])"},
        {"the last pending mark sent", "chat_todo_added_pending_v1", R"(["a"])",
         [] { return sortedIds(ChatTodoPendingList(shared(), std::nullopt).read()); }, "a",
         [] { ChatTodoPendingList(shared(), std::nullopt).remove({QStringLiteral("a")}); }, nullptr},
        {"daily digest day", "daily_digest_day_42", R"("2026-03-05")",
         [] { return digestRun(QDateTime(QDate(2026, 3, 5), QTime(23, 0))); }, "not asked",
         [] { digestRun(QDateTime(QDate(2026, 3, 6), QTime(0, 1))); }, R"("2026-03-06")"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Builds a file such as {"other": 1, "daily_digest_day_42": "2026-03-05"}. The extra key
        // shows whether a write disturbs its neighbours.
        file.write(QByteArray("{\"other\": 1, \"") + c.key + "\": " + c.stored + "}");
        // Closing flushes the text to disk before the store opens the same path.
        file.close();
        kit::prefs::PrefsStore::setSharedPath(path);

        EXPECT_EQ(c.read(), QString::fromUtf8(c.readAs));
        c.change();

        const auto reopened = kit::prefs::PrefsStore::open(path);
        const QString key = QString::fromLatin1(c.key);
        // A null expectation means the key must be gone: removing the last pending mark deletes
        // the entry and does not leave an empty array.
        if (c.written)
            EXPECT_EQ(reopened->raw(key), boost::json::parse(c.written));
        else
            EXPECT_FALSE(reopened->contains(key));
        EXPECT_EQ(reopened->getInt(QStringLiteral("other")), 1);
    }
    // The last temporary directory is deleted by now, so the shared path must not keep pointing
    // into it.
    kit::prefs::PrefsStore::setSharedPath({});
}

} // namespace
} // namespace vl

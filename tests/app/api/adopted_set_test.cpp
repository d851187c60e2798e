// The write shapes "read back by key" and "adopt the service's set" against a loopback service that can
// cut the connection after it handled a write, refuse a write, or refuse the read-back.
#include "app/api/adopted_set.h"
#include "app/api/read_back.h"
#include "app/api/user_preference_api.h"
#include "kit/async/clock.h"
#include "kit/http/http_client.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <boost/json.hpp>

#include <QTest>

#include <gtest/gtest.h>

namespace vl::test {
namespace {

using Value = std::optional<QString>;

// One user's preferences, kept by the loopback service.
class PreferenceService {
public:
    enum class Write { answer, cutAfterStoring, cutBeforeStoring, refuse };

    PreferenceService() {
        server.listen();
        server.route("GET", "/api/user-preference", [this](const RecordedRequest&) {
            ++reads;
            if (refuseReads)
                return Answer::json(500, R"({"error":"INTERNAL_ERROR"})");
            boost::json::object preferences;
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                preferences[it.key().toStdString()] = it.value().toStdString();
            boost::json::object data{{"preferences", std::move(preferences)}};
            return Answer::json(200, QByteArray::fromStdString(boost::json::serialize(
                                         boost::json::object{{"success", true}, {"data", std::move(data)}})));
        });
        server.route("PUT", "/api/user-preference", [this](const RecordedRequest& request) {
            const boost::json::object body = boost::json::parse(request.body.toStdString()).as_object();
            const QString key = QString::fromStdString(std::string(body.at("key").as_string()));
            const QString value = QString::fromStdString(std::string(body.at("value").as_string()));
            sent << value;
            const Write how = writes.isEmpty() ? Write::answer : writes.takeFirst();
            if (how == Write::refuse)
                return Answer::json(400, R"({"error":"INVALID_PARAMETER"})");
            if (how != Write::cutBeforeStoring)
                stored.insert(key, value);
            if (afterWrite)
                afterWrite();
            if (how == Write::answer)
                return Answer::json(200, R"({"success":true})");
            Answer cut;
            cut.closeWithoutAnswer = true;
            return cut;
        });
        client.options().baseUrl = server.baseUrl();
    }

    TestHttpServer server;
    kit::http::HttpClient client;
    UserPreferenceApi api{&client};
    QMap<QString, QString> stored;
    QList<Write> writes; // how the next writes end; then answered
    QStringList sent;
    std::function<void()> afterWrite; // another device's change, once the write was handled
    bool refuseReads = false;
    int reads = 0;
};

QCoro::Task<Value> readKey(UserPreferenceApi* api, QString key) {
    auto loading = api->getAll();
    const UserPreferences all = co_await std::move(loading);
    if (!all.contains(key))
        co_return std::nullopt;
    co_return all.value(key);
}

QCoro::Task<void> writeKey(UserPreferenceApi* api, QString key, Value value) {
    auto writing = api->setKey(key, value.value_or(QString()));
    co_await std::move(writing);
}

// A list kept as "a,b,c": adding an item when it is missing.
AdoptedSet<Value>::Change adding(const QString& item) {
    return {[item](const Value& held) {
                QStringList items = held && !held->isEmpty() ? held->split(',') : QStringList();
                if (!items.contains(item))
                    items << item;
                return Value(items.join(','));
            },
            [item](const Value& held) { return held && held->split(',').contains(item); }};
}

WriteOutcome outcomeOf(QCoro::Task<void> task) {
    try {
        test::await(std::move(task));
    } catch (...) {
        return writeOutcomeOf(std::current_exception());
    }
    return WriteOutcome::saved;
}

// One change to a set the service holds whole, ended each way a write can end. A lost answer is read back
// and the service's set adopted; while the read fails too, the next write reads first and is built on what
// it read, so another device's change stored meanwhile is never written over.
TEST(AdoptTheServicesSet, EveryEndOfAWriteLeavesTheSetTheServiceHolds) {
    using Write = PreferenceService::Write;
    struct Case {
        const char* name;
        Write write;
        bool readFails;
        WriteOutcome outcome;
        const char* heldAfter; // what the client believes the service holds
        bool inDoubt;
        int reads;
    };
    const Case cases[] = {
        {"answered", Write::answer, false, WriteOutcome::saved, "a,b", false, 0},
        {"cut after storing: read back", Write::cutAfterStoring, false, WriteOutcome::saved, "a,x,b", false, 1},
        {"cut before storing: read back", Write::cutBeforeStoring, false, WriteOutcome::failed, "a,x", false, 1},
        {"refused: not read", Write::refuse, false, WriteOutcome::failed, "a", false, 0},
        {"cut, read refused: kept, in doubt", Write::cutAfterStoring, true, WriteOutcome::unknown, "a,b", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceService service;
        service.stored.insert("list", "a");
        AdoptedSet<Value>::Io io;
        io.area = QStringLiteral("test");
        UserPreferenceApi* api = &service.api;
        io.read = [api] { return readKey(api, QStringLiteral("list")); };
        io.write = [api](Value v) { return writeKey(api, QStringLiteral("list"), std::move(v)); };
        auto set = AdoptedSet<Value>::create(std::move(io), Value(QStringLiteral("a")));
        int shownChanges = 0;
        auto listening = set->listen([&shownChanges] { ++shownChanges; });

        // Another device adds x once this write was handled, before the answer would have come.
        service.writes = {c.write};
        if (c.write != Write::answer && c.write != Write::refuse)
            service.afterWrite = [&service] {
                service.stored.insert("list", service.stored.value("list").replace("a", "a,x"));
                service.afterWrite = nullptr;
            };
        service.refuseReads = c.readFails;
        auto changing = set->change(adding(QStringLiteral("b")));
        EXPECT_EQ(set->shown(), Value(QStringLiteral("a,b"))) << "shown at once";
        EXPECT_EQ(outcomeOf(std::move(changing)), c.outcome);
        EXPECT_EQ(set->held(), Value(QString::fromLatin1(c.heldAfter)));
        EXPECT_EQ(set->shown(), set->held()) << "nothing waits";
        EXPECT_EQ(set->inDoubt(), c.inDoubt);
        EXPECT_EQ(service.reads, c.reads);
        EXPECT_GE(shownChanges, 2);

        // The next change goes out on the service's set, read first while in doubt.
        service.refuseReads = false;
        if (c.inDoubt)
            service.stored.insert("list", service.stored.value("list") + ",y");
        const QString expected = service.stored.value("list") + ",c";
        EXPECT_EQ(outcomeOf(set->change(adding(QStringLiteral("c")))), WriteOutcome::saved);
        if (c.inDoubt) {
            EXPECT_EQ(service.sent.last(), expected) << "built on what it read";
            EXPECT_EQ(service.stored.value("list"), expected);
            EXPECT_FALSE(set->inDoubt());
        }
        EXPECT_EQ(service.stored.value("list"), set->held());
    }
}

// While the set is in doubt and cannot be read, nothing is sent: a change would be built on a belief.
TEST(AdoptTheServicesSet, NothingIsSentWhileTheSetInDoubtCannotBeRead) {
    PreferenceService service;
    service.stored.insert("list", "a");
    AdoptedSet<Value>::Io io;
    io.area = QStringLiteral("test");
    UserPreferenceApi* api = &service.api;
    io.read = [api] { return readKey(api, QStringLiteral("list")); };
    io.write = [api](Value v) { return writeKey(api, QStringLiteral("list"), std::move(v)); };
    auto set = AdoptedSet<Value>::create(std::move(io), Value(QStringLiteral("a")));
    service.writes = {PreferenceService::Write::cutAfterStoring};
    service.refuseReads = true;
    EXPECT_EQ(outcomeOf(set->change(adding(QStringLiteral("b")))), WriteOutcome::unknown);
    ASSERT_EQ(service.sent.size(), 1);
    EXPECT_EQ(outcomeOf(set->change(adding(QStringLiteral("c")))), WriteOutcome::failed);
    EXPECT_EQ(service.sent.size(), 1) << "no second write";
    EXPECT_TRUE(set->inDoubt());
    EXPECT_EQ(set->shown(), Value(QStringLiteral("a,b"))) << "the refused change is not shown";
}

// Changes asked for while a write is on its way go out together, in turn, on what the first one left.
TEST(AdoptTheServicesSet, ChangesWaitingGoOutTogether) {
    PreferenceService service;
    AdoptedSet<Value>::Io io;
    io.area = QStringLiteral("test");
    UserPreferenceApi* api = &service.api;
    io.read = [api] { return readKey(api, QStringLiteral("list")); };
    io.write = [api](Value v) { return writeKey(api, QStringLiteral("list"), std::move(v)); };
    auto set = AdoptedSet<Value>::create(std::move(io), std::nullopt);
    auto first = set->change(adding(QStringLiteral("a")));
    auto second = set->change(adding(QStringLiteral("b")));
    auto third = set->change(adding(QStringLiteral("c")));
    EXPECT_EQ(set->shown(), Value(QStringLiteral("a,b,c")));
    EXPECT_EQ(outcomeOf(std::move(third)), WriteOutcome::saved);
    EXPECT_EQ(outcomeOf(std::move(first)), WriteOutcome::saved);
    EXPECT_EQ(outcomeOf(std::move(second)), WriteOutcome::saved);
    EXPECT_EQ(service.sent, (QStringList{"a", "a,b,c"}));
}

// Read back by key: the item the write addressed decides, and what was read comes back to the caller.
TEST(ReadBackByKey, TheItemReadDecidesAndComesBack) {
    using Write = PreferenceService::Write;
    struct Case {
        const char* name;
        Write write;
        bool readFails;
        WriteOutcome outcome;
        Value held;
    };
    const Case cases[] = {
        {"cut after storing", Write::cutAfterStoring, false, WriteOutcome::saved, QStringLiteral("new")},
        {"cut before storing", Write::cutBeforeStoring, false, WriteOutcome::failed, QStringLiteral("old")},
        {"cut, read refused", Write::cutAfterStoring, true, WriteOutcome::unknown, std::nullopt},
        {"refused", Write::refuse, false, WriteOutcome::failed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceService service;
        service.stored.insert("k", "old");
        service.writes = {c.write};
        service.refuseReads = c.readFails;
        std::exception_ptr failure;
        try {
            test::await(service.api.setKey(QStringLiteral("k"), QStringLiteral("new")));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        UserPreferenceApi* api = &service.api;
        std::function<QCoro::Task<Value>()> read = [api] { return readKey(api, QStringLiteral("k")); };
        std::function<bool(const Value&)> done = [](const Value& v) { return v == QStringLiteral("new"); };
        int toldInDoubt = 0;
        const ReadBack<Value> settled = test::await(settleByReading<Value>(
            failure, QStringLiteral("test"), [&toldInDoubt] { ++toldInDoubt; }, read, done));
        EXPECT_EQ(settled.outcome, c.outcome);
        EXPECT_EQ(settled.held, c.held ? std::optional<Value>(c.held) : std::nullopt);
        EXPECT_EQ(toldInDoubt, c.write == Write::refuse ? 0 : 1);
    }
}

// A set left in doubt (its write cut, its read-back refused) is read again by itself, 2 s after and twice as
// long each time, while the service refuses; once it answers, the service's set is shown and listeners hear
// whether it holds the change in doubt. Nothing is read once the set is gone.
TEST(AdoptTheServicesSet, ASetInDoubtIsReadAgainByItselfUntilTheServiceAnswers) {
    using Write = PreferenceService::Write;
    struct Case {
        const char* name;
        Write write;
        WriteOutcome settled;
        const char* shownAfter;
    };
    const Case cases[] = {
        {"stored", Write::cutAfterStoring, WriteOutcome::saved, "a,b"},
        {"not stored", Write::cutBeforeStoring, WriteOutcome::failed, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::VirtualClock clock;
        kit::ScopedDefaultClock useClock(clock);
        PreferenceService service;
        service.stored.insert("list", "a");
        AdoptedSet<Value>::Io io;
        io.area = QStringLiteral("test");
        UserPreferenceApi* api = &service.api;
        io.read = [api] { return readKey(api, QStringLiteral("list")); };
        io.write = [api](Value v) { return writeKey(api, QStringLiteral("list"), std::move(v)); };
        auto set = AdoptedSet<Value>::create(std::move(io), Value(QStringLiteral("a")));
        QList<WriteOutcome> heard;
        auto listening = set->listenSettled([&heard](WriteOutcome outcome) { heard.append(outcome); });
        service.writes = {c.write};
        service.refuseReads = true;
        EXPECT_EQ(outcomeOf(set->change(adding(QStringLiteral("b")))), WriteOutcome::unknown);
        ASSERT_TRUE(set->inDoubt());
        EXPECT_EQ(set->shown(), Value(QStringLiteral("a,b")));

        for (const qint64 pause : {2000, 4000, 8000, 16000}) {
            ASSERT_EQ(clock.pendingTimers(), 1u);
            ASSERT_EQ(clock.nextDueMs() - clock.monotonicMs(), pause);
            const int readsBefore = service.reads;
            clock.advance(pause);
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingTimers() == 1; }, 20000));
            EXPECT_EQ(service.reads, readsBefore + 1);
            EXPECT_TRUE(set->inDoubt());
            EXPECT_EQ(set->shown(), Value(QStringLiteral("a,b"))) << "kept while nothing is known";
            EXPECT_TRUE(heard.isEmpty());
        }

        service.refuseReads = false;
        clock.advance(32000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !set->inDoubt(); }, 20000));
        EXPECT_EQ(set->shown(), Value(QString::fromLatin1(c.shownAfter)));
        EXPECT_EQ(heard, QList<WriteOutcome>{c.settled});
        EXPECT_EQ(clock.pendingTimers(), 0u) << "nothing is read any more";
        EXPECT_EQ(service.sent.size(), 1) << "nothing sent again";

        // Gone while in doubt: its reads end with it.
        service.writes = {Write::cutAfterStoring};
        service.refuseReads = true;
        EXPECT_EQ(outcomeOf(set->change(adding(QStringLiteral("c")))), WriteOutcome::unknown);
        ASSERT_EQ(clock.pendingTimers(), 1u);
        listening.reset();
        set.reset();
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

} // namespace
} // namespace vl::test

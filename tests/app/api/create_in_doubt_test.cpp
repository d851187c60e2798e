// Creates whose answer is lost, pressed again and again against a loopback service that makes the item and
// then cuts the connection, cuts before making it, makes it only after the client stopped waiting, or cannot
// list what it holds for a while.
#include "app/api/create_in_doubt.h"
#include "kit/http/http_error.h"
#include "tests/app/state/session_fixture.h"

#include <boost/json.hpp>

#include <QSet>

#include <vector>

namespace vl {
namespace {

using test::Answer;
using test::RecordedRequest;

enum class Making { answerOk, doneThenCut, cutUndone, refuse, doneAfterTimeOut };

// One press of the member: what the service does with the create, whether it can list its items when the
// press starts and once the create was handled, and whether another member makes one meanwhile.
struct Press {
    Making does = Making::answerOk;
    bool listableBefore = true;
    bool listableAfter = true;
    bool othersMakeOne = false;
    // Expected:
    WriteOutcome outcome = WriteOutcome::saved;
    bool sent = true;
};

class CreateInDoubtTest : public test::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        server.route("GET", "/things", [this](const RecordedRequest&) {
            if (!listable)
                return Answer::json(503, R"({"error": "UNAVAILABLE"})");
            boost::json::array ids;
            for (const int id : things)
                ids.push_back(id);
            return Answer::json(200,
                                QByteArray::fromStdString(boost::json::serialize(boost::json::object{{"data", ids}})));
        });
        server.route("POST", "/things", [this](const RecordedRequest& request) {
            ++posts;
            keysSent.append(request.body);
            listable = current.listableAfter;
            if (current.othersMakeOne) {
                others.insert(nextId);
                things.insert(nextId++);
            }
            const bool known = keyed && keysMade.contains(request.body);
            switch (current.does) {
            case Making::answerOk:
            case Making::doneThenCut:
                if (!known) {
                    things.insert(nextId);
                    madeByKey.insert(request.body, nextId++);
                    keysMade.insert(request.body);
                }
                if (current.does == Making::doneThenCut)
                    return Answer{.closeWithoutAnswer = true};
                return Answer::json(
                    200, QByteArray(R"({"data": {"id": )") + QByteArray::number(madeByKey.value(request.body)) + "}}");
            case Making::cutUndone:
                return Answer{.closeWithoutAnswer = true};
            case Making::refuse:
                return Answer::json(400, R"({"error": "INVALID_PARAMETER"})");
            case Making::doneAfterTimeOut:
                // Held: made once the client has stopped waiting and looked.
                madeLate = true;
                return Answer{.closeWithoutAnswer = true};
            }
            return Answer{};
        });
    }

    static QCoro::Task<QSet<int>> listed() {
        auto reading = apiClient().get(QStringLiteral("/things"));
        const kit::http::Response answer = co_await std::move(reading);
        QSet<int> ids;
        for (const auto& id : answer.data.as_object().at("data").as_array())
            ids.insert(int(id.as_int64()));
        co_return ids;
    }

    // The one thing listed now and not before; several new ones cannot be told apart.
    static QCoro::Task<std::optional<int>> findMade(QSet<int> before) {
        auto reading = listed();
        const QSet<int> now = co_await std::move(reading);
        std::optional<int> found;
        for (const int id : now) {
            if (before.contains(id))
                continue;
            if (found)
                throw CreateNotToldApart();
            found = id;
        }
        co_return found;
    }

    static QCoro::Task<int> post(QByteArray body) {
        auto sending = apiClient().post(QStringLiteral("/things"), kit::http::RequestBody::bytes(body, "text/plain"));
        const kit::http::Response answer = co_await std::move(sending);
        co_return int(answer.data.as_object().at("data").as_object().at("id").as_int64());
    }

    // What the client meets when the service holds its answer past the receive time-out.
    QCoro::Task<int> postTimingOut(QByteArray body) {
        std::exception_ptr failure;
        int made = 0;
        try {
            auto posting = post(std::move(body));
            made = co_await std::move(posting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return made;
        if (!madeLate)
            std::rethrow_exception(failure);
        throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("late"));
    }

    static QCoro::Task<QString> givenKey(QString key) { co_return key; }

    QSet<int> things;
    QSet<int> others; // made by another member
    int nextId = 1;
    bool listable = true;
    bool keyed = false;
    Press current;
    int posts = 0;
    QList<QByteArray> keysSent;
    QSet<QByteArray> keysMade;
    QHash<QByteArray, int> madeByKey;
    bool madeLate = false; // an answer held past the time-out: the item is made at the next press
};

// Each case is one member's presses of the same create. However often it is pressed, the item is made at
// most once: a lost answer is settled by listing; while nothing can be listed, nothing is sent again and
// the press is told "may have been done"; once listable, the item made is found or made now.
TEST_F(CreateInDoubtTest, AnItemIsMadeOnceHoweverOftenItIsPressed) {
    using O = WriteOutcome;
    struct Case {
        const char* name;
        std::vector<Press> presses;
        int made; // items of this member in the end
        bool inDoubt;
    };
    const Case cases[] = {
        {"answered", {{Making::answerOk, true, true, false, O::saved, true}}, 1, false},
        {"made, then cut: found", {{Making::doneThenCut, true, true, false, O::saved, true}}, 1, false},
        {"cut before it was made: kept in doubt, the next press looks and makes it",
         {{Making::cutUndone, true, true, false, O::unknown, true},
          {Making::answerOk, true, true, false, O::saved, true}},
         1,
         false},
        {"not answered in time, made after the look: kept in doubt, the next press finds it",
         {{Making::doneAfterTimeOut, true, true, false, O::unknown, true},
          {Making::answerOk, true, true, false, O::saved, false}},
         1,
         false},
        {"refused: nothing made, nothing kept", {{Making::refuse, true, true, false, O::failed, true}}, 0, false},
        {"not listable before the create: nothing is sent",
         {{Making::answerOk, false, false, false, O::failed, false}},
         0,
         false},
        {"made, cut, the look fails: the doubt is kept and nothing is sent until it can look",
         {{Making::doneThenCut, true, false, false, O::unknown, true},
          {Making::answerOk, false, false, false, O::unknown, false},
          {Making::answerOk, false, false, false, O::unknown, false},
          {Making::answerOk, true, true, false, O::saved, false}},
         1,
         false},
        {"cut before it was made, the look fails: made once it can look",
         {{Making::cutUndone, true, false, false, O::unknown, true},
          {Making::answerOk, false, false, false, O::unknown, false},
          {Making::answerOk, true, true, false, O::saved, true}},
         1,
         false},
        {"another member made one meanwhile: not told apart, the doubt stays and nothing is sent again",
         {{Making::doneThenCut, true, true, true, O::unknown, true},
          {Making::answerOk, true, true, false, O::unknown, false},
          {Making::answerOk, true, true, false, O::unknown, false}},
         1,
         true},
        {"made, cut, the look fails and stays failing",
         {{Making::doneThenCut, true, false, false, O::unknown, true}},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        things = {100};
        others = {100};
        nextId = 1;
        posts = 0;
        keyed = false;
        keysMade.clear();
        madeByKey.clear();
        madeLate = false;
        const auto doubts = std::make_shared<CreateDoubts>();
        int sent = 0;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            SCOPED_TRACE(i);
            if (std::exchange(madeLate, false))
                things.insert(nextId++);
            current = c.presses[i];
            listable = current.listableBefore;
            // A new holder each press, as a screen opened again makes: the doubts are below it.
            CreatesInDoubt<QSet<int>, int> creates(doubts);
            CreatesInDoubt<QSet<int>, int>::Ways ways;
            ways.area = QStringLiteral("test");
            ways.listBefore = [] { return listed(); };
            ways.find = [](QSet<int> before) { return findMade(std::move(before)); };
            std::function<QCoro::Task<int>(QSet<int>)> send = [this](QSet<int>) { return postTimingOut("thing"); };
            const CreateResult<int> result =
                test::await(creates.create(QStringLiteral("thing"), std::move(ways), std::move(send)));
            // Nothing sent says why: an earlier create could not be looked for, or nothing could be listed.
            if (!result.sent && result.outcome != O::saved) {
                const std::optional<CreateNotSent> notSent = createNotSent(result.failure);
                ASSERT_TRUE(notSent);
                EXPECT_EQ(notSent->earlierInDoubt(), result.outcome == O::unknown);
            }
            EXPECT_EQ(result.outcome, current.outcome);
            EXPECT_EQ(result.sent, current.sent);
            EXPECT_EQ(posts - sent, current.sent ? 1 : 0);
            sent = posts;
            EXPECT_EQ(result.item.has_value(), result.outcome == O::saved);
            EXPECT_EQ(result.failure != nullptr, result.outcome != O::saved);
            if (result.item) {
                EXPECT_TRUE(things.contains(*result.item));
                EXPECT_FALSE(others.contains(*result.item)) << "never another member's";
            }
        }
        EXPECT_EQ((things - others).size(), c.made);
        EXPECT_EQ(doubts->contains(QStringLiteral("thing")), c.inDoubt);
    }
}

// A create the service knows again by its own key is sent again with that key after a lost answer, and
// the service answers the item it made; the next create after an answer has a key of its own.
TEST_F(CreateInDoubtTest, AKeyedCreateGoesAgainWithItsFirstKey) {
    keyed = true;
    const auto doubts = std::make_shared<CreateDoubts>();
    CreatesInDoubt<QString, int> creates(doubts);
    const auto press = [&](Making does, const char* key) {
        current = Press{.does = does};
        CreatesInDoubt<QString, int>::Ways ways;
        ways.area = QStringLiteral("test");
        ways.listBefore = [key = QString::fromLatin1(key)] { return givenKey(key); };
        std::function<QCoro::Task<int>(QString)> send = [](QString key) { return post(key.toUtf8()); };
        return test::await(creates.create(QStringLiteral("button"), std::move(ways), std::move(send)));
    };
    EXPECT_EQ(press(Making::doneThenCut, "k1").outcome, WriteOutcome::unknown);
    EXPECT_TRUE(creates.inDoubt(QStringLiteral("button")));
    EXPECT_EQ(press(Making::cutUndone, "k2").outcome, WriteOutcome::unknown);
    const CreateResult<int> answered = press(Making::answerOk, "k3");
    EXPECT_EQ(answered.outcome, WriteOutcome::saved);
    EXPECT_EQ(answered.item, 1);
    EXPECT_FALSE(creates.inDoubt(QStringLiteral("button")));
    EXPECT_EQ(press(Making::answerOk, "k4").item, 2);
    EXPECT_EQ(keysSent, (QList<QByteArray>{"k1", "k1", "k1", "k4"}));
    EXPECT_EQ(things.size(), 2);
}

// An earlier create that may have made an item not told from another member's: the member is asked before
// anything is sent. No keeps the doubt and sends nothing; yes ends it and makes one.
TEST_F(CreateInDoubtTest, AskedAboutAnEarlierCreateTheMemberDecides) {
    const auto doubts = std::make_shared<CreateDoubts>();
    int asked = 0;
    const auto press = [&](Making does, bool othersMakeOne, bool answer) {
        current = Press{.does = does, .othersMakeOne = othersMakeOne};
        CreatesInDoubt<QSet<int>, int> creates(doubts);
        CreatesInDoubt<QSet<int>, int>::Ways ways;
        ways.area = QStringLiteral("test");
        ways.listBefore = [] { return listed(); };
        ways.find = [](QSet<int> before) { return findMade(std::move(before)); };
        ways.askAgain = [&asked, answer]() -> QCoro::Task<bool> {
            ++asked;
            return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(answer);
        };
        std::function<QCoro::Task<int>(QSet<int>)> send = [](QSet<int>) { return post("thing"); };
        return test::await(creates.create(QStringLiteral("thing"), std::move(ways), std::move(send)));
    };
    EXPECT_EQ(press(Making::doneThenCut, true, false).outcome, WriteOutcome::unknown);
    EXPECT_EQ(asked, 0) << "a lost answer is not asked about";
    const CreateResult<int> declined = press(Making::answerOk, false, false);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(declined.declined);
    EXPECT_FALSE(declined.sent);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(doubts->contains(QStringLiteral("thing")));
    const CreateResult<int> another = press(Making::answerOk, false, true);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(another.outcome, WriteOutcome::saved);
    EXPECT_TRUE(another.sent);
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(doubts->contains(QStringLiteral("thing")));
}

// The rows a row add may have made: made after the newest row held before (whatever their number or id, a freed
// number too), holding what the add sent, or empty for an add that sent nothing. A row found is never the add's
// own: another member may have made it with the same values. The look reads pages, newest first, only down to
// the first row held before; an add whose first read failed, or whose rows held before are all gone since, has
// nothing to look by.
TEST(RowAdd, NamesTheRowsMadeSinceThatHoldWhatItSentAndTakesNone) {
    const auto row = [](std::int64_t num, std::int64_t id, const char* value) {
        ViewerRowDto r;
        r.rowNum = num;
        r.dataRowId = id;
        r.cells.insert(QStringLiteral("1"), QString::fromLatin1(value));
        return r;
    };
    using Sent = QList<QPair<QString, QString>>;
    using Named = std::optional<QList<std::int64_t>>;
    const auto named = [](QList<std::int64_t> ids) { return Named{std::move(ids)}; };
    const Sent nothing;
    const Sent title{{QStringLiteral("1"), QStringLiteral("Call Mina")}};
    const ViewerRowDto newest = row(1, 8, "old"); // the newest row before the add
    QList<ViewerRowDto> many;                     // a table of 70 rows, ids 1..70, all held before
    for (int i = 1; i <= 70; ++i)
        many.append(row(i, i, "old"));
    struct Case {
        const char* name;
        QList<ViewerRowDto> now; // in the order they were made: the reads give them newest first
        Sent sent;
        Named held;  // the ids of the newest rows before the add; empty: the table was empty
        Named mayBe; // empty: not made; none: nothing bounds the look
        int pagesRead;
    };
    const Case cases[] = {
        {"nothing new: not made", {row(2, 5, "Call Mina"), newest}, title, named({8, 5}), named({}), 1},
        {"a new row under a number freed meanwhile: may be it",
         {newest, row(1, 9, "Call Mina")},
         title,
         named({8}),
         named({9}),
         1},
        {"a new row with a lower id than the old ones: its place counts, not its id",
         {newest, row(3, 4, "Call Mina")},
         title,
         named({8}),
         named({4}),
         1},
        {"two new rows holding the values",
         {newest, row(3, 9, "Call Mina"), row(4, 10, "Call Mina")},
         title,
         named({8}),
         named({10, 9}),
         1},
        {"new rows, none holding the values: not made",
         {newest, row(3, 9, ""), row(4, 10, "x")},
         title,
         named({8}),
         named({}),
         1},
        {"an empty add and one new empty row", {newest, row(2, 9, "")}, nothing, named({8}), named({9}), 1},
        {"an empty add and a new row holding values: not the one made",
         {newest, row(2, 9, "x")},
         nothing,
         named({8}),
         named({}),
         1},
        {"a long table: only the pages down to the rows held before",
         many + QList<ViewerRowDto>{row(71, 71, "Call Mina")}, title, named({70, 69, 68}), named({71}), 1},
        {"the table was empty before: every row is new", {row(1, 9, "Call Mina")}, title, named({}), named({9}), 1},
        {"the newest row held before is gone, an older one bounds the look",
         {row(2, 5, "x"), row(3, 9, "Call Mina")},
         title,
         named({8, 5}),
         named({9}),
         1},
        {"every row held before is gone: nothing named",
         {row(2, 5, "x"), row(3, 9, "Call Mina")},
         title,
         named({8}),
         std::nullopt,
         1},
        {"no bound: nothing read, nothing named", {row(2, 9, "Call Mina")}, title, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pages = 0;
        const NewestRowsRead read = [&pages, now = c.now](std::int64_t, std::int64_t limit,
                                                          std::int64_t offset) -> QCoro::Task<ViewerRowsDto> {
            ++pages;
            QList<ViewerRowDto> newestFirst(now.crbegin(), now.crend());
            co_return ViewerRowsDto{newestFirst.mid(offset, limit), static_cast<std::int64_t>(newestFirst.size())};
        };
        RowAdd add;
        add.tableId = 7;
        add.heldIds = c.held;
        add.values = c.sent;
        EXPECT_EQ(test::await(rowsAddMayBe(read, add)), c.mayBe);
        EXPECT_EQ(pages, c.pagesRead);
        // As the look of a lost create: never an item; the rows it may be, or none when it surely made none.
        const bool toldNone = c.mayBe && c.mayBe->isEmpty();
        try {
            EXPECT_EQ(test::await(findRowAdd(read, add)), std::nullopt);
            EXPECT_TRUE(toldNone);
        } catch (const CreateNotToldApart& notToldApart) {
            EXPECT_FALSE(toldNone);
            EXPECT_EQ(notToldApart.mayBe(), c.mayBe.value_or(QList<std::int64_t>{}));
        }
    }

    // Before an add: one read of the newest rows, their ids kept; none kept in an empty table; a read that fails,
    // or rows without ids, leave no bound and let the add go.
    int reads = 0;
    const NewestRowsRead read = [&reads, &many](std::int64_t, std::int64_t limit,
                                                std::int64_t) -> QCoro::Task<ViewerRowsDto> {
        ++reads;
        EXPECT_EQ(limit, kRowAddHeldRows);
        if (reads == 3)
            throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("x"));
        if (reads == 4) {
            ViewerRowDto noId;
            noId.rowNum = 1;
            co_return ViewerRowsDto{{noId}, 1};
        }
        co_return ViewerRowsDto{reads == 1 ? QList<ViewerRowDto>{many.last(), many.first()} : QList<ViewerRowDto>{}, 0};
    };
    EXPECT_EQ(test::await(beforeRowAdd(read, QStringLiteral("test"), 7, title)).heldIds, named({70, 1}));
    EXPECT_EQ(test::await(beforeRowAdd(read, QStringLiteral("test"), 7, title)).heldIds, named({}));
    const RowAdd unbounded = test::await(beforeRowAdd(read, QStringLiteral("test"), 7, title));
    EXPECT_EQ(unbounded.heldIds, std::nullopt);
    EXPECT_EQ(unbounded.values, title);
    EXPECT_EQ(test::await(beforeRowAdd(read, QStringLiteral("test"), 7, title)).heldIds, std::nullopt);
}

} // namespace
} // namespace vl

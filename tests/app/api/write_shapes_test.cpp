// Creates and removals whose answer is lost, against a loopback service that does the write and then cuts
// the connection, or refuses it as the service does a retry of a write already done.
#include "app/api/write_shapes.h"
#include "app/api/create_in_doubt.h"
#include "app/l10n/bind_text.h"
#include "kit/http/http_error.h"
#include "tests/app/state/session_fixture.h"

#include <boost/json.hpp>

#include <QSet>

namespace vl {
namespace {

using test::Answer;
using test::RecordedRequest;

// To the client doneThenCut and cutUndone look the same, a connection closed without an answer.
// Just a later read of /things tells them apart.
enum class Does { doneThenCut, cutUndone, answerOk, refuse };

// Plays a service that holds a set of ids. GET /things lists them, while DELETE /things/1 and POST
// /things both go through write(), where does picks how the write ends. A test sets does, refusal
// and readFails, sends a write, and compares the outcome with the number of list reads the service
// saw.
class WriteShapesTest : public test::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        server.route("GET", "/things", [this](const RecordedRequest&) {
            // Counted before the failure check, so a read answered 503 counts too; rows with an
            // unreadable list expect 1, not 0.
            ++reads;
            if (readFails)
                return Answer::json(503, R"({"error": "UNAVAILABLE"})");
            boost::json::array ids;
            for (const int id : things)
                ids.push_back(id);
            return Answer::json(200,
                                QByteArray::fromStdString(boost::json::serialize(boost::json::object{{"data", ids}})));
        });
        // The delete takes out id 1 and the post adds id 9. Taking out an id that is not in the
        // set changes nothing.
        server.route("DELETE", "/things/1",
                     [this](const RecordedRequest&) { return write([this] { things.remove(1); }); });
        server.route("POST", "/things", [this](const RecordedRequest&) { return write([this] { things.insert(9); }); });
    }

    // doIt runs before the answer is built, so with doneThenCut the set has already changed when
    // the client sees the connection drop. With cutUndone and refuse it never runs and the set
    // stays as it was.
    Answer write(const std::function<void()>& doIt) {
        switch (does) {
        case Does::doneThenCut:
            doIt();
            return Answer{.closeWithoutAnswer = true};
        case Does::cutUndone:
            return Answer{.closeWithoutAnswer = true};
        case Does::answerOk:
            doIt();
            return Answer::json(200, R"({"data": {"id": 9}})");
        case Does::refuse:
            return Answer::json(refusal.first, refusal.second);
        }
        // Each Does value returns inside the switch, so this is reached just for a value outside
        // the enum.
        return {};
    }

    // Gives the ids the service lists now. A 503 comes out as an exception at the co_await, so a
    // failed read cannot pass for an empty list, which would look like a finished removal.
    QCoro::Task<QSet<int>> listed() {
        auto reading = apiClient().get(QStringLiteral("/things"));
        const kit::http::Response answer = co_await std::move(reading);
        QSet<int> ids;
        for (const auto& id : answer.data.as_object().at("data").as_array())
            ids.insert(int(id.as_int64()));
        co_return ids;
    }

    // Hands back the failure instead of throwing it, the form in which the settling functions take
    // it. Null means the write was answered with success. Whatever is not DELETE is sent as a
    // POST.
    std::exception_ptr send(QByteArray method) {
        try {
            if (method == "DELETE")
                test::await(apiClient().deleteResource(QStringLiteral("/things/1")));
            else
                test::await(apiClient().post(QStringLiteral("/things")));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    QSet<int> things{1};
    Does does = Does::answerOk;
    // Status and body of the answer, used just while does is refuse.
    QPair<int, QByteArray> refusal{400, "{}"};
    bool readFails = false;
    int reads = 0;
};

// A delete or removal of what the member saw counts as done when the service says it is gone, or when
// a lost answer or a refusal is followed by a read that finds it gone.
TEST_F(WriteShapesTest, RemovalsFoundGoneAreDone) {
    struct Case {
        const char* name;
        // Whether id 1 is listed when the delete arrives. False stands for a retry whose first try
        // already removed it.
        bool heldBefore;
        Does does;
        QPair<int, QByteArray> refusal;
        bool readFails;
        WriteOutcome outcome;
        int reads;
    };
    // The refusals differ in how much the answer alone settles. A 404 or an ALREADY_LEFT is saved
    // with no read. A 403 NOT_OPERATOR needs one read: with id 1 gone it is saved, with id 1 still
    // listed it is failed. If the read fails as well, a refused removal is failed, because the
    // service did answer, while a cut one stays unknown. A 503 is failed with no read.
    const Case cases[] = {
        {"answered", true, Does::answerOk, {}, false, WriteOutcome::saved, 0},
        {"done, then the connection cut", true, Does::doneThenCut, {}, false, WriteOutcome::saved, 1},
        {"cut before it was done", true, Does::cutUndone, {}, false, WriteOutcome::failed, 1},
        {"cut, and the read fails too", true, Does::doneThenCut, {}, true, WriteOutcome::unknown, 1},
        {"a retry answered 404",
         false,
         Does::refuse,
         {404, R"({"error": "MEMBER_NOT_FOUND"})"},
         false,
         WriteOutcome::saved,
         0},
        {"a retry answered already",
         false,
         Does::refuse,
         {400, R"({"error": "ALREADY_LEFT"})"},
         false,
         WriteOutcome::saved,
         0},
        {"a hand-over retried once the role is gone",
         false,
         Does::refuse,
         {403, R"({"error": "NOT_OPERATOR"})"},
         false,
         WriteOutcome::saved,
         1},
        {"refused, and still there",
         true,
         Does::refuse,
         {403, R"({"error": "NOT_OPERATOR"})"},
         false,
         WriteOutcome::failed,
         1},
        {"refused, and unreadable",
         true,
         Does::refuse,
         {400, R"({"error": "OPERATOR_MUST_TRANSFER"})"},
         true,
         WriteOutcome::failed,
         1},
        {"a server fault is not read back",
         true,
         Does::refuse,
         {503, R"({"error": "UNAVAILABLE"})"},
         false,
         WriteOutcome::failed,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so all its state is set anew for each. reads goes back to 0
        // before the delete is sent, and since the delete does not count as a read, the total is
        // what settling asked for.
        things = c.heldBefore ? QSet<int>{1} : QSet<int>{};
        does = c.does;
        refusal = c.refusal;
        readFails = c.readFails;
        reads = 0;
        const std::exception_ptr failure = send("DELETE");
        // Kept in a named variable because the coroutine reaches this through the closure, which
        // must still exist when the list answer wakes it.
        std::function<QCoro::Task<bool>()> isGone = [this]() -> QCoro::Task<bool> {
            auto reading = listed();
            const QSet<int> ids = co_await std::move(reading);
            co_return !ids.contains(1);
        };
        const WriteOutcome outcome = test::await(settleRemoval(failure, QStringLiteral("test"), isGone));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(reads, c.reads);
    }
}

// What a failed write tells: while the service may have done it, "may have been done" (or "sent") and why,
// a connection cut or an answer that did not come in time; otherwise the screen's own text, or the failure's
// sentence without one. A write settled by reading says "may" only while its outcome is unknown.
TEST_F(WriteShapesTest, FailedWritesSayWhatIsKnownWithTheScreensOwnText) {
    const AppLocalizations& l = currentLocalizations();
    const QString own = QStringLiteral("Failed to rename channel");
    // The service adds id 9 and then closes, but this test needs just the exception, which is
    // reused in several rows below.
    does = Does::doneThenCut;
    const std::exception_ptr cut = send("POST");
    server.route("POST", "/late", [](const RecordedRequest&) {
        Answer answer = Answer::json(200, "{}");
        // Ten times the 200 ms receive time-out set below, so the client gives up long before the
        // answer is due and the failure is a time-out rather than a cut.
        answer.delay = std::chrono::milliseconds(2000);
        return answer;
    });
    apiClient().options().receiveTimeout = std::chrono::milliseconds(200);
    std::exception_ptr late;
    try {
        test::await(
            apiClient().post(QStringLiteral("/late"), kit::http::RequestBody::json(boost::json::object{{"n", 1}})));
    } catch (...) {
        late = std::current_exception();
    }
    does = Does::refuse;
    refusal = {400, R"({"error":"INVALID_PARAMETER"})"};
    const std::exception_ptr refused = send("POST");
    // A null here would mean the write went through, and the rows below would then check texts for
    // a success.
    ASSERT_TRUE(cut && late && refused);
    // The same two failures as a caller gets them after a read-back that could not decide. The
    // wrapped cause still has to choose between the cut and the time-out wording.
    const std::exception_ptr unknownCut = std::make_exception_ptr(WriteOutcomeUnknown(cut));
    const std::exception_ptr unknownLate = std::make_exception_ptr(WriteOutcomeUnknown(late));
    // Nothing sent by a create that could not look first: an instant refusal of the look is no time-out.
    const std::exception_ptr earlierUnchecked = std::make_exception_ptr(CreateNotSent(refused, true));
    // Both wrap the same refusal and differ in the flag alone: true is expected to give the text
    // about an earlier create in doubt, false the one about the unchecked list.
    const std::exception_ptr listUnread = std::make_exception_ptr(CreateNotSent(refused, false));

    struct Case {
        const char* name;
        std::exception_ptr failure;
        // Picks the overload under test: with a value the settled outcome is passed along, without
        // one the text is drawn from the failure alone.
        std::optional<WriteOutcome> settled; // none: not read back
        std::optional<QString> fallback;
        QString write;
        QString sent;
    };
    const QString refusedText = errorMessage(l, refused);
    // The settled outcome outranks the failure. The plain cut gives the "may have been done" text
    // when nothing was read back, yet the same exception with WriteOutcome::failed gives the
    // screen's own text, since the read showed the write missing. The write and sent columns
    // differ just where the write is in doubt; refusals and creates never sent read the same in
    // both.
    const Case cases[] = {
        {"cut", cut, std::nullopt, own, l.writeMayHaveBeenDoneCut(), l.writeMayHaveBeenSentCut()},
        {"not answered in time", late, std::nullopt, own, l.writeMayHaveBeenDone(), l.writeMayHaveBeenSent()},
        {"unknown after a cut", unknownCut, std::nullopt, own, l.writeMayHaveBeenDoneCut(),
         l.writeMayHaveBeenSentCut()},
        {"unknown after a time-out", unknownLate, std::nullopt, std::nullopt, l.writeMayHaveBeenDone(),
         l.writeMayHaveBeenSent()},
        {"refused, own text", refused, std::nullopt, own, own, own},
        {"refused, no own text", refused, std::nullopt, std::nullopt, refusedText, refusedText},
        {"cut, read back unknown", unknownCut, WriteOutcome::unknown, own, l.writeMayHaveBeenDoneCut(),
         l.writeMayHaveBeenSentCut()},
        {"cut, read back without it", cut, WriteOutcome::failed, own, own, own},
        {"refused, settled", refused, WriteOutcome::failed, std::nullopt, refusedText, refusedText},
        {"an earlier create in doubt not looked for", earlierUnchecked, WriteOutcome::unknown, own,
         l.createNotSentEarlierInDoubt(), l.createNotSentEarlierInDoubt()},
        {"the same, once thrown as unknown", std::make_exception_ptr(WriteOutcomeUnknown(earlierUnchecked)),
         std::nullopt, own, l.createNotSentEarlierInDoubt(), l.createNotSentEarlierInDoubt()},
        {"nothing sent: the list before unreadable", listUnread, WriteOutcome::failed, own, l.createNotSentUnchecked(),
         l.createNotSentUnchecked()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.settled) {
            EXPECT_EQ(writeFailureText(l, *c.settled, c.failure, c.fallback), c.write);
            EXPECT_EQ(sendFailureText(l, *c.settled, c.failure, c.fallback), c.sent);
        } else {
            EXPECT_EQ(writeFailureText(l, c.failure, c.fallback), c.write);
            EXPECT_EQ(sendFailureText(l, c.failure, c.fallback), c.sent);
        }
    }
}

} // namespace
} // namespace vl

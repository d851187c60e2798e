// Reading a value in doubt again until it is settled, in virtual time: when each read goes out, and when
// the reads end.
#include "app/api/reread.h"
#include "kit/async/clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace vl::test {
namespace {

// What each read answers, in turn: settled, not yet, or a failure; every read takes 300 ms.
enum class Read { settled, notYet, fails };

struct Reader {
    explicit Reader(kit::VirtualClock& clock) : clock(clock) {}
    kit::VirtualClock& clock;
    std::deque<Read> answers;
    QList<qint64> sentAt; // monotonic ms at which each read went out

    std::function<QCoro::Task<bool>()> read() {
        return [this]() -> QCoro::Task<bool> {
            sentAt.append(clock.monotonicMs());
            const Read answer = answers.empty() ? Read::settled : answers.front();
            if (!answers.empty())
                answers.pop_front();
            co_await clock.delay(300);
            if (answer == Read::fails)
                throw std::runtime_error("unreachable");
            co_return answer == Read::settled;
        };
    }
};

// Reads go out 2 s after the doubt and then twice as long after each read that did not settle it, up to
// a minute; a read that settles it is the last.
TEST(RereadUntilSettled, ReadsBackOffUntilOneSettlesIt) {
    struct Case {
        const char* name;
        std::deque<Read> answers;
        QList<qint64> sentAt;
    };
    const Case cases[] = {
        {"settled at once", {Read::settled}, {2000}},
        {"failing", {Read::fails, Read::fails, Read::settled}, {2000, 2300 + 4000, 6600 + 8000}},
        {"not known yet counts as failing", {Read::notYet, Read::settled}, {2000, 2300 + 4000}},
        {"never more than a minute apart",
         {Read::fails, Read::fails, Read::fails, Read::fails, Read::fails, Read::fails, Read::fails, Read::settled},
         {2000, 6300, 14600, 30900, 63200, 123500, 183800, 244100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::VirtualClock clock;
        Reader reader(clock);
        reader.answers = c.answers;
        RereadUntilSettled reread(QStringLiteral("test"), reader.read(), clock);
        reread.start();
        EXPECT_TRUE(reread.running());
        clock.advance(600000);
        EXPECT_EQ(reader.sentAt, c.sentAt);
        EXPECT_FALSE(reread.running());
        EXPECT_EQ(clock.pendingTimers(), 0u);

        // A new doubt starts over at 2 s.
        reader.sentAt.clear();
        reread.start();
        clock.advance(600000);
        EXPECT_EQ(reader.sentAt, QList<qint64>{602000});
    }
}

// A doubt that begins while a read is on its way may be newer than what that read saw: another read
// follows 2 s after it, even when it settled the older doubt. A stop, or the end of the owner, ends the
// reads, including the one a read on its way would have scheduled.
TEST(RereadUntilSettled, ADoubtDuringAReadIsReadAgainAndAStopEndsTheReads) {
    enum class During { start, stop, destroy };
    struct Case {
        const char* name;
        During during;
        QList<qint64> sentAt;
    };
    const Case cases[] = {
        {"new doubt during a read", During::start, {2000, 2300 + 2000}},
        {"stopped during a read", During::stop, {2000}},
        {"owner gone during a read", During::destroy, {2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::VirtualClock clock;
        Reader reader(clock);
        reader.answers = {Read::settled, Read::settled};
        auto reread = std::make_unique<RereadUntilSettled>(QStringLiteral("test"), reader.read(), clock);
        reread->start();
        clock.advance(2100); // the first read is on its way
        ASSERT_EQ(reader.sentAt.size(), 1);
        switch (c.during) {
        case During::start:
            reread->start();
            break;
        case During::stop:
            reread->stop();
            break;
        case During::destroy:
            reread.reset();
            break;
        }
        clock.advance(600000);
        EXPECT_EQ(reader.sentAt, c.sentAt);
        if (reread) {
            EXPECT_FALSE(reread->running());
        }
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

} // namespace
} // namespace vl::test

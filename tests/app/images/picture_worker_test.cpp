// Pictures decoded in the picture worker: hostile ones are refused at the worker's bounds without holding up
// the pictures behind them or the app's memory, a worker killed or crashed is replaced, the program is found
// from any working folder, and the workers end with the app.
#include "app/images/image_decoder.h"
#include "app/images/picture_worker.h"
#include "app/images/picture_worker_watch.h"
#include "tests/support/await.h"
#include "tests/support/image_bytes.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/wrapped_pictures.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak of resident memory (VmHWM) afresh.
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    if (end >= 0 && text.mid(end + 2, 1) != "Z")
        return false;
    // Ended, not reaped yet, and so have its other threads, which hold its files until they have.
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1;
}

// The state /proc gives a process (its main thread): 'S' asleep, 'R' runnable, 'T' stopped.
char stateOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() ? text[end + 2] : char(0);
}

// A small memory bound, so that no test waits for a worker to fill 768 MiB; the workers running now were
// started with the app's bounds and go.
class PictureWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PictureWorkerBounds small;
        small.memoryMiB = 256;
        setPictureWorkerBounds(small);
        endPictureWorkers();
    }
    void TearDown() override {
        setPictureWorkerProgramForTests({});
        setPictureWorkerBounds({});
        endPictureWorkers();
    }

    // Workers started from now on are the fake worker answering as `how` says (fake_picture_worker.cpp); the
    // running ones go.
    QString answerWith(const char* how) {
        const QString program = fakes_.filePath(QStringLiteral("worker-") + QLatin1String(how));
        EXPECT_TRUE(QFile::exists(program) || QFile::link(QStringLiteral(VL_FAKE_PICTURE_WORKER), program));
        setPictureWorkerProgramForTests(program);
        endPictureWorkers();
        return program;
    }

    QTemporaryDir fakes_;
};

bool greenOf(const DecodedImage& decoded, QSize size) {
    return !decoded.unanswered && decoded.image.size() == size && decoded.image.pixelColor(0, 0) == QColor(Qt::green);
}

// Waits a generous while for a lane on another thread to be `done`; one still waiting then is made to give up
// (its workers ended, with no backstop left) so that its thread can be joined, and the answer is false.
bool laneDone(const std::function<bool()>& done) {
    if (QTest::qWaitFor(done, 60000))
        return true;
    PictureWorkerBounds none;
    none.backstop = 0ms;
    setPictureWorkerBounds(none);
    while (!done()) {
        endPictureWorkers();
        QTest::qWait(50);
    }
    return false;
}

// Runs a lane of these pictures on a thread of its own, as the decoder's lanes do, and waits for every answer.
// A lane still waiting after a generous while is made to give up (its workers ended, no backstop), so that the
// test fails rather than hangs.
std::vector<DecodedImage> answersOfALane(std::vector<std::pair<QByteArray, QSize>> pictures) {
    std::deque<PictureJob> jobs;
    std::vector<DecodedImage> answers(pictures.size());
    std::atomic<std::size_t> answered{0};
    for (std::size_t i = 0; i < pictures.size(); ++i)
        jobs.push_back({pictures[i].first, pictures[i].second, Qt::KeepAspectRatio,
                        [&answers, &answered, i](DecodedImage decoded) {
                            answers[i] = std::move(decoded);
                            ++answered;
                        }});
    std::thread lane([&jobs] {
        runPictureLane([&jobs](bool) -> std::optional<PictureJob> {
            if (jobs.empty())
                return std::nullopt;
            PictureJob job = std::move(jobs.front());
            jobs.pop_front();
            return job;
        });
    });
    const bool done = laneDone([&] { return answered.load() == pictures.size(); });
    lane.join();
    EXPECT_TRUE(done) << "the lane still waited";
    return answers;
}

TEST_F(PictureWorkerTest, HostilePicturesAreRefusedWithoutHoldingOthersOrTheAppsMemory) {
    const QByteArray claiming = pngClaiming2GiB();
    // About 400 KB: 400 chunks of 1 MiB of text each, which the reader would keep (twice that as UTF-16).
    const QByteArray textPng = pngWithChunks(pngBytes(1, 1, Qt::red), pngTextChunk("zTXt", 1 << 20).repeated(400));
    QByteArray jpeg = jpegOfScans(gradientImage(2048, 2048), 1000);
    jpeg.insert(2, QByteArray::fromHex("FFE30000")); // an APP3 segment of length 0 right after the start
    const QByteArray svgz = svgzOfSize(320ll << 20);
    // Empty: refused. An SVG whose data: picture cannot be read within the bounds may show without it; an icon
    // whose PNG loses its text shows what is left.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize mayShowAs;
        bool mustShow = false;
    } cases[] = {
        {"a PNG whose chunk claims 2 GiB, in an ICO", icoOfPng(claiming), {}},
        {"a PNG of compressed text, in an ICO", icoOfPng(textPng), {1, 1}, true},
        {"a PNG whose chunk claims 2 GiB, as an SVG data: picture",
         svgWithDataPicture("image/png", claiming),
         {40, 40}},
        {"a JPEG of 1,000 scans behind an empty APP3 segment", jpeg, {}},
        {"a compressed SVG inside a compressed SVG", gzipped(svgz), {}},
        {"a compressed SVG as an SVG data: picture", svgWithDataPicture("image/svg+xml", svgz), {40, 40}},
    };
    ASSERT_LT(icoOfPng(claiming).size(), 100);
    resetPeakMemory();
    const qint64 residentBefore = statusKiB("VmRSS:");
    std::vector<std::unique_ptr<ScaledPicture>> hostile;
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 1 << 20) << c.name;
        auto& picture = hostile.emplace_back(std::make_unique<ScaledPicture>());
        picture->setBytes(c.bytes);
        picture->show({400, 400}, Qt::KeepAspectRatio);
    }
    // Queued behind them, in either lane.
    ScaledPicture smallRaster;
    smallRaster.setBytes(pngBytes(40, 30, Qt::green));
    smallRaster.show({40, 30}, Qt::KeepAspectRatio);
    ScaledPicture smallSvg;
    smallSvg.setBytes(slowSvgBytes(3, 20));
    smallSvg.show({20, 20}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return smallRaster.decoded() && smallSvg.decoded(); }, 60000));
    EXPECT_EQ(smallRaster.image().size(), QSize(40, 30));
    EXPECT_EQ(smallSvg.image().size(), QSize(20, 20));
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hostile[i]->decoded(); }, 60000));
        if (cases[i].mustShow) {
            EXPECT_FALSE(hostile[i]->refused());
        }
        if (cases[i].mayShowAs.isEmpty()) {
            EXPECT_TRUE(hostile[i]->refused());
        } else if (!hostile[i]->refused()) {
            EXPECT_EQ(hostile[i]->image().size(), cases[i].mayShowAs);
        }
    }
    // Each of them asks the reader for gigabytes: the workers were ended, the app never held any of it.
    EXPECT_LT(statusKiB("VmHWM:") - residentBefore, 64 * 1024) << "KiB past the resident memory before";
}

TEST_F(PictureWorkerTest, AWorkerKilledOrGoneIsReplaced) {
    const QByteArray png = pngBytes(40, 30, Qt::red);
    kit::LifeGuard guard;
    ASSERT_FALSE(await(decodeImage(png, {40, 30}, Qt::KeepAspectRatio, guard.token())).image.isNull());
    // Idle workers gone (killed by someone else, or crashed): the next pictures go to fresh ones.
    const std::vector<qint64> before = pictureWorkerProcesses();
    ASSERT_FALSE(before.empty());
    for (const qint64 pid : before)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(before.begin(), before.end(), processGone); }, 10000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(await(decodeImage(png, {40, 30}, Qt::KeepAspectRatio, guard.token())).image.size(), QSize(40, 30));
    // A worker killed while it holds the picture: the picture is asked of a fresh worker; killed again too, it
    // goes unanswered, neither shown nor refused, and the next picture is decoded by another. The workers hold
    // the picture without answering, so that each is killed while it has it, however slow the machine.
    const QString silent = answerWith("silent");
    PictureWorkerBounds holding;
    holding.stall = 1h;
    setPictureWorkerBounds(holding);
    DecodedImage held;
    std::atomic<bool> answered{false};
    std::thread lane([&] {
        held = decodeInWorker(png, {40, 30}, Qt::KeepAspectRatio);
        answered = true;
    });
    std::vector<qint64> killed;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        qint64 holder = 0;
        const bool asleep = QTest::qWaitFor(
            [&] {
                QFile said(silent + QStringLiteral(".asleep"));
                holder = said.open(QIODevice::ReadOnly) ? said.readAll().toLongLong() : 0;
                return holder > 0 && std::find(killed.begin(), killed.end(), holder) == killed.end();
            },
            60000);
        EXPECT_TRUE(asleep) << "no worker was handed the picture";
        if (!asleep)
            break;
        ::kill(pid_t(holder), SIGKILL);
        killed.push_back(holder);
    }
    EXPECT_TRUE(laneDone([&] { return answered.load(); }));
    lane.join();
    EXPECT_TRUE(held.unanswered);
    EXPECT_TRUE(held.image.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(killed.begin(), killed.end(), processGone); }, 10000));
    setPictureWorkerProgramForTests({});
    setPictureWorkerBounds({});
    endPictureWorkers();
    ScaledPicture next;
    next.setBytes(slowSvgBytes(3, 20));
    next.show({20, 20}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.decoded(); }, 60000));
    EXPECT_EQ(next.image().size(), QSize(20, 20));
}

// A worker the app ends (endPictureWorkers) while a lane holds it never serves again: the lane ends it rather
// than give it back, and the next picture goes to a fresh one. Before, it was given back killed but not yet
// gone, and the next picture sent to it used up one of that picture's two tries.
TEST_F(PictureWorkerTest, AWorkerEndedWhileALaneHoldsItNeverServesAgain) {
    answerWith("good");
    const QByteArray png = pngBytes(40, 30, Qt::red);
    std::atomic<bool> answered{false};
    bool ended = false;
    std::vector<qint64> killed;
    std::thread lane([&] {
        bool given = false;
        runPictureLane([&](bool) -> std::optional<PictureJob> {
            if (!given) {
                given = true;
                return PictureJob{png, {10, 10}, Qt::KeepAspectRatio, [&](DecodedImage) { answered = true; }};
            }
            if (answered && !ended) { // answered, and the lane still holds its worker
                killed = pictureWorkerProcesses();
                endPictureWorkers();
                ended = true;
            }
            return std::nullopt;
        });
    });
    lane.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(killed.empty());
    for (const qint64 pid : pictureWorkerProcesses())
        EXPECT_EQ(std::find(killed.begin(), killed.end(), pid), killed.end()) << pid << " was kept";
    EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
}

// How many pictures each worker answered, by process id, from what the fake workers started through `program`
// wrote beside it.
std::map<qint64, int> servedBy(const QString& program) {
    std::map<qint64, int> served;
    QFile said(program + QStringLiteral(".served"));
    if (said.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : said.readAll().split('\n')) {
            if (!line.isEmpty())
                ++served[line.toLongLong()];
        }
    }
    return served;
}

// The pictures of the lane below, which the test hands it as it goes; `next(true)` waits for one until the test
// says there are no more.
class HandedPictures {
public:
    void add(PictureJob job) {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            jobs_.push_back(std::move(job));
        }
        more_.notify_one();
    }
    void finish() {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            finished_ = true;
        }
        more_.notify_one();
    }
    std::optional<PictureJob> next(bool wait) {
        std::unique_lock<std::mutex> locked(lock_);
        if (wait)
            more_.wait(locked, [this] { return !jobs_.empty() || finished_; });
        if (jobs_.empty())
            return std::nullopt;
        PictureJob job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

private:
    std::mutex lock_;
    std::condition_variable more_;
    std::deque<PictureJob> jobs_;
    bool finished_ = false;
};

// A picture in decode when the app ends its workers (a sign-out, and a sign-in after it) goes unanswered, as
// does the one handed ahead to that worker and one asked before the end that the lane takes only after it: no
// worker started after the end is handed any of them. The next picture goes to a worker started after the end.
// Before, the lane kept them and asked a fresh worker, which then served the next member.
TEST_F(PictureWorkerTest, APictureDecodingAtAnEndIsNeverDecodedAfterIt) {
    for (const int ends : {1, 2}) {
        SCOPED_TRACE(ends);
        const QString program = answerWith("asleep");
        const QString asleep = program + QStringLiteral(".asleep");
        QFile::remove(asleep);
        QFile::remove(program + QStringLiteral(".served"));
        PictureWorkerBounds bounds;
        bounds.stall = 1h;
        bounds.backstop = 1h;
        setPictureWorkerBounds(bounds);
        const QByteArray png = pngBytes(40, 30, Qt::red);
        constexpr int kAsked = 4;
        std::array<DecodedImage, kAsked> answers;
        std::array<std::atomic<bool>, kAsked> answered{};
        const auto job = [&](int i, QSize box) {
            return PictureJob{png, box, Qt::KeepAspectRatio, [&answers, &answered, i](DecodedImage decoded) {
                                  answers[std::size_t(i)] = std::move(decoded);
                                  answered[std::size_t(i)] = true;
                              }};
        };
        HandedPictures pictures;
        pictures.add(job(0, {13, 10})); // 13 px wide: the worker sleeps on it
        pictures.add(job(1, {10, 10})); // handed ahead to that worker
        std::thread lane([&pictures] { runPictureLane([&pictures](bool wait) { return pictures.next(wait); }); });
        const auto sleeper = [&asleep] {
            QFile said(asleep);
            return said.open(QIODevice::ReadOnly) ? said.readAll().toLongLong() : 0;
        };
        const bool decoding = QTest::qWaitFor([&] { return sleeper() > 0; }, 60000);
        EXPECT_TRUE(decoding) << "no worker was handed the picture";
        const qint64 holder = sleeper();
        const std::vector<qint64> before = pictureWorkerProcesses();
        PictureJob late = job(2, {10, 10}); // asked before the end
        for (int i = 0; i < ends; ++i)
            endPictureWorkers();
        pictures.add(std::move(late));
        const auto earlierAnswered = [&] { return answered[0] && answered[1] && answered[2]; };
        // Answered, or taken up again by another worker (which sleeps on it for ever).
        EXPECT_TRUE(QTest::qWaitFor([&] { return earlierAnswered() || sleeper() != holder; }, 60000));
        EXPECT_EQ(sleeper(), holder) << "a worker started after the end decoded the picture";
        if (!earlierAnswered()) { // the lane is made to give up, so that its thread can be joined
            PictureWorkerBounds none;
            none.backstop = 0ms;
            setPictureWorkerBounds(none);
            laneDone(earlierAnswered);
            setPictureWorkerBounds(bounds);
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(answers[std::size_t(i)].unanswered);
            EXPECT_TRUE(answers[std::size_t(i)].image.isNull());
        }
        EXPECT_TRUE(servedBy(program).empty()) << "a worker answered a picture asked before the end";

        pictures.add(job(3, {10, 10})); // asked after the end
        const bool next = laneDone([&] { return answered[3].load(); });
        EXPECT_TRUE(next);
        pictures.finish();
        lane.join();
        if (!decoding || !next)
            continue;
        EXPECT_TRUE(greenOf(answers[3], {10, 10}));
        const std::map<qint64, int> served = servedBy(program);
        ASSERT_EQ(served.size(), 1u);
        const qint64 server = served.begin()->first;
        EXPECT_NE(server, holder);
        EXPECT_EQ(std::find(before.begin(), before.end(), server), before.end()) << "started before the end";
    }
}

// A picture whose worker did not answer in time is not refused: it is asked again, and shown. The worker holds
// its answer for ever, so that the backstop is what ends it.
TEST_F(PictureWorkerTest, APictureUnansweredIsAskedAgain) {
    answerWith("silent");
    PictureWorkerBounds none;
    none.backstop = 0ms;
    none.stall = 1h;
    setPictureWorkerBounds(none);
    ScaledPicture picture;
    picture.setBytes(pngBytes(40, 30, Qt::red));
    picture.show({40, 30}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture.decoding(); }, 60000));
    EXPECT_FALSE(picture.decoded());
    EXPECT_FALSE(picture.refused());
    setPictureWorkerProgramForTests({});
    setPictureWorkerBounds({});
    endPictureWorkers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.decoded(); }, 60000));
    EXPECT_EQ(picture.image().size(), QSize(40, 30));
}

// A worker asleep on a picture, with no CPU time, or one that only wakes to sleep again, is ended at the stall
// bound rather than at the backstop: the picture goes unanswered (asked again later, not refused) and the one
// handed ahead to that worker goes to a fresh one.
TEST_F(PictureWorkerTest, AWorkerAsleepOnAPictureIsEndedAndItsPicturesAskedAgain) {
    for (const char* how : {"asleep", "waking"}) {
        SCOPED_TRACE(how);
        const QString program = answerWith(how);
        PictureWorkerBounds bounds;
        bounds.stall = 200ms;
        bounds.backstop = 1h;
        setPictureWorkerBounds(bounds);
        const QByteArray png = pngBytes(40, 30, Qt::red);
        // 13 px wide: the worker sleeps on it.
        const std::vector<DecodedImage> answers = answersOfALane({{png, {13, 10}}, {png, {10, 10}}});
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0].unanswered);
        EXPECT_TRUE(answers[0].image.isNull());
        EXPECT_TRUE(greenOf(answers[1], {10, 10})) << "the picture handed ahead";
        QFile asleep(program + QStringLiteral(".asleep"));
        if (std::string(how) == "asleep") {
            ASSERT_TRUE(asleep.open(QIODevice::ReadOnly));
            const qint64 pid = asleep.readAll().toLongLong();
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(processGone(pid)) << "the worker asleep was left";
        }
    }
}

// A worker whose decode goes past its CPU time is ended by the lane even when its own timer does not end it (a
// worker taken over can disarm it and block the signal of its CPU limit): the picture is refused, and the
// worker took about its bound, not the CPU time of its whole life.
TEST_F(PictureWorkerTest, AWorkerPastTheCpuTimeOfItsDecodeIsEndedWhateverItDoesToItsTimer) {
    answerWith("spinning");
    PictureWorkerBounds bounds;
    bounds.cpuTime = 1s;
    bounds.stall = 1h;
    bounds.backstop = 1h;
    setPictureWorkerBounds(bounds);
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const std::vector<DecodedImage> answers = answersOfALane({{pngBytes(40, 30, Qt::red), {10, 10}}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].image.isNull());
    EXPECT_FALSE(answers[0].unanswered) << "refused, as past its bound";
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const rusage& usage) {
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // Its life's bound would be 18 s (8 decodes and 10 s), its hard limit 23 s.
    EXPECT_LT(seconds(after) - seconds(before), 6.0) << "CPU seconds the spinning worker took";
}

// A worker serves a bounded number of pictures, and for a bounded time from its first: past either it is
// retired, in a lane's burst too (handed no more than it has room for), and the next pictures go to fresh ones.
TEST_F(PictureWorkerTest, AWorkerIsRetiredAfterItsPicturesOrItsTime) {
    const struct {
        const char* name;
        int pictures;
        std::chrono::milliseconds lifetime;
        int most; // pictures one worker answers
    } cases[] = {
        {"three pictures", 3, 1h, 3},
        {"no time past its first picture", 1000, 0ms, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = answerWith("good");
        QFile::remove(program + QStringLiteral(".served"));
        PictureWorkerBounds bounds;
        bounds.pictures = c.pictures;
        bounds.lifetime = c.lifetime;
        setPictureWorkerBounds(bounds);
        const QByteArray png = pngBytes(40, 30, Qt::red);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10})) << "alone " << i;
        const std::vector<DecodedImage> burst =
            answersOfALane(std::vector<std::pair<QByteArray, QSize>>(7, {png, {10, 10}}));
        for (const DecodedImage& answer : burst)
            EXPECT_TRUE(greenOf(answer, {10, 10})) << "in a burst";
        const std::map<qint64, int> served = servedBy(program);
        int answered = 0;
        for (const auto& [pid, pictures] : served) {
            EXPECT_LE(pictures, c.most) << pid;
            answered += pictures;
        }
        EXPECT_EQ(answered, 11);
    }
}

// An idle worker that has read a picture and then computes (taken over by it, and at work on something no one
// asked) is ended, and no lane is handed it again. Before, it spun until the CPU limit of its whole life.
TEST_F(PictureWorkerTest, AnIdleWorkerThatUsesCpuTimeIsEnded) {
    const QString program = answerWith("idlespinning");
    PictureWorkerBounds bounds;
    bounds.cpuTime = 1h; // its life's CPU limit out of the way
    setPictureWorkerBounds(bounds);
    EXPECT_TRUE(greenOf(decodeInWorker(pngBytes(40, 30, Qt::red), {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    const std::map<qint64, int> served = servedBy(program);
    ASSERT_EQ(served.size(), 1u);
    const qint64 spinning = served.begin()->first;
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(spinning); }, 60000)) << "still at work";
    const std::vector<qint64> left = pictureWorkerProcesses();
    EXPECT_EQ(std::find(left.begin(), left.end(), spinning), left.end());
}

// A worker stopped (by a debugger, or with the app by job control) has no CPU time either, but what holds it is
// not its picture: it is not ended, and answers once it goes on.
TEST_F(PictureWorkerTest, AStoppedWorkerIsNotTakenForAsleep) {
    answerWith("good");
    PictureWorkerBounds bounds;
    bounds.stall = 50ms;
    bounds.backstop = 1h;
    setPictureWorkerBounds(bounds);
    const QByteArray png = pngBytes(40, 30, Qt::red);
    ASSERT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    const std::vector<qint64> stopped = pictureWorkerProcesses();
    ASSERT_FALSE(stopped.empty());
    for (const qint64 pid : stopped)
        ::kill(pid_t(pid), SIGSTOP);
    DecodedImage answer;
    std::thread lane([&] { answer = decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio); });
    QTest::qWait(1000); // the stall bound many times over, stopped
    for (const qint64 pid : stopped)
        ::kill(pid_t(pid), SIGCONT);
    lane.join();
    EXPECT_TRUE(greenOf(answer, {10, 10}));
}

// A worker starved by a busy machine, waiting for a core most of the time, is not taken for stalled: its picture
// is answered, however often the stall bound passes meanwhile. Here it shares its one core with busy programs,
// each in a session of its own as the worker is (so that no grouping of sessions spares it): eight of them, or
// two with the worker at the lowest scheduling weight, where it gets well under a hundredth of the core (before,
// that was ended as stalled: its wait counted only up to eight times its CPU time).
TEST_F(PictureWorkerTest, AWorkerWaitingForACoreIsNotStalled) {
    const struct {
        const char* name;
        const char* how;
        int busy;
        int nice;
        std::chrono::milliseconds stall;
    } cases[] = {
        {"a fair share of a crowded core", "starved", 8, 0, 200ms},
        {"the lowest weight on a busy core", "starvedbrief", 2, 19, 2s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = answerWith(c.how);
        QFile::remove(program + QStringLiteral(".computing"));
        PictureWorkerBounds bounds;
        bounds.stall = c.stall;
        bounds.backstop = 1h;
        setPictureWorkerBounds(bounds);
        DecodedImage answer;
        std::atomic<bool> answered{false};
        std::thread lane([&] {
            answer = decodeInWorker(pngBytes(40, 30, Qt::red), {10, 10}, Qt::KeepAspectRatio);
            answered = true;
        });
        qint64 pid = 0;
        const bool computing = QTest::qWaitFor(
            [&] {
                QFile said(program + QStringLiteral(".computing"));
                pid = said.open(QIODevice::ReadOnly) ? said.readAll().toLongLong() : 0;
                return pid > 0;
            },
            60000);
        EXPECT_TRUE(computing);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(sched_getcpu(), 0), &one);
        std::vector<std::unique_ptr<QProcess>> busy;
        for (int i = 0; i < c.busy; ++i) {
            auto& loop = busy.emplace_back(std::make_unique<QProcess>());
            loop->start(QStringLiteral("setsid"),
                        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (loop->waitForStarted())
                ::sched_setaffinity(pid_t(loop->processId()), sizeof one, &one);
        }
        if (computing) {
            // Its weight, and its session's where the kernel weighs sessions against each other.
            EXPECT_EQ(::setpriority(PRIO_PROCESS, id_t(pid), c.nice), 0);
            QFile group(QStringLiteral("/proc/%1/autogroup").arg(pid));
            if (c.nice != 0 && group.exists()) {
                EXPECT_TRUE(group.open(QIODevice::WriteOnly) && group.write(QByteArray::number(c.nice)) > 0);
            }
            ::sched_setaffinity(pid_t(pid), sizeof one, &one);
        }
        EXPECT_TRUE(laneDone([&] { return answered.load(); }));
        for (const auto& loop : busy) {
            loop->kill();
            loop->waitForFinished();
        }
        lane.join();
        EXPECT_TRUE(greenOf(answer, {10, 10})) << "ended as stalled";
    }
}

// What the lane reads of a worker: a process asleep has its CPU time, its wait for a core and its switches off
// a core standing still; one stopped is told so, and one gone; one that sleeps in a loop leaves its core of its
// own accord, and one that spins on a core it shares gains CPU time and is preempted.
TEST(PictureWorkerLookTest, TellsStoppedAndGoneAndCountsTimeOnACoreAndWhyItLeftOne) {
    const auto thread = [](const std::optional<PictureWorkerLook>& look) {
        return look && look->threads.size() == 1 ? look->threads[0] : PictureWorkerThread{-1};
    };
    QProcess sleeping;
    sleeping.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeping.waitForStarted());
    const qint64 pid = sleeping.processId();
    std::optional<PictureWorkerLook> look;
    // Asleep: what it ran and waited, and its switches, stand still from one look to the next.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<PictureWorkerLook> last = look;
            look = lookAtPictureWorker(pid);
            const PictureWorkerThread was = thread(last);
            const PictureWorkerThread is = thread(look);
            return last && look && stateOf(pid) == 'S' && last->cpuNs == look->cpuNs && is.tid == pid &&
                   was.waitedNs == is.waitedNs && was.slept == is.slept && was.preempted == is.preempted;
        },
        60000));
    EXPECT_FALSE(look->stopped);
    ::kill(pid_t(pid), SIGSTOP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(pid) == 'T'; }, 10000));
    look = lookAtPictureWorker(pid);
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->stopped);
    ::kill(pid_t(pid), SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (look = lookAtPictureWorker(pid)) && !look->stopped; }, 10000));
    sleeping.kill();
    ASSERT_TRUE(sleeping.waitForFinished());
    EXPECT_FALSE(lookAtPictureWorker(pid)) << "gone";

    // A shell that waits for a short sleep in a loop.
    QProcess waking;
    waking.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do sleep 0.01; done")});
    ASSERT_TRUE(waking.waitForStarted());
    const PictureWorkerThread woke = thread(lookAtPictureWorker(waking.processId()));
    ASSERT_GE(woke.tid, 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return thread(lookAtPictureWorker(waking.processId())).slept > woke.slept; }, 10000));
    waking.kill();
    waking.waitForFinished();

    // Two spinning shells held to one core.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    std::vector<std::unique_ptr<QProcess>> spinning;
    for (int i = 0; i < 2; ++i) {
        auto& spin = spinning.emplace_back(std::make_unique<QProcess>());
        spin->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        ASSERT_TRUE(spin->waitForStarted());
        ::sched_setaffinity(pid_t(spin->processId()), sizeof one, &one);
    }
    const qint64 spinner = spinning[0]->processId();
    const std::optional<PictureWorkerLook> first = lookAtPictureWorker(spinner);
    ASSERT_TRUE(first);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            look = lookAtPictureWorker(spinner);
            return look && look->cpuNs > first->cpuNs && thread(look).preempted > thread(first).preempted;
        },
        10000));
    for (const auto& spin : spinning) {
        spin->kill();
        spin->waitForFinished();
    }
}

// The stall bound counts what the worker ran and waited for a core over a stretch of at least the bound,
// whatever the looks found at their moments: one awake at every look but asleep between them made no progress,
// one starved by a busy machine (waiting for a core) did; a stopped worker and a failed look start afresh. A
// thread's wait counts in the share of its switches off a core that were preemptions: a decoder of low weight
// on a busy machine runs a hundredth of the time and is preempted every time, which is progress (before, its
// wait counted only up to eight times its CPU time, and it was stalled); threads that sleep in a loop wait for
// a core on every wake and run a little, which is none (before, that little let them hold their picture).
TEST(PictureWorkerStallTest, CountsTimeOnAndWaitingForACoreOverTheBound) {
    using Look = std::optional<PictureWorkerLook>;
    // A thread: its id, its wait for a core (ms), its sleeps and its preemptions so far.
    const auto thread = [](qint64 tid, double waitedMs, qint64 slept, qint64 preempted) {
        return PictureWorkerThread{tid, qint64(waitedMs * 1e6), slept, preempted};
    };
    const auto of = [](double cpuMs, std::vector<PictureWorkerThread> threads, bool stopped = false) {
        return Look{PictureWorkerLook{qint64(cpuMs * 1e6), std::move(threads), stopped}};
    };
    // One thread that only computes, preempted as often as it waited, and an idle one.
    const auto at = [&](double cpuMs, double waitedMs, bool stopped = false) {
        return of(cpuMs, {thread(1, waitedMs, 3, qint64(waitedMs)), thread(2, 0, 1, 0)}, stopped);
    };
    // Four threads sleeping 2 ms in a loop, `n` wakes each: every wake waits 2 ms for a core and runs 30 us, and
    // one switch in fifty is a preemption. Beside `threads`, which stand still.
    const auto sleeping = [&](double cpuMs, qint64 n, std::vector<PictureWorkerThread> threads = {}) {
        for (qint64 tid = 3; tid <= 6; ++tid)
            threads.push_back(thread(tid, 2.0 * double(n), n - n / 50, n / 50));
        return of(cpuMs + 0.12 * double(n), std::move(threads));
    };
    struct Step {
        int ms;
        Look look;
        bool stalled;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"asleep for the bound", {{0, at(5, 1), false}, {50, at(5, 1), false}, {100, at(5, 1), true}}},
        {"asleep, not yet for the bound", {{0, at(5, 1), false}, {99, at(5, 1), false}}},
        // 6 ms on a core around each look: a fifth, under a quarter.
        {"awake around every look",
         {{0, at(0, 0), false},
          {30, at(6, 0), false},
          {60, at(12, 0), false},
          {90, at(18, 0), false},
          {120, at(24, 0), true}}},
        {"a quarter of a core", {{0, at(0, 0), false}, {100, at(25, 0), false}, {200, at(50, 0), false}}},
        {"starved: waiting for a core all along, a tenth of one",
         {{0, at(0, 0), false}, {100, at(10, 90), false}, {200, at(20, 180), false}, {300, at(30, 270), false}}},
        {"a low weight on a busy machine: a hundredth of a core",
         {{0, at(0, 0), false},
          {100, at(1, 99), false},
          {200, at(2, 198), false},
          {300, at(3, 297), false},
          {400, at(4, 396), false}}},
        {"a little on a core, a little waiting for one", {{0, at(0, 0), false}, {100, at(12, 12), true}}},
        {"sleeping 2 ms in a loop, on a busy machine",
         {{0, sleeping(0, 0), false}, {50, sleeping(0, 12), false}, {100, sleeping(0, 25), true}}},
        {"decoding, then sleeping in a loop",
         {{0, at(0, 0), false},
          {100, at(10, 90), false},
          {150, at(15, 135), false},
          {200, sleeping(15, 12, {thread(1, 135, 3, 135)}), false},
          {250, sleeping(15, 25, {thread(1, 135, 3, 135)}), false},
          {300, sleeping(15, 37, {thread(1, 135, 3, 135)}), true}}},
        {"progress, then none",
         {{0, at(0, 0), false}, {100, at(60, 0), false}, {150, at(60, 0), false}, {200, at(60, 0), true}}},
        {"stopped for a while",
         {{0, at(5, 1), false},
          {60, at(5, 1, true), false},
          {120, at(5, 1), false},
          {200, at(5, 1), false},
          {220, at(5, 1), true}}},
        {"a look that failed",
         {{0, at(5, 1), false}, {60, std::nullopt, false}, {120, at(5, 1), false}, {220, at(5, 1), true}}},
        {"a thread ended, its wait gone from the sum",
         {{0, of(0, {thread(1, 50, 0, 50)}), false}, {100, of(10, {thread(3, 0, 0, 0)}), true}}},
        // Its wait counts from nought, not from the old thread's.
        {"a thread id used again",
         {{0, of(0, {thread(1, 500, 100, 0)}), false}, {100, of(5, {thread(1, 95, 0, 20)}), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWorkerStallWatch watch(100ms);
        const auto start = std::chrono::steady_clock::time_point() + 1h;
        for (const Step& step : c.steps)
            EXPECT_EQ(watch.stalled(step.look, start + std::chrono::milliseconds(step.ms)), step.stalled)
                << "at " << step.ms << " ms";
    }
    // The looks' moments are drawn within half a period either way.
    EXPECT_EQ(nextPictureWorkerLook(2500ms, 0.0), 1250ms);
    EXPECT_EQ(nextPictureWorkerLook(2500ms, 0.5), 2500ms);
    EXPECT_LT(nextPictureWorkerLook(2500ms, 0.9999), 3750ms);
    EXPECT_EQ(nextPictureWorkerLook(1ms, 0.0), 1ms);
}

// What a decode may take is its own CPU time, not the time a busy machine makes it wait: a worker stopped
// longer than that still answers; a picture that takes more is refused for good.
TEST_F(PictureWorkerTest, ADecodeIsBoundedByItsCpuTimeNotByTheClock) {
    PictureWorkerBounds tight;
    tight.cpuTime = 2000ms;
    setPictureWorkerBounds(tight);
    kit::LifeGuard guard;
    ASSERT_FALSE(
        await(decodeImage(pngBytes(40, 30, Qt::red), {40, 30}, Qt::KeepAspectRatio, guard.token())).image.isNull());
    const std::vector<qint64> stopped = pictureWorkerProcesses();
    ASSERT_FALSE(stopped.empty());
    for (const qint64 pid : stopped)
        ::kill(pid_t(pid), SIGSTOP);
    QTimer::singleShot(3000ms, [&stopped] {
        for (const qint64 pid : stopped)
            ::kill(pid_t(pid), SIGCONT);
    });
    const DecodedImage waited =
        await(decodeImage(pngBytes(400, 300, Qt::blue), {400, 300}, Qt::KeepAspectRatio, guard.token()));
    EXPECT_EQ(waited.image.size(), QSize(400, 300));

    ScaledPicture slow;
    slow.setBytes(slowSvgBytes(10000, 1600));
    slow.show({1600, 1600}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.decoded(); }, 120000));
    EXPECT_TRUE(slow.refused());
    slow.show({1600, 1600}, Qt::KeepAspectRatio);
    EXPECT_FALSE(slow.decoding()) << "refused for good";
}

// A lane hands its worker the next picture while it decodes one, so that the worker never waits for the lane
// between two pictures; what a lost worker was handed goes to a fresh one, neither refused nor unanswered.
TEST_F(PictureWorkerTest, ALaneHandsItsWorkerTheNextPictureBeforeTheLastIsAnswered) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("worker-fed"));
    ASSERT_TRUE(QFile::link(QStringLiteral(VL_FAKE_PICTURE_WORKER), program));
    setPictureWorkerProgramForTests(program);
    endPictureWorkers();
    const QByteArray png = pngBytes(40, 30, Qt::blue);
    for (const bool killWhileHanded : {false, true}) {
        SCOPED_TRACE(killWhileHanded ? "a worker killed while it holds two pictures" : "one worker");
        constexpr int kPictures = 5;
        std::deque<PictureJob> jobs;
        std::vector<DecodedImage> answers(kPictures);
        std::atomic<int> answered{0};
        for (int i = 0; i < kPictures; ++i) {
            // 11 px wide: another picture follows.
            const QSize box(i + 1 < kPictures ? 11 : 10, 10);
            jobs.push_back({png, box, Qt::KeepAspectRatio, [&answers, &answered, i](DecodedImage decoded) {
                                answers[size_t(i)] = std::move(decoded);
                                ++answered;
                            }});
        }
        std::thread lane([&jobs] {
            runPictureLane([&jobs](bool) -> std::optional<PictureJob> {
                if (jobs.empty())
                    return std::nullopt;
                PictureJob job = std::move(jobs.front());
                jobs.pop_front();
                return job;
            });
        });
        if (killWhileHanded) {
            // The first worker, as soon as it has begun: it holds a picture and is handed the next.
            std::vector<qint64> first;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !(first = pictureWorkerProcesses()).empty(); }, 60000));
            for (const qint64 pid : first)
                ::kill(pid_t(pid), SIGKILL);
        }
        lane.join();
        ASSERT_EQ(answered.load(), kPictures);
        for (int i = 0; i < kPictures; ++i) {
            SCOPED_TRACE(i);
            const DecodedImage& decoded = answers[size_t(i)];
            ASSERT_FALSE(decoded.image.isNull());
            EXPECT_FALSE(decoded.unanswered);
            EXPECT_EQ(decoded.image.pixelColor(0, 0), QColor(Qt::green)) << "answered before the next was handed";
        }
    }
}

// The app takes only what the worker gives: the size the box allows, its formats, sRGB or no colour space.
// Anything else is refused.
TEST_F(PictureWorkerTest, AnswersNoWorkerGivesAreRefused) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto answering = [&](const char* how) {
        const QString program = folder.filePath(QStringLiteral("worker-") + QLatin1String(how));
        ASSERT_TRUE(QFile::link(QStringLiteral(VL_FAKE_PICTURE_WORKER), program));
        setPictureWorkerProgramForTests(program);
        endPictureWorkers();
    };
    const QByteArray png = pngBytes(80, 80, Qt::red);
    kit::LifeGuard guard;
    const auto avatar = [&] {
        return await(decodeImage(png, {36, 36}, Qt::KeepAspectRatioByExpanding, guard.token()));
    };
    const auto green = [](const DecodedImage& decoded) {
        return decoded.image.size() == QSize(36, 36) && decoded.image.pixelColor(18, 18) == QColor(Qt::green);
    };
    answering("good");
    EXPECT_TRUE(green(avatar()));
    for (const char* how : {"huge", "widecolour", "format", "table", "file"}) {
        SCOPED_TRACE(how);
        answering(how);
        const DecodedImage decoded = avatar();
        EXPECT_TRUE(decoded.image.isNull());
        EXPECT_FALSE(decoded.unanswered);
    }
}

// An answer to another request than the one asked (a replay of an earlier answer, one sent before the picture
// was asked, one to no request at all) says that the worker is not to be trusted, not that this picture took it
// over: the worker is replaced and the picture asked of a fresh one, never refused.
TEST_F(PictureWorkerTest, AnAnswerToAnotherRequestHasThePictureAskedAgain) {
    const QByteArray png = pngBytes(80, 80, Qt::red);
    // Its first picture answered, the second answered with the first's sequence: a fresh worker answers it.
    answerWith("stale");
    EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    // A red dot for the next picture, sent before that one was asked, never passes for its answer.
    answerWith("unasked");
    EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    EXPECT_TRUE(greenOf(decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio), {10, 10}));
    // Every worker answers another sequence: unanswered, asked again later.
    answerWith("sequence");
    const DecodedImage never = decodeInWorker(png, {10, 10}, Qt::KeepAspectRatio);
    EXPECT_TRUE(never.image.isNull());
    EXPECT_TRUE(never.unanswered);
}

// The app is handed pictures in the colour space they are shown in: a profile is applied in the worker, so that
// the app neither reads one nor keeps its bytes with the image.
TEST(PictureWorkerColourTest, APictureComesInTheColourSpaceItIsShownIn) {
    const auto pngIn = [](const QColorSpace& space) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(qRgb(200, 40, 40));
        image.setColorSpace(space);
        return encodedImage(image, "PNG");
    };
    const QColorSpace own(QPointF(0.3127, 0.3290), QPointF(0.70, 0.29), QPointF(0.15, 0.80), QPointF(0.13, 0.05),
                          QColorSpace::TransferFunction::Gamma, 2.0);
    ASSERT_TRUE(own.isValid());
    const struct {
        const char* name;
        QColorSpace space;
        QColorSpace shown;
    } cases[] = {
        {"sRGB", QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::SRgb)},
        {"Display P3", QColorSpace(QColorSpace::DisplayP3), QColorSpace(QColorSpace::SRgb)},
        {"a profile of its own", own, QColorSpace(QColorSpace::SRgb)},
    };
    kit::LifeGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = pngIn(c.space);
        const DecodedImage decoded = await(decodeImage(png, {8, 8}, Qt::KeepAspectRatio, guard.token()));
        ASSERT_EQ(decoded.image.size(), QSize(8, 8));
        EXPECT_EQ(decoded.image.colorSpace(), c.shown);
        // The same colour as the picture's own converted to what the app is handed.
        QImage expected = QImage::fromData(png, "PNG");
        expected.convertToColorSpace(c.shown);
        EXPECT_EQ(decoded.image.pixel(4, 4), expected.pixel(4, 4));
    }
}

// Run by the test below in a process of its own, from another working folder: decodes a picture and says which
// workers it started; they must end with it.
TEST(PictureWorkerProgramTest, DISABLED_DecodesFromAnotherFolder) {
    std::printf("working folder: %s\n", qPrintable(QDir::currentPath()));
    std::printf("worker program: %s\n", qPrintable(pictureWorkerProgram()));
    kit::LifeGuard guard;
    const DecodedImage decoded =
        await(decodeImage(pngBytes(40, 30, Qt::red), {20, 20}, Qt::KeepAspectRatio, guard.token()));
    ASSERT_EQ(decoded.image.size(), QSize(20, 15));
    for (const qint64 pid : pictureWorkerProcesses())
        std::printf("worker: %lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
}

TEST(PictureWorkerProgramTest, IsFoundFromAnotherFolderAndEndsWithTheApp) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(elsewhere.path());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PictureWorkerProgramTest.DISABLED_DecodesFromAnotherFolder"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("working folder: ") + QDir(elsewhere.path()).canonicalPath()) ||
                output.contains(QStringLiteral("working folder: ") + elsewhere.path()))
        << output.toStdString();
    const QRegularExpressionMatch program = QRegularExpression(QStringLiteral("worker program: (\\S+)")).match(output);
    ASSERT_TRUE(program.hasMatch()) << output.toStdString();
    EXPECT_TRUE(QFileInfo(program.captured(1)).isAbsolute());
    std::vector<qint64> workers;
    for (auto found = QRegularExpression(QStringLiteral("worker: (\\d+)")).globalMatch(output); found.hasNext();)
        workers.push_back(found.next().captured(1).toLongLong());
    ASSERT_FALSE(workers.empty()) << output.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(workers.begin(), workers.end(), processGone); }, 10000))
        << "a worker outlived the app";
}

} // namespace
} // namespace vl::test

#include "tests/support/http/test_http_server.h"
#include "tests/support/mjpeg_avi.h"
#include "velmora/services/media_playback.h"

#include <QEventLoop>
#include <QImage>
#include <QLibrary>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace {

using vl::services::MediaFirstFrame;
namespace test = vl::test;
using vl::test::Answer;
using vl::test::TestHttpServer;

using FirstFrameFn = MediaFirstFrame* (*)();

FirstFrameFn moduleEntry() {
    QLibrary library(QStringLiteral(VL_MEDIA_MODULE_PATH));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    return reinterpret_cast<FirstFrameFn>(library.resolve("VlMediaPlayerModuleFirstFrame"));
}

// Runs one grab to its end; nullopt when onDone never came.
std::optional<QImage> grab(const QUrl& url, int timeoutMs, int* calls = nullptr) {
    const FirstFrameFn create = moduleEntry();
    if (!create)
        return std::nullopt;
    std::unique_ptr<MediaFirstFrame> grabber(create());
    std::optional<QImage> result;
    QEventLoop loop;
    grabber->onDone = [&](const QImage& image) {
        result = image;
        if (calls)
            ++*calls;
        loop.quit();
    };
    grabber->start(url, timeoutMs);
    EXPECT_FALSE(result.has_value()) << "answered from inside start()";
    QTimer::singleShot(timeoutMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    // A second answer would arrive on the next turns.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    return result;
}

// The server answers from a thread of its own: the player may open its address on the calling thread.
class MediaFirstFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(moduleEntry(), nullptr);
        thread_.start();
    }
    void TearDown() override {
        if (server_.thread() == &thread_)
            QMetaObject::invokeMethod(
                &server_, [this] { server_.moveToThread(QCoreApplication::instance()->thread()); },
                Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // After the routes are set.
    void serve() {
        server_.moveToThread(&thread_);
        bool listening = false;
        QMetaObject::invokeMethod(
            &server_, [&] { listening = server_.listen(); }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(listening);
    }
    QThread thread_;
    TestHttpServer server_;
};

TEST_F(MediaFirstFrameTest, FirstFrameOfAServedVideo) {
    Answer video;
    video.headers = {{"Content-Type", "video/x-msvideo"}};
    // The first picture red, then other colours: the grab hands back the first one.
    video.body = test::mjpegAvi(160, 96, {Qt::red, Qt::green, Qt::blue, Qt::green, Qt::blue});
    server_.route("GET", "/clip.avi", video);
    serve();

    int calls = 0;
    const auto frame = grab(QUrl(server_.baseUrl() + QStringLiteral("/clip.avi")), 10000, &calls);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(frame->isNull()) << "the module decoded no frame";
    EXPECT_EQ(frame->size(), QSize(160, 96));
    for (const QPoint at : {QPoint(4, 4), QPoint(80, 48), QPoint(155, 90)}) {
        const QColor colour = frame->pixelColor(at);
        EXPECT_GT(colour.red(), 200);
        EXPECT_LT(colour.green(), 60);
        EXPECT_LT(colour.blue(), 60);
    }
}

TEST_F(MediaFirstFrameTest, NoFrameGivesANullImage) {
    server_.route("GET", "/notes.avi", Answer::text(200, QByteArray(4096, 'x')));
    server_.route("GET", "/missing.avi", Answer::text(404, "no"));
    Answer hang;
    hang.hang = true;
    server_.route("GET", "/hang.avi", hang);
    serve();

    struct Case {
        QString address;
        int timeoutMs;
    };
    const Case cases[] = {
        {server_.baseUrl() + QStringLiteral("/notes.avi"), 10000},
        {server_.baseUrl() + QStringLiteral("/missing.avi"), 10000},
        {server_.baseUrl() + QStringLiteral("/hang.avi"), 500}, // the time limit ends it
        {QStringLiteral("file:///etc/hostname"), 10000},        // only http and https
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        int calls = 0;
        const auto frame = grab(QUrl(c.address), c.timeoutMs, &calls);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->isNull());
        EXPECT_EQ(calls, 1);
    }
}

// A player opening a source that stalls (a relay whose download went silent) leaves the window's thread
// free: its loop turns on while the open waits, and the player goes without waiting for the open. The service
// lets go of the request only after a bound no sound run comes near, so an open that held the thread, or a
// release that waited for it, comes back only after the service let go.
TEST_F(MediaFirstFrameTest, APlayerOpeningAStalledSourceDoesNotHoldTheWindow) {
    constexpr std::chrono::seconds bound(20);
    Answer stall;
    stall.delay = bound;
    stall.closeWithoutAnswer = true;
    server_.route("GET", "/stalled.avi", stall);
    auto asked = std::make_shared<std::atomic<bool>>(false);
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    // Set on the server's thread before the close, which is timed from a moment later.
    QObject::connect(&server_, &TestHttpServer::requestReceived, &server_, [this, asked, letGo, bound] {
        *asked = true;
        QTimer::singleShot(bound, &server_, [letGo] { *letGo = true; });
    });
    serve();
    QLibrary library(QStringLiteral(VL_MEDIA_MODULE_PATH));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto create = reinterpret_cast<vl::services::MediaPlayback* (*)(QWidget*, bool)>(
        library.resolve("VlMediaPlayerModuleCreate"));
    ASSERT_NE(create, nullptr);
    std::unique_ptr<vl::services::MediaPlayback> player(create(nullptr, false));
    ASSERT_NE(player, nullptr);
    bool invalid = false;
    player->onStatus = [&](vl::services::MediaPlayback::Status status) {
        invalid = invalid || status == vl::services::MediaPlayback::Status::Invalid;
    };
    player->setSource(QUrl(server_.baseUrl() + QStringLiteral("/stalled.avi")));
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->load(); }, 10000));
    int turns = 0;
    std::function<void()> turn = [&] {
        if (++turns < 20)
            QTimer::singleShot(0, turn);
    };
    QTimer::singleShot(0, turn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns == 20; }, 10000));
    EXPECT_FALSE(*letGo) << "the open held the calling thread";
    EXPECT_FALSE(invalid);
    player.reset();
    EXPECT_FALSE(*letGo) << "releasing the player waited for its open";
}

} // namespace

#include "tests/support/http/test_http_server.h"
#include "velmora/services/media_playback.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using vl::services::MediaFirstFrame;
using vl::test::Answer;
using vl::test::TestHttpServer;

// A Motion-JPEG AVI written here: every frame a JPEG of the same picture, red on the left, blue on the right.
class AviWriter {
public:
    static QByteArray mjpeg(const QImage& picture, int frames, int fps) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 90);
        if (jpeg.size() % 2)
            jpeg.append('\0');
        const int w = picture.width();
        const int h = picture.height();

        QByteArray avih;
        u32(avih, 1000000 / fps);
        u32(avih, quint32(jpeg.size() * fps));
        u32(avih, 0);
        u32(avih, 0x10); // has an index
        u32(avih, quint32(frames));
        u32(avih, 0);
        u32(avih, 1);
        u32(avih, quint32(jpeg.size()));
        u32(avih, quint32(w));
        u32(avih, quint32(h));
        for (int i = 0; i < 4; ++i)
            u32(avih, 0);

        QByteArray strh = "vidsMJPG";
        u32(strh, 0);
        u32(strh, 0); // priority, language
        u32(strh, 0);
        u32(strh, 1);
        u32(strh, quint32(fps));
        u32(strh, 0);
        u32(strh, quint32(frames));
        u32(strh, quint32(jpeg.size()));
        u32(strh, 0xFFFFFFFF);
        u32(strh, 0);
        u16(strh, 0);
        u16(strh, 0);
        u16(strh, quint16(w));
        u16(strh, quint16(h));

        QByteArray strf;
        u32(strf, 40);
        u32(strf, quint32(w));
        u32(strf, quint32(h));
        u16(strf, 1);
        u16(strf, 24);
        strf += "MJPG";
        u32(strf, quint32(w * h * 3));
        for (int i = 0; i < 4; ++i)
            u32(strf, 0);

        const QByteArray strl = list("strl", chunk("strh", strh) + chunk("strf", strf));
        const QByteArray hdrl = list("hdrl", chunk("avih", avih) + strl);
        QByteArray movi;
        QByteArray idx;
        for (int i = 0; i < frames; ++i) {
            idx += "00dc";
            u32(idx, 0x10);
            u32(idx, quint32(4 + movi.size())); // from the "movi" type
            u32(idx, quint32(jpeg.size()));
            movi += chunk("00dc", jpeg);
        }
        QByteArray riff = "AVI " + hdrl + list("movi", movi) + chunk("idx1", idx);
        return chunk("RIFF", riff);
    }

private:
    static void u32(QByteArray& out, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    static void u16(QByteArray& out, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    static QByteArray chunk(const char* id, const QByteArray& body) {
        QByteArray out(id, 4);
        u32(out, quint32(body.size()));
        out += body;
        if (body.size() % 2)
            out.append('\0');
        return out;
    }
    static QByteArray list(const char* type, const QByteArray& body) {
        return chunk("LIST", QByteArray(type, 4) + body);
    }
};

QImage twoColours() {
    QImage image(160, 96, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 80, 96, Qt::red);
    p.fillRect(80, 0, 80, 96, Qt::blue);
    return image;
}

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
    video.body = AviWriter::mjpeg(twoColours(), 20, 10);
    server_.route("GET", "/clip.avi", video);
    serve();

    int calls = 0;
    const auto frame = grab(QUrl(server_.baseUrl() + QStringLiteral("/clip.avi")), 10000, &calls);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(frame->isNull()) << "the module decoded no frame";
    EXPECT_EQ(frame->size(), QSize(160, 96));
    const QColor left = frame->pixelColor(20, 48);
    const QColor right = frame->pixelColor(140, 48);
    EXPECT_GT(left.red(), 180);
    EXPECT_LT(left.blue(), 80);
    EXPECT_GT(right.blue(), 180);
    EXPECT_LT(right.red(), 80);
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

} // namespace

// The first frames of videos: a bounded number of grabs at a time, results kept by address, failures not
// tried again, and nothing but http and https handed to the player.
#include "app/widgets/media_playback.h"
#include "tests/app/screens/dm/message_list/fake_first_frames.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Drives the frame store with fake grabs that the test answers by hand, so no video is opened.
// Asking for an unknown address returns a null image and starts or queues a grab; an answer, good
// or empty, frees a place for the next address waiting. One-colour pictures of known size show
// whether the right image was kept and how it was scaled.
QImage picture(int w, int h, Qt::GlobalColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(VideoFirstFrames, AtMostTwoAtATimeCachedByAddress) {
    test::Grabs grabs;
    VideoFirstFrames frames(nullptr, grabs.factory());
    QSignalSpy finished(&frames, &VideoFirstFrames::finished);
    const QString a = QStringLiteral("https://files.example/a.mp4?sig=1");
    const QString b = QStringLiteral("http://files.example/b.mp4");
    const QString c = QStringLiteral("https://files.example/c.mp4");
    const QString d = QStringLiteral("https://files.example/d.mp4");
    // Six requests for four addresses: the repeated a and b must not start or queue a second grab.
    for (const QString& url : {a, b, c, d, a, b})
        EXPECT_TRUE(frames.frame(QUrl(url)).isNull());
    EXPECT_EQ(grabs.started, (QStringList{a, b})) << "the rest wait; an address is asked for once";
    EXPECT_EQ(grabs.live.front()->limit, VideoFirstFrames::kTimeoutMs);

    // One answer frees one place, so c starts while d still waits.
    grabs.find(a)->answer(picture(1920, 1080, Qt::green));
    EXPECT_EQ(grabs.started, (QStringList{a, b, c}));
    ASSERT_EQ(finished.size(), 1);
    const QImage kept = frames.frame(QUrl(a));
    // 1920x1080 shrinks by three, keeping its proportions.
    EXPECT_EQ(kept.size(), QSize(640, 360)) << "kept scaled down";
    EXPECT_EQ(kept.pixelColor(10, 10), QColor(Qt::green));

    grabs.find(b)->answer({}); // no frame: time-out, not a video, unreachable
    EXPECT_TRUE(frames.failed(QUrl(b)));
    EXPECT_TRUE(frames.frame(QUrl(b)).isNull());
    grabs.find(c)->answer(picture(64, 48, Qt::red));
    grabs.find(d)->answer(picture(64, 48, Qt::blue));
    // Lets the event loop run, so that grabs released later are gone before the counts are read.
    QTest::qWait(10);
    EXPECT_TRUE(grabs.live.empty());
    EXPECT_EQ(frames.running(), 0);
    EXPECT_EQ(grabs.started.size(), 4) << "a failed address is not tried again";
    EXPECT_LE(grabs.most, VideoFirstFrames::kParallel);
    // A picture already smaller than the bound keeps its size.
    EXPECT_EQ(frames.frame(QUrl(d)).size(), QSize(64, 48));
}

TEST(VideoFirstFrames, OnlyHttpAndHttpsReachThePlayer) {
    test::Grabs grabs;
    VideoFirstFrames frames(nullptr, grabs.factory());
    for (const char* url : {"file:///etc/passwd", "qrc:/clip.mp4", "data:video/mp4;base64,AAAA", "rtsp://cam/1",
                            "ftp://files.example/a.mp4"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(frames.frame(QUrl(QString::fromLatin1(url))).isNull());
        // Refused addresses count as failed at once, without a grab being made.
        EXPECT_TRUE(frames.failed(QUrl(QString::fromLatin1(url))));
    }
    EXPECT_TRUE(grabs.started.isEmpty());
}

TEST(VideoFirstFrames, WithoutTheModuleEveryGrabFailsQuietly) {
    // A factory that returns null stands for a build without the media module.
    VideoFirstFrames frames(nullptr, [] { return std::unique_ptr<services::MediaFirstFrame>(); });
    QSignalSpy finished(&frames, &VideoFirstFrames::finished);
    EXPECT_TRUE(frames.frame(QUrl(QStringLiteral("https://files.example/a.mp4"))).isNull());
    EXPECT_TRUE(frames.frame(QUrl(QStringLiteral("https://files.example/b.mp4"))).isNull());
    // Both failures are reported with no event loop run in between, and neither keeps a place
    // taken.
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(frames.running(), 0);
}

} // namespace
} // namespace vl

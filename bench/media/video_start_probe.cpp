// A page video whose file arrives slowly: a 150-picture AVI of 640 x 360 sent in 10 pieces 400 ms apart (4 s
// in all), the way the widget tests send it. Each round shows a new video widget and records the share of the
// file that had arrived, and the time since the widget was shown, when the player was ready and when the first
// picture was painted. Prints each round, then the median, lowest and highest of each figure.
#include "app/config/app_config.h"
#include "app/screens/page/widgets/media_views.h"
#include "app/storage/token_storage.h"
#include "tests/support/http/test_http_server.h"
#include "tests/support/mjpeg_avi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using vl::MediaPlayback;
using vl::VideoDesignView;

// Runs the event loop so the server, the download and the player can progress, and asks done()
// every 5 ms until it holds or the time is up. done() may be called again after it first returned
// true, so a callback that records something has to guard against recording it twice.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Asked once before exec(), because a quit() sent to a loop that isn't running yet is lost; a
    // condition that already holds returns without waiting.
    if (!done())
        loop.exec();
    // Asked afresh, since the timeout ends the loop through the same quit() as success does.
    return done();
}

// Grabs the player's widget and reads its centre pixel: anything but pure black counts as a
// painted picture. This works only with test frames that are never black in the middle.
bool showsAPicture(VideoDesignView* video) {
    MediaPlayback* player = video->player();
    if (!player || !player->videoWidget() || !player->videoWidget()->isVisible())
        return false;
    const QImage shot = player->videoWidget()->grab().toImage();
    return !shot.isNull() && shot.pixelColor(shot.rect().center()) != QColor(Qt::black);
}

// -1 marks a moment not seen yet; the polling callback in main tests the times for it, so the
// first sighting is kept.
struct Round {
    double shareReady = -1;
    double sharePicture = -1;
    qint64 msReady = -1;
    qint64 msPicture = -1;
};

void printSpread(const char* name, std::vector<double> values) {
    if (values.empty())
        return;
    // Sorts its own copy. With an even count the median is the upper of the two middle values: for
    // 10 rounds, index 5, the sixth smallest.
    std::sort(values.begin(), values.end());
    std::printf("%-22s median %8.3f  lowest %8.3f  highest %8.3f\n", name, values[values.size() / 2], values.front(),
                values.back());
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform plugin while being constructed; a
    // platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument that isn't a number reads as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QList<QColor> frames;
    // The hue moves 7 degrees a frame and wraps (frame 52 gets 364 % 360 = 4), while the value of
    // 220 keeps each frame away from black, as showsAPicture() needs.
    for (int i = 0; i < 150; ++i)
        frames << QColor::fromHsv(i * 7 % 360, 200, 220);
    vl::test::Answer answer;
    answer.body = vl::test::mjpegAvi(640, 360, frames);
    answer.headers = {{"Content-Type", "application/octet-stream"}};
    answer.bodyPieces = 10;
    answer.bodyGap = std::chrono::milliseconds(400);
    vl::test::TestHttpServer server;
    server.route("GET", "/api/file/image", answer);
    if (!server.listen()) {
        std::fprintf(stderr, "no loopback server\n");
        return 1;
    }
    vl::ScopedBaseUrlsForTesting urls(vl::BaseUrls{server.baseUrl(), QStringLiteral("https://web.test"), {}, {}});
    vl::TokenStorage::instance().setAccessToken(QStringLiteral("member-token"));

    vl::WidgetConfigDto widget;
    widget.id = QStringLiteral("w1");
    widget.type = QStringLiteral("videoDesign");
    widget.properties = boost::json::parse(R"({"fileUri": "design/slow.avi"})").as_object();

    std::printf("file %lld bytes in 10 pieces 400 ms apart\n", static_cast<long long>(answer.body.size()));
    std::printf("round  share ready  share picture  ms ready  ms picture\n");
    std::vector<Round> results;
    for (int i = 0; i < rounds; ++i) {
        // Owns the layout and the video, so both are destroyed at the end of the round and the
        // next starts with a new widget.
        QWidget box;
        auto* layout = new QVBoxLayout(&box);
        auto* video = new VideoDesignView(widget);
        layout->addWidget(video);
        box.resize(420, 280);
        QElapsedTimer clock;
        clock.start();
        box.show();
        Round round;
        const bool ended = spinUntil(
            [&] {
                if (round.msReady < 0 && video->face() == VideoDesignView::Face::Playing) {
                    round.msReady = clock.elapsed();
                    round.shareReady = video->downloadedFraction();
                }
                // Once the picture is recorded, the first test spares the costly grab on later
                // polls.
                if (round.msPicture < 0 && showsAPicture(video)) {
                    round.msPicture = clock.elapsed();
                    round.sharePicture = video->downloadedFraction();
                }
                // An early picture doesn't end the round: it goes on until the whole file is in,
                // or the video fails.
                return (round.msPicture >= 0 && video->downloadedFraction() == 1.0) ||
                       video->face() == VideoDesignView::Face::Failed;
            },
            30000);
        // A failed video also makes spinUntil() return true, so the face is checked besides the
        // timeout.
        if (!ended || video->face() == VideoDesignView::Face::Failed) {
            std::fprintf(stderr, "round %d: the video did not play\n", i + 1);
            return 1;
        }
        std::printf("%5d  %11.3f  %13.3f  %8lld  %10lld\n", i + 1, round.shareReady, round.sharePicture,
                    static_cast<long long>(round.msReady), static_cast<long long>(round.msPicture));
        std::fflush(stdout);
        results.push_back(round);
    }
    std::vector<double> shareReady, sharePicture, msReady, msPicture;
    for (const Round& round : results) {
        shareReady.push_back(round.shareReady);
        sharePicture.push_back(round.sharePicture);
        msReady.push_back(double(round.msReady));
        msPicture.push_back(double(round.msPicture));
    }
    printSpread("share when ready", shareReady);
    printSpread("share at first picture", sharePicture);
    printSpread("ms to ready", msReady);
    printSpread("ms to first picture", msPicture);
    vl::TokenStorage::instance().setAccessToken(std::nullopt);
    return 0;
}

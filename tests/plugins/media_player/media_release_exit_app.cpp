// A program that plays two large videos through the media module and releases them while their pictures are
// still being made, for as many rounds as asked, then exits at once: "return" leaves main, so the application object
// goes first, as in a test program; "exit" ends the event loop and exits with the application object still there, as
// the client does. Prints "released" once both players are gone.
#include "velmora/services/media_playback.h"

#include <QApplication>
#include <QImage>
#include <QLibrary>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using vl::services::MediaPlayback;
using CreateFn = MediaPlayback* (*)(QWidget*, bool);

bool showsAPicture(QWidget* picture) {
    const QImage shot = picture->grab().toImage();
    return !shot.isNull() && shot.pixelColor(shot.rect().center()) != QColor(Qt::black);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <media module> <clip> return|exit [rounds]\n", argv[0]);
        return 2;
    }
    auto* app = new QApplication(argc, argv);
    QLibrary module(QString::fromLocal8Bit(argv[1]));
    module.setLoadHints(QLibrary::PreventUnloadHint);
    const auto create = reinterpret_cast<CreateFn>(module.resolve("VlMediaPlayerModuleCreate"));
    if (create == nullptr) {
        std::fprintf(stderr, "no media module: %s\n", qPrintable(module.errorString()));
        return 2;
    }
    const QUrl clip = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    const bool leaveMain = qstrcmp(argv[3], "return") == 0;

    // Rounds of two players at a time: their renderers start and end together, again and again.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;

    auto window = std::make_unique<QWidget>();
    window->resize(400, 240);
    std::vector<std::unique_ptr<MediaPlayback>> players;
    const auto open = [&] {
        for (int i = 0; i < 2; ++i) {
            players.emplace_back(create(window.get(), true));
            MediaPlayback& player = *players.back();
            player.videoWidget()->setGeometry(i * 200, 0, 200, 240);
            player.videoWidget()->show();
            player.setLoops(MediaPlayback::kInfinite);
            player.setVolume(0);
            player.onStatus = [&player](MediaPlayback::Status status) {
                if (status == MediaPlayback::Status::Ready && !player.isPlaying())
                    player.play();
            };
            player.setSource(clip);
        }
    };
    open();
    window->show();

    int round = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const auto& player : players) {
            if (!showsAPicture(player->videoWidget()) || player->position() <= 0)
                return;
        }
        // Playing on: their renderers are converting pictures as the players go.
        players.clear();
        if (++round < rounds) {
            open();
            return;
        }
        poll.stop();
        std::fprintf(stderr, "released\n");
        std::fflush(stderr);
        QCoreApplication::quit();
    });
    poll.start(10);
    const int status = app->exec();
    window.reset();
    if (leaveMain) {
        delete app;
        return status;
    }
    std::exit(status);
}

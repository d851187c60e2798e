// An application for the real program that opens two videos through the media module, one paused on its
// first picture and one playing, and then quits the way VL_TEST_MEDIA_QUIT says: "close" closes the window,
// "quit" ends the event loop with the window still open. The players belong to the root, so they are released
// as the engine takes the application's widgets down, as the client's are.
#include <QCoreApplication>
#include <QImage>
#include <QLibrary>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "velmora/app_entry.h"
#include "velmora/services/media_playback.h"

namespace {

using vl::services::MediaPlayback;
using CreateFn = MediaPlayback* (*)(QWidget*, bool);

bool showsAPicture(QWidget* picture) {
    const QImage shot = picture->grab().toImage();
    return !shot.isNull() && shot.pixelColor(shot.rect().center()) != QColor(Qt::black);
}

class MediaRoot : public QWidget {
public:
    explicit MediaRoot(CreateFn create) {
        setObjectName(QStringLiteral("media_quit_root"));
        const QUrl clip = QUrl::fromLocalFile(qEnvironmentVariable("VL_TEST_MEDIA_CLIP"));
        paused_.reset(create(this, true));
        playing_.reset(create(this, true));
        paused_->videoWidget()->setGeometry(0, 0, 200, 120);
        playing_->videoWidget()->setGeometry(0, 130, 200, 120);
        paused_->onStatus = [this](MediaPlayback::Status status) {
            if (status == MediaPlayback::Status::Ready)
                paused_->pause();
        };
        playing_->setLoops(MediaPlayback::kInfinite);
        playing_->onStatus = [this](MediaPlayback::Status status) {
            if (status == MediaPlayback::Status::Ready && !playing_->isPlaying())
                playing_->play();
        };
        paused_->setSource(clip);
        playing_->setSource(clip);
        connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        poll_.start(10);
    }

private:
    void check() {
        if (!isVisible() || !showsAPicture(paused_->videoWidget()) || !showsAPicture(playing_->videoWidget()) ||
            playing_->position() <= 0)
            return;
        poll_.stop();
        std::fprintf(stderr, "media open\n");
        std::fflush(stderr);
        if (qgetenv("VL_TEST_MEDIA_QUIT") == "quit")
            QCoreApplication::quit();
        else
            window()->close();
    }

    std::unique_ptr<MediaPlayback> paused_;
    std::unique_ptr<MediaPlayback> playing_;
    QTimer poll_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void VlAppMain(vl::engine::AppHost* host, int, const char**) {
    QLibrary module(qEnvironmentVariable("VL_TEST_MEDIA_MODULE"));
    module.setLoadHints(QLibrary::PreventUnloadHint);
    const auto create = reinterpret_cast<CreateFn>(module.resolve("VlMediaPlayerModuleCreate"));
    if (create == nullptr) {
        std::fprintf(stderr, "no media module: %s\n", qPrintable(module.errorString()));
        host->setRootWidget(new QWidget);
        return;
    }
    host->setRootWidget(new MediaRoot(create));
}

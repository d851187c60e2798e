// Players of the media module released the way the page and chat views release them: paused with their first
// picture on its way, stopped first, paused on a picture, or while still playing, many times over and two at a
// time with large pictures, so the renderers are busy converting when the release lands.
#include "tests/support/mjpeg_avi.h"
#include "velmora/services/media_playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vl::services::MediaPlayback;
using CreateFn = MediaPlayback* (*)(QWidget*, bool);

CreateFn moduleEntry() {
    QLibrary library(QStringLiteral(VL_MEDIA_MODULE_PATH));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    return reinterpret_cast<CreateFn>(library.resolve("VlMediaPlayerModuleCreate"));
}

// Runs the event loop until `done` holds or `timeoutMs` pass; false on the time-out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The threads of this process with that name.
int threadsNamed(const QByteArray& name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

bool showsAPicture(QWidget* picture) {
    const QImage shot = picture->grab().toImage();
    return !shot.isNull() && shot.pixelColor(shot.rect().center()) != QColor(Qt::black);
}

enum class Before { Paused, PausedThenStopped, Playing, PlayedThenPaused };

struct ReleaseCase {
    const char* name;
    Before before;
    bool picture; // released once a picture is up, else while the first one is on its way
    int rounds;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class MediaReleaseTest : public ::testing::TestWithParam<ReleaseCase> {
protected:
    void SetUp() override {
        create_ = moduleEntry();
        ASSERT_NE(create_, nullptr);
        ASSERT_TRUE(folder_.isValid());
        QList<QColor> colours;
        for (int i = 0; i < 24; ++i)
            colours << QColor::fromHsv(i * 15, 220, 230);
        QFile file(folder_.filePath(QStringLiteral("clip.avi")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vl::test::mjpegAvi(1920, 1080, colours));
        file.close();
        clip_ = QUrl::fromLocalFile(file.fileName());
        parent_.resize(480, 270);
        parent_.show();
    }

    // A player with a picture, its clip ready; null when it never got ready.
    std::unique_ptr<MediaPlayback> readyPlayer() {
        std::unique_ptr<MediaPlayback> player(create_(&parent_, true));
        auto ready = std::make_shared<bool>(false);
        auto invalid = std::make_shared<bool>(false);
        player->onStatus = [ready, invalid](MediaPlayback::Status status) {
            *ready = *ready || status == MediaPlayback::Status::Ready;
            *invalid = *invalid || status == MediaPlayback::Status::Invalid;
        };
        player->videoWidget()->resize(parent_.size());
        player->videoWidget()->show();
        player->setSource(clip_);
        if (!spinUntil([&] { return *ready || *invalid; }, 60000) || *invalid)
            return nullptr;
        return player;
    }

    CreateFn create_ = nullptr;
    QTemporaryDir folder_;
    QUrl clip_;
    QWidget parent_;
};

// Each case's rounds repeat its release with the renderers at another point of their work.
TEST_P(MediaReleaseTest, PlayersEndCleanly) {
    const ReleaseCase& c = GetParam();
    // Two players at a time, as a page with two videos has: their renderers keep each other's cores busy.
    constexpr int kTogether = 2;
    for (int round = 0; round < c.rounds; ++round) {
        std::vector<std::unique_ptr<MediaPlayback>> players;
        for (int i = 0; i < kTogether; ++i) {
            players.push_back(readyPlayer());
            ASSERT_TRUE(players.back()) << "round " << round << ": the clip never got ready";
        }
        for (const auto& player : players) {
            if (c.before == Before::Playing || c.before == Before::PlayedThenPaused)
                player->play();
            else
                player->pause();
        }
        if (c.picture) {
            for (const auto& player : players)
                ASSERT_TRUE(spinUntil([&] { return showsAPicture(player->videoWidget()); }, 60000))
                    << "round " << round;
        }
        for (const auto& player : players) {
            if (c.before == Before::PausedThenStopped)
                player->stop();
            if (c.before == Before::PlayedThenPaused)
                player->pause();
        }
        players.clear();
    }
    // Every release ends its thread, with nobody waiting for it.
    EXPECT_TRUE(spinUntil([] { return threadsNamed("media player") == 0; }, 30000))
        << threadsNamed("media player") << " player threads left";
}

INSTANTIATE_TEST_SUITE_P(Released, MediaReleaseTest,
                         ::testing::Values(
                             // As a page leaves a video that does not loop: paused on its first picture.
                             ReleaseCase{"PausedItsFirstPictureOnTheWay", Before::Paused, false, 12},
                             ReleaseCase{"PlayedThenPausedOnAPicture", Before::PlayedThenPaused, true, 10},
                             // As the chat's video page used to: stopped, then released.
                             ReleaseCase{"PausedThenStopped", Before::PausedThenStopped, false, 10},
                             ReleaseCase{"Playing", Before::Playing, true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The image and video widgets against files served over HTTP: the authorized request, what each state
// shows, changed files, and the player's settings once the video is ready.
#include "app/api/file_api.h"
#include "app/config/app_config.h"
#include "app/screens/page/widgets/media_views.h"
#include "app/screens/page/widgets/video_relay.h"
#include "app/storage/token_storage.h"
#include "kit/http/http_client.h"
#include "tests/app/screens/page/widgets/widget_test_fixture.h"
#include "tests/support/http/test_http_server.h"
#include "tests/support/mjpeg_avi.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace vl::test {
namespace {

class MediaWidgetsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_TRUE(server.listen());
        kit::http::BaseOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<kit::http::HttpClient>(options);
        files = std::make_shared<FileApi>(client.get());
        urls = std::make_unique<ScopedBaseUrlsForTesting>(
            BaseUrls{server.baseUrl(), QStringLiteral("https://web.test"), {}, {}});
        TokenStorage::instance().setAccessToken(QStringLiteral("member-token"));
        server.route("GET", "/api/file/image", [this](const RecordedRequest& request) {
            const QString uri = QUrl::fromPercentEncoding(request.query.mid(request.query.indexOf("uri=") + 4));
            if (!served.contains(uri))
                return Answer::json(404, R"({"success": false, "errorCode": "FILE_NOT_FOUND"})");
            Answer answer;
            answer.body = served.value(uri);
            answer.headers = {{"Content-Type", "application/octet-stream"}};
            return answer;
        });
    }
    // A file as the service sends it: in `pieces` parts, `gap` apart.
    static Answer fileInPieces(const QByteArray& file, int pieces, std::chrono::milliseconds gap) {
        Answer answer;
        answer.body = file;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        answer.bodyPieces = pieces;
        answer.bodyGap = gap;
        return answer;
    }
    void TearDown() override {
        TokenStorage::instance().setAccessToken(std::nullopt);
        urls.reset();
        WidgetTest::TearDown();
    }
    QStringList askedUris() const {
        QStringList out;
        for (const auto& request : server.requests())
            out << QUrl::fromPercentEncoding(request.query.mid(request.query.indexOf("uri=") + 4));
        return out;
    }

    TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::shared_ptr<FileApi> files;
    std::unique_ptr<ScopedBaseUrlsForTesting> urls;
    QHash<QString, QByteArray> served;
};

TEST_F(MediaWidgetsTest, ImagesLoadFilterAndFollowTheirFile) {
    served["design/cover photo.png"] = pngBytes(320, 160, QColor(200, 100, 40));
    served["design/other.png"] = pngBytes(100, 100, Qt::darkGreen);
    served["design/empty.png"] = QByteArray();
    served["design/junk.png"] = QByteArrayLiteral("not a picture");
    auto* cover = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/cover photo.png",
        "opacity": 35, "imageFilter": "grayscale", "objectFit": "contain"})"));
    auto* plain =
        new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/cover photo.png", "opacity": 150})"));
    auto* empty = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/empty.png"})"));
    auto* junk = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/junk.png"})"));
    auto* missing = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/missing.png"})"));
    auto* none = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": 5})"));
    EXPECT_EQ(cover->face(), ImageDesignView::Face::NoImage); // nothing is fetched before it is shown
    auto box = column({cover, plain, empty, junk, missing, none});
    ASSERT_TRUE(waitFor([&] {
        for (auto* view : {cover, plain, empty, junk, missing})
            if (view->face() == ImageDesignView::Face::Pending)
                return false;
        return true;
    }));

    EXPECT_EQ(cover->face(), ImageDesignView::Face::Image);
    EXPECT_EQ(QColor(cover->shownImage().pixel(0, 0)).name(), QColor(117, 117, 117).name());
    EXPECT_DOUBLE_EQ(cover->opacity(), 0.35);
    EXPECT_FALSE(cover->covers());
    EXPECT_EQ(cover->heightForWidth(400), 200);
    EXPECT_DOUBLE_EQ(plain->opacity(), 1);
    EXPECT_EQ(empty->face(), ImageDesignView::Face::Failed);
    EXPECT_EQ(junk->face(), ImageDesignView::Face::Failed);
    EXPECT_EQ(missing->face(), ImageDesignView::Face::Failed);
    EXPECT_EQ(none->face(), ImageDesignView::Face::NoImage);
    EXPECT_EQ(none->heightForWidth(320), 180);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/api/file/image");
    EXPECT_TRUE(askedUris().contains("design/cover photo.png"));
    box->resize(420, box->sizeHint().height());
    saveBothThemes(*box, QStringLiteral("image_design"));

    const int asked = static_cast<int>(server.requests().size());
    plain->setWidget(widgetOf("imageDesign", R"({"fileUri": "design/cover photo.png", "opacity": 50})"));
    EXPECT_EQ(plain->face(), ImageDesignView::Face::Image); // same file: no new request
    EXPECT_DOUBLE_EQ(plain->opacity(), 0.5);
    plain->setWidget(widgetOf("imageDesign", R"({"fileUri": "design/other.png"})"));
    ASSERT_TRUE(waitFor([&] { return plain->face() == ImageDesignView::Face::Image; }));
    EXPECT_EQ(plain->heightForWidth(300), 300);
    EXPECT_EQ(server.requests().size(), asked + 1);
    plain->setWidget(widgetOf("imageDesign", R"({"fileUri": ""})"));
    EXPECT_EQ(plain->face(), ImageDesignView::Face::NoImage);
}

// The filtered copy a page image draws is held with its picture: counted in the decode budget, let go with the
// picture's image while the view is off screen, and made again when it is painted.
TEST_F(MediaWidgetsTest, AFilteredImagesCopyIsCountedAndGoesWithItsPicture) {
    const QColor own(200, 100, 40);
    served["design/sepia.png"] = pngBytes(320, 160, own);
    auto* view = new ImageDesignView(files, widgetOf("imageDesign", R"({"fileUri": "design/sepia.png",
        "imageFilter": "sepia", "objectFit": "contain"})"));
    auto box = column({view});
    ASSERT_TRUE(waitFor([&] { return view->face() == ImageDesignView::Face::Image; }, 60000));
    const QImage first = view->shownImage();
    const QColor filtered = first.pixelColor(first.width() / 2, first.height() / 2);
    ASSERT_NE(filtered, own);
    EXPECT_EQ(ScaledPicture::heldBytes(), 2 * first.sizeInBytes()) << "the picture and its filtered copy";

    box->hide();
    const QByteArray tall = plainPngBytes(256, 65536); // 64 MiB decoded: two fill the budget
    std::vector<std::unique_ptr<ScaledPicture>> others;
    for (int i = 0; i < 2; ++i) {
        auto& other = others.emplace_back(std::make_unique<ScaledPicture>());
        other->setBytes(tall);
        other->show({256, 0}, Qt::KeepAspectRatio);
        ASSERT_TRUE(waitFor([&] { return other->decoded(); }, 120000));
    }
    EXPECT_TRUE(view->shownImage().isNull()) << "the copy outlived its picture";
    EXPECT_EQ(ScaledPicture::heldBytes(), 2 * others.back()->image().sizeInBytes());

    box->show();
    ASSERT_TRUE(waitFor([&] { return !view->shownImage().isNull(); }, 60000));
    EXPECT_EQ(view->shownImage().pixelColor(first.width() / 2, first.height() / 2), filtered);
}

TEST_F(MediaWidgetsTest, VideosAreFetchedWithTheMembersTokenAndFailQuietly) {
    served["design/broken.mp4"] = QByteArrayLiteral("this is not a video");
    auto* none = new VideoDesignView(widgetOf("videoDesign", "{}"));
    auto* broken = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/broken.mp4"})"));
    auto* missing = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/missing.mp4"})"));
    EXPECT_FALSE(broken->player()); // no player before the widget is shown
    auto box = column({none, broken, missing});
    ASSERT_TRUE(waitFor(
        [&] {
            return broken->face() == VideoDesignView::Face::Failed && missing->face() == VideoDesignView::Face::Failed;
        },
        60000));
    EXPECT_EQ(none->face(), VideoDesignView::Face::NoVideo);
    EXPECT_FALSE(none->player());
    EXPECT_FALSE(missing->player());
    // The player may ask more than once (ranges); every request carries the token.
    ASSERT_GE(server.requests().size(), 2);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer member-token"));
    QStringList asked = askedUris();
    asked.removeDuplicates();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"design/broken.mp4", "design/missing.mp4"}));
    saveBothThemes(*box, QStringLiteral("video_design_states"));
}

TEST_F(MediaWidgetsTest, APreparedVideoTakesItsLoopAndVolume) {
    served["design/clip.avi"] = mjpegAvi(64, 36, {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan});
    auto* still = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/clip.avi"})"));
    auto* looping =
        new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/clip.avi", "loop": true, "muted": true})"));
    auto box = column({still, looping});
    ASSERT_TRUE(waitFor(
        [&] {
            return still->face() != VideoDesignView::Face::Preparing &&
                   looping->face() != VideoDesignView::Face::Preparing;
        },
        10000));
    if (still->face() == VideoDesignView::Face::Failed)
        GTEST_SKIP() << "this machine's media back end cannot decode the test clip";
    ASSERT_EQ(still->face(), VideoDesignView::Face::Playing);
    EXPECT_EQ(still->player()->loops(), 1);
    EXPECT_FLOAT_EQ(still->player()->volume(), 1.0f);
    EXPECT_FALSE(still->player()->isPlaying());
    EXPECT_EQ(looping->player()->loops(), MediaPlayback::kInfinite);
    EXPECT_FLOAT_EQ(looping->player()->volume(), 0.0f);
    EXPECT_TRUE(looping->player()->isPlaying());

    // Removing the widget releases its player and its picture.
    QPointer<QWidget> picture = looping->player()->videoWidget();
    ASSERT_TRUE(picture);
    delete looping;
    EXPECT_TRUE(picture.isNull());
}

// A widget removed while its file is still on the way leaves nothing behind.
TEST_F(MediaWidgetsTest, RemovingAVideoWhilePreparingIsSafe) {
    Answer slow;
    slow.delay = std::chrono::milliseconds(300);
    slow.body = QByteArrayLiteral("late");
    server.route("GET", "/api/file/image", slow);
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/late.mp4"})"));
    auto box = column({video});
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    delete video;
    settle(500);
    SUCCEED();
}

TEST_F(MediaWidgetsTest, AVideoOverTheCapSaysSo) {
    served["design/long.mp4"] = QByteArray(3 * 1024 * 1024, 'x');
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/long.mp4"})"));
    video->setMaxBytes(2 * 1024 * 1024);
    auto box = column({video});
    ASSERT_TRUE(waitFor([&] { return video->face() == VideoDesignView::Face::Failed; }, 10000));
    EXPECT_TRUE(video->isTooLarge());
    auto* text = video->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "This video is too large to play in the app (over 2 MB)");
    EXPECT_EQ(video->accessibleName(), text->text());
    EXPECT_TRUE(video->localFile().isEmpty()) << "nothing of a refused file stays";
    EXPECT_FALSE(video->player());
}

TEST_F(MediaWidgetsTest, AVideoShowsItsDownloadAndLeavesNoFileBehind) {
    served["design/clip.avi"] = mjpegAvi(64, 36, {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan});
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/clip.avi"})"));
    QString copy;
    qint64 copied = 0;
    auto box = column({video});
    ASSERT_TRUE(waitFor(
        [&] {
            // The player is made once the whole copy is written.
            if (video->player() && !video->localFile().isEmpty()) {
                copy = video->localFile();
                copied = QFileInfo(copy).size();
            }
            return !copy.isEmpty();
        },
        10000));
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("velmora-video-")) << copy.toStdString();
    EXPECT_EQ(copied, served["design/clip.avi"].size());
    EXPECT_EQ(video->downloadedFraction(), 1.0);
    auto* strip = video->findChild<QWidget*>("videoDownload");
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isVisible()) << "the bar goes once the whole file is here";
    delete video;
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// The colour at the centre of the video's picture as the widget draws it; invalid before it has one.
QColor pictureColour(VideoDesignView* video) {
    if (!video->player() || !video->player()->videoWidget())
        return {};
    const QImage shot = video->player()->videoWidget()->grab().toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(shot.rect().center());
}

// Which of `colours` the picture shows, -1 for none.
int shownFrame(VideoDesignView* video, const QList<QColor>& colours) {
    const QColor shown = pictureColour(video);
    for (int i = 0; i < colours.size(); ++i) {
        const QColor& c = colours[i];
        if (shown.isValid() && std::abs(shown.red() - c.red()) < 48 && std::abs(shown.green() - c.green()) < 48 &&
            std::abs(shown.blue() - c.blue()) < 48)
            return i;
    }
    return -1;
}

// Serves one file at any path: the head and its first `opening` bytes at once, the rest when told.
class HeldBackFile : public QObject {
public:
    HeldBackFile(QByteArray file, qsizetype opening) : file_(std::move(file)), opening_(opening) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int requests() const { return requests_; }
    void sendTheRest() {
        held_ = false;
        for (QTcpSocket* socket : std::as_const(answered_))
            if (socket)
                socket->write(file_.mid(opening_));
    }

private:
    void answer(QTcpSocket* socket) {
        QByteArray& head = heads_[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n") || answered_.contains(socket))
            return;
        ++requests_;
        answered_ << socket;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(file_.size()) + "\r\n\r\n");
        socket->write(held_ ? file_.left(opening_) : file_);
    }

    QTcpServer server_;
    QByteArray file_;
    qsizetype opening_;
    bool held_ = true;
    int requests_ = 0;
    QHash<QTcpSocket*, QByteArray> heads_;
    QList<QPointer<QTcpSocket>> answered_;
};

// A long file whose last three quarters are held back until the test lets them go: the picture is up while
// they are still on the way, and stays up once the whole file is here.
TEST_F(MediaWidgetsTest, AVideoPlaysWhileItDownloads) {
    QList<QColor> frames;
    for (int i = 0; i < 150; ++i)
        frames << QColor::fromHsv(i * 7 % 360, 200, 220);
    const QByteArray clip = mjpegAvi(640, 360, frames);
    ASSERT_GT(clip.size(), 4 * VideoDesignView::kStartBytes);
    HeldBackFile file(clip, clip.size() / 4);
    ASSERT_TRUE(file.listen());
    urls.reset();
    urls = std::make_unique<ScopedBaseUrlsForTesting>(
        BaseUrls{file.baseUrl(), QStringLiteral("https://web.test"), {}, {}});
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/slow.avi"})"));
    auto box = column({video});
    ASSERT_TRUE(waitFor(
        [&] {
            const QColor shown = pictureColour(video);
            return (shown.isValid() && shown != Qt::black) || video->face() == VideoDesignView::Face::Failed;
        },
        30000));
    ASSERT_EQ(video->face(), VideoDesignView::Face::Playing);
    EXPECT_GT(video->downloadedFraction(), 0.0);
    EXPECT_LT(video->downloadedFraction(), 1.0) << "the picture waited for the whole file";
    auto* strip = video->findChild<QWidget*>("videoDownload");
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible()) << "the download shows over the playing picture";
    const QString buffer = video->localFile();
    file.sendTheRest();
    ASSERT_TRUE(waitFor([&] { return video->downloadedFraction() == 1.0; }, 30000));
    EXPECT_EQ(video->face(), VideoDesignView::Face::Playing);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(file.requests(), 1) << "the file is fetched once, however the player reads it";
    delete video;
    EXPECT_FALSE(QFileInfo::exists(buffer));
}

// Whatever its layout, and whether it starts while the file downloads or once it is whole, a looping video
// shows its pictures in order up to its last, then its first again. A busy window skips pictures by design
// (it shows the newest), so the first one may be missed on the way in; none comes out of order.
TEST_F(MediaWidgetsTest, EveryLayoutPlaysToItsLastPictureAndLoops) {
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    // Long files repeat the colours; the widget must still show them in order.
    QList<QColor> longer;
    for (int i = 0; i < 60; ++i)
        longer << colours[i * colours.size() / 60];
    const struct {
        const char* name;
        QByteArray file;
        int pieces;
    } cases[] = {
        {"small AVI, whole", mjpegAvi(64, 36, colours), 1},
        {"AVI read while it downloads", mjpegAvi(640, 360, longer), 8},
        {"MP4 with its index first, read while it downloads", mjpegMp4(640, 360, longer, true), 8},
        {"MP4 with its index last", mjpegMp4(64, 36, colours, false), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/api/file/image",
                     fileInPieces(c.file, c.pieces, std::chrono::milliseconds(c.pieces > 1 ? 150 : 0)));
        auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/clip", "loop": true})"));
        auto box = column({video});
        QList<int> seen; // the frames shown, each once per run of it
        const int lastFrame = int(colours.size()) - 1;
        const auto seenText = [&] { return ::testing::PrintToString(std::vector<int>(seen.begin(), seen.end())); };
        ASSERT_TRUE(waitFor(
            [&] {
                const int frame = shownFrame(video, colours);
                if (frame >= 0 && (seen.isEmpty() || seen.last() != frame))
                    seen << frame;
                const qsizetype last = seen.indexOf(lastFrame);
                return video->face() == VideoDesignView::Face::Failed || (last >= 0 && seen.indexOf(0, last) > last);
            },
            30000))
            << "frames seen: " << seenText();
        EXPECT_EQ(video->face(), VideoDesignView::Face::Playing);
        // Up to its last picture, the video went forward only.
        const qsizetype last = seen.indexOf(lastFrame);
        for (qsizetype i = 1; i <= last; ++i)
            EXPECT_GT(seen[i], seen[i - 1]) << "frames seen: " << seenText();
        delete video;
    }
}

// An MP4 with its index after its pictures cannot be read before it is whole: the player waits for it, and
// the window goes on meanwhile. The service sends each further piece only once the window's loop has seen the
// download take the one before, so a window the player held would never be sent the rest.
TEST_F(MediaWidgetsTest, AnIndexLastVideoWaitsForItsFileWithoutHoldingTheWindow) {
    QList<QColor> frames;
    for (int i = 0; i < 120; ++i)
        frames << QColor::fromHsv(i * 2, 200, 220);
    const QByteArray clip = mjpegMp4(640, 360, frames, false);
    ASSERT_GT(clip.size(), 4 * VideoDesignView::kStartBytes);
    Answer cued = fileInPieces(clip, 12, std::chrono::milliseconds(0));
    cued.piecesOnCue = true;
    server.route("GET", "/api/file/image", cued);
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/late-index.mp4", "loop": true})"));
    auto box = column({video});
    bool openedEarly = false;
    int sentWhileHeld = 0; // pieces the window's loop sent while the service held the rest
    ASSERT_TRUE(waitFor(
        [&] {
            openedEarly = openedEarly || (video->player() && video->downloadedFraction() < 1.0);
            const auto received = qsizetype(video->downloadedFraction() * double(clip.size()) + 0.5);
            if (received > 0 && received == server.cuedBodySent() && server.sendNextPiece())
                ++sentWhileHeld;
            return video->face() != VideoDesignView::Face::Preparing;
        },
        30000))
        << sentWhileHeld << " pieces sent on cue";
    EXPECT_FALSE(openedEarly) << "the player opened before the whole file was here";
    EXPECT_EQ(sentWhileHeld, 11);
    ASSERT_EQ(video->face(), VideoDesignView::Face::Playing);
    QColor first;
    ASSERT_TRUE(waitFor([&] { return (first = pictureColour(video)).isValid() && first != Qt::black; }, 10000));
    EXPECT_TRUE(waitFor(
        [&] {
            const QColor now = pictureColour(video);
            return now.isValid() && now != Qt::black && std::abs(now.hue() - first.hue()) > 30;
        },
        10000))
        << "the picture stays " << first.name().toStdString();
}

// A download that goes silent and then breaks (as the fetcher's silence limit ends it), while the player
// reads what came: the window goes on meanwhile, and the widget fails as it does for any broken file.
TEST_F(MediaWidgetsTest, AStalledDownloadThatBreaksFailsQuietly) {
    QList<QColor> frames;
    for (int i = 0; i < 150; ++i)
        frames << QColor::fromHsv(i * 2, 200, 220);
    const QByteArray clip = mjpegAvi(640, 360, frames);
    auto stalling = std::make_unique<TestHttpServer>();
    ASSERT_TRUE(stalling->listen());
    // Half the file in pieces, each sent once the window's loop has seen the download take the one before, while
    // the player reads what came; then the service goes silent with the rest held back, and breaks.
    const QByteArray half = clip.left(clip.size() / 2);
    Answer part = fileInPieces(half, 4, std::chrono::milliseconds(0));
    part.piecesOnCue = true;
    part.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(clip.size())));
    stalling->route("GET", "/api/file/image", part);
    urls.reset();
    urls = std::make_unique<ScopedBaseUrlsForTesting>(
        BaseUrls{stalling->baseUrl(), QStringLiteral("https://web.test"), {}, {}});
    auto* video = new VideoDesignView(widgetOf("videoDesign", R"({"fileUri": "design/stalls.avi", "loop": true})"));
    auto box = column({video});
    int sentWhileHeld = 0; // pieces the window's loop sent while the service held the rest
    const auto received = [&] { return qsizetype(video->downloadedFraction() * double(clip.size()) + 0.5); };
    ASSERT_TRUE(waitFor(
        [&] {
            if (received() > 0 && received() == stalling->cuedBodySent() && stalling->sendNextPiece())
                ++sentWhileHeld;
            return video->face() == VideoDesignView::Face::Failed ||
                   (received() == half.size() && video->face() == VideoDesignView::Face::Playing);
        },
        30000))
        << sentWhileHeld << " pieces sent on cue";
    ASSERT_EQ(video->face(), VideoDesignView::Face::Playing);
    EXPECT_EQ(sentWhileHeld, 3);
    const QString buffer = video->localFile();
    stalling.reset();
    ASSERT_TRUE(waitFor([&] { return video->face() == VideoDesignView::Face::Failed; }, 10000));
    auto* text = video->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Couldn’t load"));
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(buffer); }, 5000)) << "the broken download stays on disk";
}

// When a player may open a file that is still downloading: a head that says where its index is.
TEST(VideoEarlyStart, FollowsTheFilesLayout) {
    const QList<QColor> colours{Qt::red, Qt::green};
    const QByteArray indexFirst = mjpegMp4(64, 36, colours, true);
    const QByteArray indexLast = mjpegMp4(64, 36, colours, false);
    const QByteArray avi = mjpegAvi(64, 36, colours);
    const qint64 moovEnd = indexFirst.indexOf("mdat") - 4;
    const qint64 moviData = avi.indexOf("movi") + 4;
    const struct {
        const char* name;
        QByteArray file;
        qint64 received;
        qint64 expected;
    } cases[] = {
        {"MP4, index first", indexFirst, indexFirst.size(), moovEnd},
        {"MP4, index first, only its first box here", indexFirst, 30, 0},
        {"MP4, index last", indexLast, 60, kWholeFile},
        {"AVI", avi, avi.size(), moviData},
        {"AVI, its header not here yet", avi, 40, 0},
        {"too little to tell", avi, 8, 0},
        {"another format", QByteArray::fromHex("1a45dfa3") + QByteArray(60, 'x'), 64, kWholeFile},
        {"an MP4 box that says nothing", QByteArray::fromHex("00000002") + "ftypisom" + QByteArray(60, 'x'), 64,
         kWholeFile},
    };
    for (const auto& c : cases) {
        const auto read = [&](qint64 at, qint64 size) { return c.file.mid(at, std::min(size, c.received - at)); };
        EXPECT_EQ(videoEarlyStart(read, c.received), c.expected) << c.name;
    }
}

// Idle connections to a loopback port, held by a child process as another user of the machine would: a few
// handshakes at a time, until all are up or `settleMs` has passed. Ended with the object.
class LoopbackFlood {
public:
    static constexpr int kConnections = 1000;

    LoopbackFlood(quint16 port, int settleMs) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0)
            hold(pipeEnds[1], port, settleMs); // never returns
        ::close(pipeEnds[1]);
        ready_ = pipeEnds[0];
    }
    ~LoopbackFlood() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (ready_ >= 0)
            ::close(ready_);
    }
    // True once the child holds what it could open.
    bool isReady() const {
        pollfd ready{ready_, POLLIN, 0};
        return ready_ >= 0 && ::poll(&ready, 1, 0) == 1;
    }

private:
    // Only system calls from here on: the child of a threaded process.
    [[noreturn]] static void hold(int ready, quint16 port, int settleMs) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // None of the parent's descriptors: its copies of the server's sockets would keep them open.
        if (ready != 3) {
            ::dup2(ready, 3);
            ready = 3;
        }
        if (::close_range(4, ~0U, 0) != 0)
            for (int fd = 4; fd < 65536; ++fd)
                ::close(fd);
        // Not the parent's limit either: a user of its own.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // In waves, a pause between them, so that the handshakes do not overrun the server's backlog and
        // wait for the kernel to try them again.
        static pollfd waiting[kConnections];
        int opened = 0;
        const long end = nowMs() + settleMs;
        while (opened < kConnections && nowMs() < end) {
            const int first = opened;
            while (opened < kConnections && opened - first < kWave) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                waiting[opened++] = {fd, POLLOUT, 0};
            }
            for (int connecting = opened - first; connecting > 0 && nowMs() < end;) {
                ::poll(waiting + first, nfds_t(opened - first), 20);
                for (int i = first; i < opened; ++i)
                    if (waiting[i].fd >= 0 && waiting[i].revents != 0) {
                        waiting[i].fd = -1; // up (or refused): no longer watched, still held
                        --connecting;
                    }
            }
            const timespec pause{0, 20 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        const char byte = 'r';
        (void)!::write(ready, &byte, 1);
        for (;;)
            ::pause();
    }

    static long nowMs() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000 + now.tv_nsec / 1000000;
    }

    static constexpr int kWave = 32;
    pid_t pid_ = -1;
    int ready_ = -1;
};

// The process's open descriptors, or the highest number among them; a process with none left to spare
// cannot list them and counts as holding a great many.
int openDescriptors(bool highest = false) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 1 << 20;
    int count = 0;
    int top = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') {
            ++count;
            top = std::max(top, std::atoi(entry->d_name));
        }
    ::closedir(folder);
    return highest ? top : count - 1; // less the listing's own
}

int highestDescriptor() { return openDescriptors(true); }

// The relay hands the file to a GET of its own address only; the token goes to the service alone.
TEST_F(MediaWidgetsTest, TheVideoRelayServesItsOneAddressAndKeepsTheToken) {
    served["design/clip.avi"] = mjpegAvi(64, 36, {Qt::red, Qt::green});
    const QByteArray& clip = served["design/clip.avi"];
    TestHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.route("GET", "/stolen", Answer::text(200, "x"));
    server.route("GET", "/moved", [&](const RecordedRequest&) {
        Answer moved;
        moved.status = 302;
        moved.headers = {{"Location", elsewhere.baseUrl().toUtf8() + "/stolen"}};
        return moved;
    });
    const auto requestTo = [&](const QString& path) {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        request.setRawHeader("Authorization", "Bearer member-token");
        return request;
    };
    const QString bufferName = QDir::tempPath() + "/velmora-video-XXXXXX";
    VideoRelay relay(requestTo("/api/file/image?uri=design%2Fclip.avi"), 1024 * 1024, bufferName);
    VideoRelay redirected(requestTo("/moved"), 1024 * 1024, bufferName);
    QSignalSpy done(&relay, &VideoRelay::finished);
    QSignalSpy movedDone(&redirected, &VideoRelay::finished);
    ASSERT_FALSE(relay.address().isEmpty());
    EXPECT_EQ(relay.address().host(), "127.0.0.1");
    EXPECT_FALSE(relay.address().toString().contains("member-token"));

    QNetworkAccessManager network;
    const auto fetch = [&](const QByteArray& verb, const QUrl& url, const QByteArray& range = {}) {
        QNetworkRequest request(url);
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply* reply = network.sendCustomRequest(request, verb);
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
        reply->deleteLater();
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    };
    QUrl otherPath = relay.address();
    otherPath.setPath("/other");
    const struct {
        QByteArray verb;
        QUrl url;
        QByteArray range;
        int status;
        QByteArray body;
    } cases[] = {
        {"GET", relay.address(), {}, 200, clip},
        {"GET", relay.address(), "bytes=10-", 206, clip.mid(10)},
        {"GET", otherPath, {}, 404, {}},
        {"POST", relay.address(), {}, 404, {}},
        {"GET", redirected.address(), {}, 502, {}},
    };
    ASSERT_TRUE(waitFor([&] { return done.size() == 1 && movedDone.size() == 1; }, 10000));
    for (const auto& c : cases) {
        const auto [status, body] = fetch(c.verb, c.url, c.range);
        EXPECT_EQ(status, c.status) << c.verb.toStdString() << ' ' << c.url.toString().toStdString();
        EXPECT_EQ(body.size(), c.body.size());
        EXPECT_TRUE(body == c.body);
    }
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_FALSE(movedDone.at(0).at(0).toBool()) << "a redirect to another origin is not followed";
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer member-token") << request.path.toStdString();
    const QString buffer = relay.bufferFile();
    EXPECT_TRUE(QFileInfo::exists(buffer));
}

// Another user of the machine holds a thousand idle connections to the relay's port. The process may open
// only a few hundred descriptors more, as on a desktop whose limit of 1,024 such a flood would use up.
TEST_F(MediaWidgetsTest, TheVideoRelayServesThePlayerThroughAFloodOfIdleConnections) {
    served["design/clip.avi"] = mjpegAvi(64, 36, {Qt::red, Qt::green});
    const QByteArray& clip = served["design/clip.avi"];
    VideoRelay relay(QNetworkRequest(QUrl(server.baseUrl() + "/api/file/image?uri=design%2Fclip.avi")), 1024 * 1024,
                     QDir::tempPath() + "/velmora-video-XXXXXX");
    QSignalSpy done(&relay, &VideoRelay::finished);
    ASSERT_FALSE(relay.address().isEmpty());
    ASSERT_TRUE(waitFor([&] { return done.size() == 1; }, 10000));
    const auto port = quint16(relay.address().port());

    const int before = openDescriptors();
    rlimit kept{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    rlimit limit = kept;
    limit.rlim_cur = std::min<rlim_t>(kept.rlim_cur, rlim_t(highestDescriptor()) + 1 + 300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &kept); });
    auto flood = std::make_unique<LoopbackFlood>(port, 8000);
    ASSERT_TRUE(waitFor([&] { return flood->isReady(); }, 15000));
    EXPECT_LE(openDescriptors() - before, VideoRelay::kMaxConnections + 4) << "the relay holds what it is offered";

    // The player's request, while the flood holds its connections.
    QTcpSocket player;
    QByteArray answer;
    QObject::connect(&player, &QTcpSocket::readyRead, [&] { answer += player.readAll(); });
    player.connectToHost(QHostAddress::LocalHost, port);
    player.write("GET " + relay.address().path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(waitFor([&] { return player.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(40).toStdString();
    EXPECT_TRUE(answer.endsWith(clip)) << "the player is not served";

    // Connections that never complete a valid request are let go, a whole head too long in coming among them.
    // The flood ends first: its late handshakes would push them out before their time.
    flood.reset();
    const QByteArray unfinished = "GET " + relay.address().path().toLatin1();
    std::vector<std::unique_ptr<QTcpSocket>> probes;
    for (const QByteArray& sent : {QByteArray(), unfinished}) {
        probes.push_back(std::make_unique<QTcpSocket>());
        probes.back()->connectToHost(QHostAddress::LocalHost, port);
        probes.back()->write(sent);
    }
    EXPECT_TRUE(waitFor(
        [&] {
            return std::all_of(probes.begin(), probes.end(),
                               [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
        },
        VideoRelay::kRequestHeadMs + 7000))
        << "silent connections are held for ever";
    probes.clear();
    EXPECT_LE(openDescriptors() - before, 2) << "the flood's connections are still held";
}

} // namespace
} // namespace vl::test

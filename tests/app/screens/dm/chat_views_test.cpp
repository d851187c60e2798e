// The messenger's shared views: where avatar and chat images are fetched from, and how an avatar is drawn.
#include "app/images/chat_image_api.h"
#include "app/screens/dm/widgets/media_players.h"
#include "app/images/user_avatar.h"
#include "kit/state/provider_container.h"
#include "kit/http/http_client.h"
#include "tests/support/image_bytes.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::pngBytes;

// The two routes answer in different colours, red behind the file service and blue at the plain
// address, so the bytes alone tell which one was asked.
TEST(ChatImageApi, PathsGoThroughTheServiceAndFullAddressesAsGiven) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/api/file/image",
                 test::Answer{200, {}, {{"Content-Type", "image/png"}}, pngBytes(8, 8, Qt::red)});
    server.route("GET", "/avatars/full.png",
                 test::Answer{200, {}, {{"Content-Type", "image/png"}}, pngBytes(8, 8, Qt::blue)});
    kit::http::BaseOptions options;
    options.baseUrl = server.baseUrl();
    kit::http::HttpClient client(options);
    ChatImageApi api(&client);

    EXPECT_EQ(test::await(api.imageBytes(QStringLiteral("/u/7/me.png"))), pngBytes(8, 8, Qt::red));
    // The path travels as the uri parameter with its slashes percent-encoded. Comparing the raw
    // target, not a decoded value, pins that encoding.
    EXPECT_EQ(server.requests().back().target, QByteArray("/api/file/image?uri=%2Fu%2F7%2Fme.png"));
    EXPECT_EQ(test::await(api.imageBytes(server.baseUrl() + QStringLiteral("/avatars/full.png"))),
              pngBytes(8, 8, Qt::blue));
    EXPECT_EQ(server.requests().back().target, QByteArray("/avatars/full.png"));

    // A throw could also come after a request went out, so the count is taken first and compared
    // after the loop: an address wrapped into the uri parameter by mistake would raise it.
    const int asked = static_cast<int>(server.requests().size());
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        EXPECT_ANY_THROW(test::await(api.imageBytes(QString::fromLatin1(address))));
    }
    EXPECT_EQ(server.requests().size(), asked) << "only http(s) leaves the process";
}

TEST(UserAvatarPaint, TheImageCoversTheCircleElseTheInitialOnTheBackground) {
    const auto paint = [](const QImage& picture) {
        QImage canvas(40, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        paintUserAvatar(painter, QRectF(0, 0, 40, 40), QStringLiteral("mina"), picture);
        return canvas;
    };
    // The picture is smaller than the canvas and not square. Drawn centred at its own size it
    // would span rows 10 to 29 and leave the pixel checked at row 4 empty.
    QImage green(10, 20, QImage::Format_ARGB32);
    green.fill(Qt::green);
    const QImage withImage = paint(green);
    EXPECT_EQ(withImage.pixelColor(20, 4), QColor(Qt::green)) << "covers the whole circle";
    // This pixel lies about 26 from the centre of a circle whose radius is 20.
    EXPECT_EQ(withImage.pixelColor(1, 1).alpha(), 0) << "clipped to a circle";

    const QImage initials = paint(QImage());
    EXPECT_EQ(initials.pixelColor(20, 3), QColor::fromRgba(kAvatarBackground));
    // The glyph's shape depends on the font and its edges are blended, so no single pixel can be
    // named; one exact match in the middle 20 by 20 is enough.
    bool foreground = false;
    for (int x = 10; x < 30 && !foreground; ++x)
        for (int y = 10; y < 30 && !foreground; ++y)
            foreground = initials.pixelColor(x, y) == QColor::fromRgba(kAvatarForeground);
    EXPECT_TRUE(foreground) << "the initial in the foreground colour";
}

// Nothing runs the event loop between show() and the checks, so both views must have failed by the
// time show() returns.
TEST(ChatMediaViews, WithoutAFileAddressThePlayersDegradeInPlace) {
    kit::ProviderContainer container; // no messenger client: every address fails
    AudioMessagePlayer audio(container, QStringLiteral("42"), QStringLiteral("voice.m4a"));
    audio.show();
    EXPECT_TRUE(audio.failed());
    EXPECT_EQ(audio.playback(), nullptr) << "the player is released";
    VideoMessageView video(container, QStringLiteral("43"));
    video.show();
    EXPECT_EQ(video.face(), VideoMessageView::Face::Failed);
    EXPECT_EQ(video.playback(), nullptr);
}

} // namespace
} // namespace vl

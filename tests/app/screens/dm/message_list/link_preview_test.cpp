// Link previews: finding the link, reading a page's meta tags, and cards for pages served on loopback.
#include "app/chat/link_preview/link_preview.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(LinkPreviewParse, FirstLinkAndMetaTags) {
    const struct {
        const char* text;
        std::optional<QString> link;
    } links[] = {
        {"see https://example.com/a?b=1!).", QStringLiteral("https://example.com/a?b=1")},
        {"<HTTP://Example.com/x>", QStringLiteral("HTTP://Example.com/x")},
        {"ftp://example.com and www.example.com", std::nullopt},
    };
    for (const auto& c : links) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(firstLinkIn(QString::fromUtf8(c.text)), c.link);
    }

    // The og:title must win over the title element, the description must be found with content
    // ahead of name and in mixed quotes, and the relative image path must be resolved against the
    // page's address.
    const QString page = QStringLiteral(
        R"(<html><head><title>Plain &amp; title</title>
           <meta content='Reversed description' name="description">
           <meta property="og:title" content="Og &amp;amp; title">
           <meta property="og:image" content="/img/cover.png">
           </head></html>)");
    const LinkPreviewData data = parseLinkPreview(QStringLiteral("https://site.example/post/1"), page);
    EXPECT_EQ(data.url, QStringLiteral("https://site.example/post/1"));
    // The page holds "&amp;amp;": decoding once gives "&amp;", and a second pass would leave a
    // lone ampersand.
    EXPECT_EQ(data.title, QStringLiteral("Og &amp; title")) << "one level of entities only";
    EXPECT_EQ(data.description, QStringLiteral("Reversed description"));
    EXPECT_EQ(data.image, QStringLiteral("https://site.example/img/cover.png"));

    // With no og tags the title element is the fallback, found in any letter case and with its
    // entities decoded.
    const LinkPreviewData titled =
        parseLinkPreview(QStringLiteral("http://a.example/"), QStringLiteral("<TITLE>Only &lt;this&gt;</TITLE>"));
    EXPECT_EQ(titled.title, QStringLiteral("Only <this>"));
    EXPECT_EQ(titled.image, std::nullopt);

    const LinkPreviewData imageOnly =
        parseLinkPreview(QStringLiteral("http://a.example/"),
                         QStringLiteral(R"(<meta property="og:image" content="http://a.example/i.png">)"));
    EXPECT_TRUE(imageOnly.isEmpty()) << "an image alone makes no card";
}

// The image address is the page's own choice, so one that names a local file, a built-in resource,
// inline data or a script must be dropped and not handed on to be loaded.
TEST(LinkPreviewParse, LocalImageAddressesAreNoImage) {
    for (const char* image :
         {"file:///etc/passwd", "qrc:/images/logo.png", "data:image/png;base64,iVBORw0KGgo=", "javascript:alert(1)"}) {
        SCOPED_TRACE(image);
        const QString page =
            QStringLiteral(R"(<meta property="og:title" content="T"><meta property="og:image" content="%1">)")
                .arg(QString::fromLatin1(image));
        EXPECT_EQ(parseLinkPreview(QStringLiteral("https://a.example/"), page).image, std::nullopt);
    }
}

// Serves small pages on loopback and gives each test an api whose address filter lets that server
// through. The fixture is built anew for each test, so no request or preview carries over.
class LinkPreviewCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        LinkPreviewApi::Options options;
        // Loopback stands in for the public internet here.
        options.addressAllowed = [](const QHostAddress& a) { return a == QHostAddress(QHostAddress::LocalHost); };
        api = std::make_shared<LinkPreviewApi>(options);
        QImage png(4, 2, QImage::Format_RGB32);
        // QImage leaves new pixels uninitialised, so they are filled before encoding.
        png.fill(Qt::red);
        // The buffer writes into pngBytes itself, which must hold the encoded image before the
        // /cover.png route is given it below.
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
        const QByteArray html = "text/html; charset=utf-8";
        // This page has both a title element and an og:title, so a card reading "Ignored" would
        // show that the wrong one won.
        server.route("GET", "/full",
                     test::Answer::text(200,
                                        "<title>Ignored</title><meta property=\"og:title\" content=\"Full page\">"
                                        "<meta name=\"description\" content=\"All three\">"
                                        "<meta property=\"og:image\" content=\"/cover.png\">",
                                        html));
        server.route("GET", "/bare", test::Answer::text(200, "<html><body>nothing here</body></html>", html));
        // A good answer of the wrong content type: its title field must not turn into a card.
        server.route("GET", "/json", test::Answer::json(200, R"({"title":"no"})"));
        server.route("GET", "/cover.png", test::Answer::text(200, pngBytes, "image/png"));
    }
    QString at(const char* path) const { return server.baseUrl() + QLatin1String(path); }

    test::TestHttpServer server;
    std::shared_ptr<LinkPreviewApi> api;
    QByteArray pngBytes;
};

// The first status() for an address starts the fetch and answers Loading; the outcome is read by
// asking again once changed has fired.
TEST_F(LinkPreviewCardsTest, TitleDescriptionAndImageOrNoCard) {
    LinkPreviewStore store(api);
    QSignalSpy changed(&store, &LinkPreviewStore::changed);
    EXPECT_EQ(store.status(at("/full")), LinkPreviewStore::Status::Loading);
    EXPECT_EQ(store.status(at("/bare")), LinkPreviewStore::Status::Loading);
    EXPECT_EQ(store.status(at("/json")), LinkPreviewStore::Status::Loading);
    // One signal for each address, the two that end without a card included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 3; }, 10000));

    ASSERT_EQ(store.status(at("/full")), LinkPreviewStore::Status::Ready);
    const LinkPreviewData* full = store.preview(at("/full"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, QStringLiteral("Full page"));
    EXPECT_EQ(full->description, QStringLiteral("All three"));
    EXPECT_EQ(full->image, at("/cover.png"));
    EXPECT_EQ(store.status(at("/bare")), LinkPreviewStore::Status::None) << "a page with none of them";
    EXPECT_EQ(store.status(at("/json")), LinkPreviewStore::Status::None) << "not a page";

    // Each address once per run.
    store.status(at("/full"));
    // A second fetch would only reach the server on later turns of the event loop, so it gets time
    // to show up before the requests are counted.
    QTest::qWait(50);
    int fetches = 0;
    for (const auto& r : server.requests())
        fetches += r.path == "/full";
    EXPECT_EQ(fetches, 1);

    // The image goes through the same bounded client: bytes for an image, none for a page.
    const auto bytes = test::await(api->fetchImage(at("/cover.png")));
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(QImage::fromData(*bytes).isNull());
    EXPECT_EQ(test::await(api->fetchImage(at("/bare"))), std::nullopt);
}

// A parser that stops until the test lets it go, telling which thread it ran on.
struct HeldLinkPreviewParser {
    // Shared, because the parser copies these pointers and may still be running on its thread
    // after the store is gone.
    std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<QThread*>> thread = std::make_shared<std::atomic<QThread*>>(nullptr);

    LinkPreviewStore::Parser parser() const {
        return [entered = entered, release = release, thread = thread](const QString& address, const QString& page) {
            // Stored before entered is released, so whoever gets past waitEntered() reads the
            // parser's thread and not null.
            thread->store(QThread::currentThread());
            entered->release();
            // Bounded, so a reader run on the UI thread fails the test instead of hanging it.
            release->tryAcquire(1, 3000);
            return parseLinkPreview(address, page);
        };
    }
    // Waits for the parser to start while the UI thread keeps turning.
    bool waitEntered() const {
        // Polls instead of blocking, since the fetch needs this thread's events to get as far as
        // the parser. A success uses up the permit, so another call would wait for another page.
        return QTest::qWaitFor([this] { return entered->tryAcquire(); }, 10000);
    }
};

// Holding the parser in the middle of a page lets the test look at both sides: the reading on
// another thread, and the signal back on this one.
TEST_F(LinkPreviewCardsTest, PagesAreReadOffTheUiThreadAndPreviewsKeptOnIt) {
    HeldLinkPreviewParser held;
    LinkPreviewStore store(api, held.parser());
    QThread* changedOn = nullptr;
    // A direct connection runs the lambda on the thread that emits. An automatic one would be
    // queued over to the store's thread and hide a signal sent from the wrong place.
    QObject::connect(
        &store, &LinkPreviewStore::changed, &store, [&] { changedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    EXPECT_EQ(store.status(at("/full")), LinkPreviewStore::Status::Loading);
    ASSERT_TRUE(held.waitEntered());
    EXPECT_NE(held.thread->load(), QThread::currentThread());

    // While the page is being read the UI thread still runs its timers.
    bool ticked = false;
    // The timer fires only when the event loop turns, which it could not do if the held parser
    // were blocking this thread.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000));
    // The page has arrived but is not read yet, so the entry must still be Loading.
    EXPECT_EQ(store.status(at("/full")), LinkPreviewStore::Status::Loading);

    held.release->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changedOn != nullptr; }, 10000));
    EXPECT_EQ(changedOn, QThread::currentThread());
    ASSERT_EQ(store.status(at("/full")), LinkPreviewStore::Status::Ready);
    EXPECT_EQ(store.preview(at("/full"))->title, QStringLiteral("Full page"));
}

// The store is destroyed while its parser is held, so the finished preview comes back with no
// store to take it and must be dropped without a signal.
TEST_F(LinkPreviewCardsTest, AStoreGoneWhileAPageIsReadIsLeftAlone) {
    HeldLinkPreviewParser held;
    // Outside the inner scope, as it is read after the store is gone.
    bool changed = false;
    {
        auto store = std::make_unique<LinkPreviewStore>(api, held.parser());
        QObject::connect(store.get(), &LinkPreviewStore::changed, [&] { changed = true; });
        store->status(at("/full"));
        // Without this wait the store could go while the page is still being fetched, which is a
        // different case from the one tested.
        ASSERT_TRUE(held.waitEntered());
    }
    held.release->release();
    // A result queued for this thread is delivered only when its event loop turns, so a late one
    // gets the chance to arrive before the check.
    QTest::qWait(100);
    EXPECT_FALSE(changed);
}

// Two different refusals: the default filter turns down the loopback address, and the fixture's
// api, which allows loopback, turns down an address that is not http.
TEST_F(LinkPreviewCardsTest, ImagesOfInnerAddressesAreRefused) {
    LinkPreviewApi strict; // the application's filter: public addresses only
    EXPECT_THROW(test::await(strict.fetchImage(at("/cover.png"))), LinkPreviewRefused);
    EXPECT_THROW(test::await(api->fetchImage(QStringLiteral("file:///etc/hostname"))), LinkPreviewRefused);
    // The refusal has to come before the request goes out, not after the reply, so the server must
    // not have seen the image's path.
    for (const auto& r : server.requests())
        EXPECT_NE(r.path, QByteArray("/cover.png"));
}

} // namespace
} // namespace vl

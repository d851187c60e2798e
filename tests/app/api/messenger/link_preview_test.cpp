/*
 * Tests the link preview fetch from request to text, and its parser alone. A small HTTP server on
 * loopback serves scripted pages by path and records request heads, connections and bytes sent.
 * The fixture steers LinkPreviewApi to it with a resolver for made-up host names, an address check
 * that also admits IPv4 loopback, and a virtual clock. A test registers its pages first, then
 * awaits fetchHtml() and compares the text or the refusal with what the server saw. The server
 * lives on the test's own thread, so it answers only while events are being processed.
 */
#include <gtest/gtest.h>

#include "app/chat/link_preview/link_preview.h"
#include "app/api/link_preview_api.h"
#include "kit/async/clock.h"
#include "kit/http/http_error.h"
#include "tests/support/await.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using namespace vl;

namespace {

// A page as the test server sends it: a head, then a body given whole, streamed up to a size, or dripped.
struct Page {
    // Must not end in a line break: onReadable() appends the Connection field and the blank line,
    // so an extra break here would end the head early.
    QByteArray head; // status line and header fields, without the blank line
    QByteArray body;
    // A Content-Length in `head` has to count these bytes as well as `body`, because the head is
    // sent just as the test wrote it.
    qint64 stream = 0; // bytes of filler streamed after `body`, as fast as the client reads
    // Looked at only when `stream` is 0. The connection stays open after `body`, so without a
    // Content-Length the client sees no end.
    bool drip = false; // one more byte at each dripOne()
};

// Answers one request per connection. The first complete head selects a Page by its exact target,
// and the socket is then closed, streamed to, or kept open for dripOne(). A path nobody registered
// gets an empty 404.
class PageServer : public QObject {
public:
    PageServer() {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Several connections may be waiting by the time the signal is handled, so the queue
            // is emptied until it gives null.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
                // A later socket may reuse the address: its buffer must start empty.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    buffers.remove(socket);
                    // The socket is still emitting its signal here, so it can't be deleted on the
                    // spot.
                    socket->deleteLater();
                });
            }
        });
    }
    ~PageServer() override {
        // Open sockets (a drip) go before the members their handlers use.
        for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
            // Deleting a connected socket can emit disconnected, whose handler would then call
            // deleteLater() on an object already being destroyed. Cutting the link to `this` first
            // prevents that.
            QObject::disconnect(socket, nullptr, this, nullptr);
            delete socket;
        }
    }
    // The system picks a free port, so port() and every address built from it are of use only
    // after this has succeeded.
    bool listen() { return server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }

    // A second page for the same path replaces the first, which lets a test reuse one path for
    // several cases.
    void page(const QByteArray& path, Page p) { pages.insert(path, std::move(p)); }
    static Page html(const QByteArray& body, const QByteArray& type = "text/html; charset=utf-8") {
        return {"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()),
                body};
    }
    // `location` goes out untouched, so it may be a bare path, an absolute address or another
    // scheme.
    static Page redirect(const QByteArray& location) {
        return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0", {}};
    }

    void dripOne() {
        for (const QPointer<QTcpSocket>& socket : std::as_const(drippers)) {
            if (socket) {
                write(socket, "a");
                ++dripped;
            }
        }
    }

    QList<QByteArray> heads; // request heads in arrival order
    // Counts what the sockets accepted, heads included, even if the client has not read it yet.
    qint64 sent = 0;
    int dripped = 0;
    int connections = 0;

private:
    // Runs for each arrival of bytes. A head split over two reads finds no blank line the first
    // time and returns; the second call completes it from the buffer and answers.
    void onReadable(QTcpSocket* socket) {
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The flag sits on the socket, so later bytes on the same connection can't set off a
        // second answer.
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QByteArray head = buffer.left(end);
        heads.append(head);
        // The second word of the request line: "GET /x HTTP/1.1" gives "/x". On a malformed line
        // value(1) gives an empty path instead of failing, and the 404 below applies.
        const QByteArray path = head.split(' ').value(1);
        const Page p = pages.value(path, Page{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}});
        write(socket, p.head + "\r\nConnection: close\r\n\r\n" + p.body);
        if (p.stream > 0) {
            // Shared because connect() stores a copy of the lambda: the direct call and the later
            // signal calls must lower the same count.
            auto left = std::make_shared<qint64>(p.stream);
            auto refill = [this, socket, left] {
                // Adds 64 KiB whenever less than 256 KiB is queued, so under 320 KiB waits at a
                // time and `sent` follows what the client really takes. On a closed socket write()
                // does nothing, but the count still falls and the loop ends.
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                    const qint64 n = std::min<qint64>(*left, 64 * 1024);
                    write(socket, QByteArray(n, 'x'));
                    *left -= n;
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, refill);
            refill();
        } else if (p.drip) {
            drippers.append(socket);
        } else {
            // Closes only after the queued bytes have gone out, so the body arrives whole.
            socket->disconnectFromHost();
        }
    }
    // The client may hang up while filler or drips are still due, so a socket that is no longer
    // connected is left alone.
    void write(QTcpSocket* socket, const QByteArray& bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        sent += socket->write(bytes);
    }

    QTcpServer server;
    QHash<QByteArray, Page> pages;
    QHash<QTcpSocket*, QByteArray> buffers;
    // Guarded pointers, because sockets are deleted on disconnect without being taken off this
    // list; dripOne() skips the null ones.
    QList<QPointer<QTcpSocket>> drippers;
};

// `clock` and `pages` are declared before `api` and so outlive it, which keeps the clock pointer
// in the options valid for as long as the api exists.
class LinkPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pages.listen());
        LinkPreviewApi::Options options;
        // "*.test" names lead to the loopback server, but for the ones standing for inner networks.
        options.resolver = [](QString host) -> QCoro::Task<QList<QHostAddress>> {
            if (host == QLatin1String("private.test"))
                co_return QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.7"))};
            // An inner IPv4 address in its IPv4-mapped IPv6 form, so the check has to look at the
            // embedded part.
            if (host == QLatin1String("mapped.test"))
                co_return QList<QHostAddress>{QHostAddress(QStringLiteral("::ffff:192.168.1.1"))};
            // One acceptable address next to an inner one: the host must be refused as a whole
            // instead of being reached through the good address.
            if (host == QLatin1String("mixed.test"))
                co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost),
                                              QHostAddress(QStringLiteral("169.254.169.254"))};
            if (host.endsWith(QLatin1String(".test")))
                co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
            co_return QList<QHostAddress>{};
        };
        // Loopback stands in for the public internet here; every other address gets the real check.
        options.addressAllowed = [](const QHostAddress& a) {
            // Only the one IPv4 loopback address is let through; IPv6 loopback, for example, still
            // goes to isPublicAddress().
            return a == QHostAddress(QHostAddress::LocalHost) || isPublicAddress(a);
        };
        options.clock = &clock;
        api = std::make_unique<LinkPreviewApi>(options);
    }

    // `path` follows the port directly, so it has to bring its own leading slash.
    QString at(const char* host, const char* path) const {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(pages.port()).arg(QLatin1String(path));
    }

    template <class E>
    E failureOf(const QString& address) {
        // Awaits a fetch that must fail and returns a copy of the exception for the test to
        // inspect. Another exception type passes through, and a fetch that succeeds ends in the
        // runtime_error below, so both make the test fail.
        try {
            test::await(api->fetchHtml(address));
        } catch (const E& e) {
            return e;
        }
        throw std::runtime_error("no failure of the expected type");
    }

    kit::VirtualClock clock;
    PageServer pages;
    std::unique_ptr<LinkPreviewApi> api;
};

// Finds the first field of that name, whatever its letter case. Lines are split at the line feed
// and trimmed() drops the carriage return. Only the first colon separates, so "Host:
// news.test:5000" gives "news.test:5000". The marker returned for a missing field differs from an
// empty value.
QByteArray header(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return "<none>";
}

} // namespace

TEST(PublicAddressTest, RefusesEveryInnerRange) {
    // IPv6 forms that carry an IPv4 address are judged by the address inside: the groups a00:1
    // spell the bytes 10, 0, 0, 1, which is a private address.
    const char* refused[] = {
        "127.0.0.1", "127.8.8.8", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.10", "169.254.169.254",
        "100.64.0.1", "100.127.255.254", "0.0.0.0", "224.0.0.251", "255.255.255.255", "::", "::1", "fe80::1", "fc00::1",
        "fd12:3456::1", "ff02::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::ffff:169.254.169.254", "64:ff9b::a00:1",
        "192.0.0.1", "192.0.0.170", "198.18.0.1", "198.19.255.255", "::ffff:0:127.0.0.1", "::ffff:0:10.0.0.1",
        "::ffff:0:a9fe:a9fe", "2002:7f00:1::", "2002:a00:1::1", "2002:c0a8:101:1::1", "2002:a9fe:a9fe::",
        // Teredo, local-use NAT64, documentation, benchmarking and discard-only.
        "2001::1", "2001:0:4136:e378:8000:63bf:3f57:fdf2", "64:ff9b:1::808:808", "64:ff9b:1:ffff::1", "192.0.2.1",
        "198.51.100.7", "203.0.113.255", "::ffff:203.0.113.9", "2002:c000:201::1", "2001:db8::1", "2001:db8:ffff::80",
        "3fff::1", "2001:2::1", "100::1"};
    for (const char* a : refused)
        EXPECT_FALSE(isPublicAddress(QHostAddress(QString::fromLatin1(a)))) << a;
    // Many of these lie just outside a refused range, so a mask that is too wide fails here:
    // 172.32 follows a range ending at 172.31. The groups cb00:7200 hold 203, 0, 114, 0, one block
    // past the refused 203.0.113.
    const char* allowed[] = {"93.184.216.34",        "8.8.8.8",          "172.32.0.1",
                             "100.128.0.1",          "2606:4700::1111",  "::ffff:93.184.216.34",
                             "64:ff9b::808:808",     "192.0.1.1",        "198.17.255.255",
                             "198.20.0.1",           "::ffff:0:8.8.8.8", "2002:808:808::1",
                             "2001:4860:4860::8888", "203.0.114.1",      "198.51.101.1",
                             "2002:cb00:7200::1"};
    for (const char* a : allowed)
        EXPECT_TRUE(isPublicAddress(QHostAddress(QString::fromLatin1(a)))) << a;
    // Text that can't be parsed gives this same null address, so an entry in the refused list must
    // be well formed to test its range.
    EXPECT_FALSE(isPublicAddress(QHostAddress()));
}

// Fields the page lacks come back as nullopt, not as empty text. Images resolve against the page
// address: under /a/b, "pic.png" becomes /a/pic.png, while "/img/q3.png" starts at the root.
TEST(LinkPreviewParseTest, ReadsOpenGraphThenTwitterThenTitle) {
    struct Case {
        const char* name;
        const char* page;
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> image;
    };
    // Beyond the order of sources, the cases fix that attribute order and letter case don't
    // matter, that blank content counts as missing, and that entities are decoded once, so a
    // doubly escaped ampersand keeps its inner escape.
    const Case cases[] = {
        {"open graph",
         R"(<head><meta property="og:title" content="Q3 plan"><meta property='og:description' content='Numbers'>
          <meta property="og:image" content="/img/q3.png"><meta name="twitter:title" content="Other"></head>)",
         QStringLiteral("Q3 plan"), QStringLiteral("Numbers"), QStringLiteral("https://news.test/img/q3.png")},
        {"twitter fallback",
         R"(<meta name="twitter:title" content="Tweet"><meta name="twitter:image" content="https://cdn.test/a.jpg">
          <META NAME="description" CONTENT="Plain">)",
         QStringLiteral("Tweet"), QStringLiteral("Plain"), QStringLiteral("https://cdn.test/a.jpg")},
        {"content first", R"(<meta content="Backwards" property="og:title">)", QStringLiteral("Backwards"),
         std::nullopt, std::nullopt},
        {"title element, one level of entities", "<title> Tom &amp;amp; Jerry &#39;s </title>",
         QStringLiteral("Tom &amp; Jerry 's"), std::nullopt, std::nullopt},
        {"blank meta falls through", R"(<meta property="og:title" content="  "><title>Real</title>)",
         QStringLiteral("Real"), std::nullopt, std::nullopt},
        {"relative image without text", R"(<meta property="og:image" content="pic.png">)", std::nullopt, std::nullopt,
         QStringLiteral("https://news.test/a/pic.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = parseLinkPreview(QStringLiteral("https://news.test/a/b"), QString::fromUtf8(c.page));
        EXPECT_EQ(data.url, "https://news.test/a/b");
        EXPECT_EQ(data.title, c.title);
        EXPECT_EQ(data.description, c.description);
        EXPECT_EQ(data.image, c.image);
    }
    // An image without title or description doesn't make a preview, though the last case above
    // shows that the image itself is still read.
    EXPECT_TRUE(parseLinkPreview(QStringLiteral("https://news.test/"),
                                 QStringLiteral(R"(<meta property="og:image" content="a.png">)"))
                    .isEmpty());
}

TEST_F(LinkPreviewTest, FetchesAPageWithItsOwnUserAgentAndNothingOfTheSession) {
    pages.page("/articles/1", PageServer::html(R"(<html><head><meta property="og:title" content="Launch day">
        <meta property="og:image" content="/img/launch.png"></head></html>)"));
    const QString address = at("news.test", "/articles/1");
    const auto html = test::await(api->fetchHtml(address));
    ASSERT_TRUE(html);
    const auto data = parseLinkPreview(address, *html);
    EXPECT_EQ(data.title, "Launch day");
    EXPECT_EQ(data.image, at("news.test", "/img/launch.png"));

    ASSERT_EQ(pages.heads.size(), 1);
    const QByteArray& head = pages.heads[0];
    EXPECT_TRUE(head.startsWith("GET /articles/1 HTTP/1.1"));
    // The server's port isn't the default one for http, so the Host field has to name it.
    EXPECT_EQ(header(head, "Host"), "news.test:" + QByteArray::number(pages.port()));
    EXPECT_EQ(header(head, "User-Agent"), "Mozilla/5.0 (compatible; VelmoraLinkPreview/1.0)");
    // An empty value would fail too, because header() tells it apart from an absent field.
    for (const char* name : {"Cookie", "Authorization", "x-app-version", "X-Client-Platform"})
        EXPECT_EQ(header(head, name), "<none>") << name;
}

TEST_F(LinkPreviewTest, OnlyHtmlAnswersGiveText) {
    struct Case {
        QByteArray head;
        bool html;
    };
    // Another content type, or none, is no error but gives nullopt. A failing status throws
    // instead, as the 404 below shows.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: image/png", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json", false},
        {"HTTP/1.1 200 OK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        // The body looks like HTML and is twelve bytes long in each case, so only the Content-Type
        // can decide the outcome.
        pages.page("/x", Page{c.head + "\r\nContent-Length: 12", "<html></html"});
        const auto text = test::await(api->fetchHtml(at("site.test", "/x")));
        EXPECT_EQ(text.has_value(), c.html);
        if (c.html) {
            EXPECT_EQ(*text, "<html></html");
        }
    }
    pages.page("/gone", Page{"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 0", {}});
    EXPECT_EQ(failureOf<kit::http::HttpError>(at("site.test", "/gone")).statusCode(), 404);
}

TEST_F(LinkPreviewTest, ReadsAtMostOneMebibyteOfAHugePage) {
    const qint64 huge = 50LL * 1024 * 1024;
    pages.page("/huge",
               Page{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(huge + 6),
                    "<html>", huge});
    const auto text = test::await(api->fetchHtml(at("big.test", "/huge")));
    ASSERT_TRUE(text);
    // The page is plain ASCII, so 1,048,576 bytes give as many characters, and the six of the
    // opening tag count toward the limit.
    EXPECT_EQ(text->size(), 1024 * 1024);
    EXPECT_TRUE(text->startsWith(QLatin1String("<html>xxx")));
    // A quarter is 12.5 MiB: well above the 1 MiB read plus what the sockets buffer, yet far below
    // the page. It shows that the client stopped taking data instead of reading on and discarding
    // it.
    EXPECT_LT(pages.sent, huge / 4);
}

TEST_F(LinkPreviewTest, ASlowDripStopsAtTheDeadline) {
    pages.page("/drip", Page{"HTTP/1.1 200 OK\r\nContent-Type: text/html", "<", 0, true});
    std::exception_ptr error;
    bool finished = false;
    // The test must drip bytes and move the clock while the fetch runs, so it starts a coroutine
    // instead of using test::await(). The closure holds the references the coroutine uses, so
    // `run` has to be a named object that outlives it.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto fetch = api->fetchHtml(at("slow.test", "/drip"));
            co_await std::move(fetch);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto task = run();
    // The request must have arrived before virtual time moves, or the seconds could run out while
    // still connecting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.heads.size() == 1; }, 5000));
    // One byte a second in the page's time: never silent long enough for the receive time-out.
    for (int second = 0; second < 30 && !finished; ++second) {
        // The byte goes first and gets 20 ms of real time to arrive; only then does the virtual
        // second pass. The limit of 30 rounds ends the loop even if no deadline fires.
        pages.dripOne();
        QTest::qWait(20);
        clock.advance(1000);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const LinkPreviewRefused& e) {
        EXPECT_EQ(e.reason(), LinkPreviewRefused::Reason::deadline);
    } catch (const std::exception& e) {
        FAIL() << "unexpected failure: " << e.what();
    }
    // Virtual milliseconds: a round adds 1000 and the loop ends once `finished` is set, so at most
    // eleven of the thirty rounds may be used.
    EXPECT_LE(clock.monotonicMs(), 11000);
}

TEST_F(LinkPreviewTest, RedirectsAreCheckedHopByHop) {
    pages.page("/to-private", PageServer::redirect("http://private.test/admin"));
    pages.page("/to-mapped", PageServer::redirect("http://mapped.test/"));
    pages.page("/to-metadata", PageServer::redirect("http://169.254.169.254/latest/meta-data/"));
    pages.page("/to-file", PageServer::redirect("file:///etc/passwd"));
    // This chain goes from a bare path to an absolute address on another host and back to a bare
    // path, so "/final" has to resolve against other.test, the hop that sent it.
    pages.page("/hop1", PageServer::redirect("/hop2"));
    pages.page("/hop2", PageServer::redirect(at("other.test", "/hop3").toLatin1()));
    pages.page("/hop3", PageServer::redirect("/final"));
    pages.page("/final", PageServer::html("<title>Arrived</title>"));
    pages.page("/loop", PageServer::redirect("/loop"));

    struct Case {
        const char* path;
        LinkPreviewRefused::Reason reason;
    };
    for (const Case c :
         {Case{"/to-private", LinkPreviewRefused::Reason::address},
          Case{"/to-mapped", LinkPreviewRefused::Reason::address},
          Case{"/to-metadata", LinkPreviewRefused::Reason::address},
          Case{"/to-file", LinkPreviewRefused::Reason::scheme}, Case{"/loop", LinkPreviewRefused::Reason::redirects}}) {
        SCOPED_TRACE(c.path);
        // After the loop `heads` holds the requests of the last case alone, so "/loop" has to stay
        // last in the list for the count below.
        pages.heads.clear();
        EXPECT_EQ(failureOf<LinkPreviewRefused>(at("site.test", c.path)).reason(), c.reason);
        for (const QByteArray& head : pages.heads)
            EXPECT_FALSE(head.contains("/admin") || head.contains("meta-data"));
    }
    EXPECT_EQ(pages.heads.size(), 4); // the loop: the first request and three redirects

    pages.heads.clear();
    EXPECT_EQ(test::await(api->fetchHtml(at("site.test", "/hop1"))), "<title>Arrived</title>");
    // Three redirects are still followed here, while the loop above is refused at its fourth.
    ASSERT_EQ(pages.heads.size(), 4);
    // The third request is the one for /hop3, the first after the change of host.
    EXPECT_EQ(header(pages.heads[2], "Host"), "other.test:" + QByteArray::number(pages.port()));
}

TEST_F(LinkPreviewTest, InnerAddressesAndOtherSchemesAreRefusedBeforeConnecting) {
    // Without the fixture's address check, its exception for loopback doesn't apply here.
    LinkPreviewApi::Options defaults;
    defaults.clock = &clock;
    LinkPreviewApi strict(defaults);
    const QString loopback = QStringLiteral("http://127.0.0.1:%1/").arg(pages.port());
    for (const QString& address : {loopback, QStringLiteral("http://[::1]:%1/").arg(pages.port()),
                                   QStringLiteral("http://[::ffff:127.0.0.1]:%1/").arg(pages.port())}) {
        SCOPED_TRACE(address.toStdString());
        try {
            test::await(strict.fetchHtml(address));
            ADD_FAILURE() << "fetched";
        } catch (const LinkPreviewRefused& e) {
            EXPECT_EQ(e.reason(), LinkPreviewRefused::Reason::address);
        }
    }
    // The last entry is http but has no host, and is refused for the same reason as a foreign
    // scheme.
    for (const char* address : {"file:///etc/passwd", "ftp://site.test/", "javascript:alert(1)", "http:///x"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(failureOf<LinkPreviewRefused>(QString::fromLatin1(address)).reason(),
                  LinkPreviewRefused::Reason::scheme);
    }
    EXPECT_EQ(failureOf<LinkPreviewRefused>(at("mixed.test", "/")).reason(), LinkPreviewRefused::Reason::address);
    // The resolver returns an empty list for this name. A host that can't be resolved is a
    // connection error, not a refusal.
    EXPECT_EQ(failureOf<kit::http::HttpError>(QStringLiteral("http://nowhere.invalid/")).kind(),
              kit::http::ErrorKind::connectionError);
    EXPECT_EQ(pages.connections, 0);
}

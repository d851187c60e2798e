// Chat file names, unique paths and downloads into real folders, and the signed-address cache.
#include "app/chat/chat_files.h"
#include "kit/async/clock.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::Answer;

// Hidden files are listed too, so a leftover partial file with a leading dot would fail the
// checks. Sorting by name gives the comparisons a fixed order.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ChatFileNames, HeadersAddressesAndUnsafeNames) {
    const QUrl address(QStringLiteral("https://files.example/bucket/report%20final.pdf?sig=abc"));
    struct Case {
        std::optional<QString> header;
        QString expected;
    };
    // The encoded `filename*` wins over the plain `filename`, and without either the last segment
    // of the address is used, percent-decoded. A blank name also falls back to the address, but
    // one made only of dots becomes "download". Decoding comes before cleaning:
    // `..%2F..%2Fetc%2Fpasswd` turns into a path with slashes, and each slash then becomes an
    // underscore, so the name cannot leave its folder.
    const Case cases[] = {
        {QStringLiteral("attachment; filename=\"plain.txt\"; filename*=UTF-8''%ED%95%9C%EA%B8%80.txt"),
         QStringLiteral("한글.txt")},
        {QStringLiteral("attachment; filename=\"quoted name.txt\""), QStringLiteral("quoted name.txt")},
        {QStringLiteral("attachment; filename = bare.csv ; size=3"), QStringLiteral("bare.csv")},
        {QStringLiteral("inline"), QStringLiteral("report final.pdf")},
        {std::nullopt, QStringLiteral("report final.pdf")},
        {QStringLiteral("attachment; filename=\"a:b?.txt\""), QStringLiteral("a_b_.txt")},
        {QStringLiteral("attachment; filename=\"..\""), QStringLiteral("download")},
        {QStringLiteral("attachment; filename=\"...\""), QStringLiteral("download")},
        {QStringLiteral("attachment; filename=\"notes.txt. . \""), QStringLiteral("notes.txt")},
        {QStringLiteral("attachment; filename=\"   \""), QStringLiteral("report final.pdf")},
        {QStringLiteral("attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("attachment; filename=\"tab\there.txt\""), QStringLiteral("tab_here.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(fileNameFromResponse(c.header, address), c.expected);
    }
    // This address has no last segment to borrow a name from, so the fixed fallback applies.
    EXPECT_EQ(fileNameFromResponse(std::nullopt, QUrl(QStringLiteral("https://files.example/"))),
              QStringLiteral("download"));
    EXPECT_EQ(safeFileName(QStringLiteral("<>|*")), QStringLiteral("____"));

    // Long names keep their extension within 255 bytes, counted in UTF-8, without splitting a character.
    const QString longName = QString(300, QChar(0xD55C)) + QStringLiteral(".pdf");
    const QString capped = safeFileName(longName);
    EXPECT_LE(capped.toUtf8().size(), 255);
    EXPECT_TRUE(capped.endsWith(QStringLiteral(".pdf")));
    // The extension takes 4 of the 255 bytes, leaving 251. That holds 83 whole characters of three
    // bytes, with 2 bytes unused, so the result is 253 bytes.
    EXPECT_EQ(capped.toUtf8().size(), 4 + 3 * 83);
}

// Windows drops a saved name's trailing dots and spaces, so a name cut to the limit must not end with them either.
TEST(ChatFileNames, ANameCutToTheLimitEndsWithNeitherDotNorSpace) {
    // Two bytes short of the limit, so the few characters added after it decide what the cut
    // leaves at the end.
    const QString a(253, QLatin1Char('a'));
    struct Case {
        const char* what;
        QString name;
        QString expected;
    };
    // Extensions too long to keep are cut with the rest of the name. In the first case 254 letters
    // and a dot fill the 255 bytes, and dropping the dot leaves 254 letters. In the third, 84
    // characters take 252 bytes and the three left over hold only dots and a space, which all go.
    // In the last, the name is exactly 255 bytes until the underscore makes it 256; the cut
    // removes the "b" and then the bare dot goes too.
    const Case cases[] = {
        {"extension too long, base cut after a dot", a + QStringLiteral("a.c.") + QString(300, QLatin1Char('e')),
         a + QStringLiteral("a")},
        {"base cut inside a run of dots and spaces", a + QStringLiteral(". .") + QString(300, QLatin1Char('x')), a},
        {"multi-byte base cut before a dot",
         QString(84, QChar(0xD55C)) + QStringLiteral(". ..") + QString(300, QLatin1Char('x')),
         QString(84, QChar(0xD55C))},
        {"device name whose prefix pushes a letter out",
         QStringLiteral("CON.") + QString(249, QLatin1Char('a')) + QStringLiteral(".b"),
         QStringLiteral("_CON.") + QString(249, QLatin1Char('a'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = safeFileName(c.name);
        EXPECT_EQ(name, c.expected);
        // Trimming happens within the limit, so a result may be shorter than 255 bytes but not
        // longer.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

// Names Windows reserves for devices and characters that hide or reorder what a name shows never reach the disk.
TEST(ChatFileNames, DeviceNamesAndHiddenCharactersAreMadeVisible) {
    struct Case {
        QString name;
        QString expected;
    };
    // The stem up to the first dot decides, whatever its case and ignoring a space before the dot,
    // so "Aux.tar.gz" and "prn .txt" both match. Device names get an underscore in front and keep
    // the rest. Hidden and control characters are replaced one for one instead of removed, so two
    // in a row leave two underscores.
    const Case cases[] = {
        {QStringLiteral("CON"), QStringLiteral("_CON")},
        {QStringLiteral("nul.txt"), QStringLiteral("_nul.txt")},
        {QStringLiteral("COM1.log"), QStringLiteral("_COM1.log")},
        {QStringLiteral("lpt9"), QStringLiteral("_lpt9")},
        {QStringLiteral("Aux.tar.gz"), QStringLiteral("_Aux.tar.gz")},
        {QStringLiteral("prn .txt"), QStringLiteral("_prn .txt")},
        {QString::fromUtf16(u"COM\u00B9"), QString::fromUtf16(u"_COM\u00B9")},
        {QStringLiteral("conin$"), QStringLiteral("_conin$")},
        // Not device names: longer stems, or the name only at the end.
        {QStringLiteral("CONSOLE.txt"), QStringLiteral("CONSOLE.txt")},
        {QStringLiteral("COM10.log"), QStringLiteral("COM10.log")},
        {QStringLiteral("my.con"), QStringLiteral("my.con")},
        // The right-to-left override would show "invoice_fdp.exe" as "invoice_exe.pdf".
        {QString::fromUtf16(u"invoice\u202Efdp.exe"), QStringLiteral("invoice_fdp.exe")},
        {QString::fromUtf16(u"a\u200Eb\u200Fc\u061Cd\u202Ae\u2066f\u2069g"), QStringLiteral("a_b_c_d_e_f_g")},
        {QString::fromUtf16(u"del\u007Fname.txt"), QStringLiteral("del_name.txt")},
        {QString::fromUtf16(u"c1\u0085\u009Bx.txt"), QStringLiteral("c1__x.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(safeFileName(c.name), c.expected);
    }
}

TEST(ChatFileNames, MimeTypesFromTheExtension) {
    // Only the part after the last dot counts, in either case: "archive.tar.gz" is looked up as
    // "gz". An unlisted, empty or absent extension gives the generic binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"Photo.JPG", "image/jpeg"},
        {"clip.mov", "video/quicktime"},
        {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"doc.hwpx", "application/vnd.hancom.hwpx"},
        {"voice.m4a", "audio/mp4"},
        {"archive.tar.gz", "application/octet-stream"},
        {"ends-with-dot.", "application/octet-stream"},
        {"nodot", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(guessMimeType(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
}

TEST(ChatFileNames, UniquePathsNumberCopiesBeforeTheExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening for writing creates the file, and it closes when the lambda returns, so an empty
    // file is left to occupy the name.
    const auto touch = [&](const QString& name) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(uniquePath(dir.path(), QStringLiteral("report.pdf")), QDir(dir.path()).filePath("report.pdf"));
    touch(QStringLiteral("report.pdf"));
    touch(QStringLiteral("report (1).pdf"));
    // The plain name and number 1 are both taken, so the search moves on to 2.
    EXPECT_EQ(uniquePath(dir.path(), QStringLiteral("report.pdf")), QDir(dir.path()).filePath("report (2).pdf"));
    touch(QStringLiteral(".env"));
    // A leading dot does not start an extension, so the number goes at the end. Otherwise the
    // result would be " (1).env", which is no longer a dot file.
    EXPECT_EQ(uniquePath(dir.path(), QStringLiteral(".env")), QDir(dir.path()).filePath(".env (1)"));
}

// Serves downloads from a local HTTP server into a fresh temporary folder, so the tests go through
// real sockets and a real disk and wait in real time.
class ChatFileDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(folder.isValid());
    }
    QUrl url(const char* path) const { return QUrl(server.baseUrl() + QString::fromLatin1(path)); }

    test::TestHttpServer server;
    QTemporaryDir folder;
};

TEST_F(ChatFileDownloadTest, SameNamesNeverOverwriteEachOther) {
    // The two bodies differ in size and content, so the checks below can tell which download ended
    // up under which name.
    Answer first = Answer::text(200, QByteArray(256 * 1024, 'a'), "application/pdf");
    first.headers.append(
        qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"report.pdf\"")));
    // Holds this answer back long enough for the second download to finish first.
    first.delay = std::chrono::milliseconds(150);
    Answer second = Answer::text(200, "second", "application/pdf");
    second.headers.append(
        qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"report.pdf\"")));
    server.route("GET", "/slow", first);
    server.route("GET", "/fast", second);

    // Both start before either has a name on disk; the slower one must not replace the faster.
    std::optional<QString> slowPath;
    std::optional<QString> fastPath;
    const QString into = folder.path();
    auto slow = [&]() -> QCoro::Task<> {
        // The call is kept in a named task and then moved into the await; the result lands in a
        // variable the test can poll.
        auto task = saveChatFile(url("/slow"), into);
        slowPath = co_await std::move(task);
    };
    auto fast = [&]() -> QCoro::Task<> {
        auto task = saveChatFile(url("/fast"), into);
        fastPath = co_await std::move(task);
    };
    // QCoro tasks start running when called, so both downloads are under way before the wait
    // begins. The returned tasks are kept in locals until both have finished.
    auto a = slow();
    auto b = fast();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowPath && fastPath; }, 10000));
    // The download started second gets the plain name, so names are settled as the downloads
    // progress and not in the order of the calls.
    EXPECT_EQ(QFileInfo(*fastPath).fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(QFileInfo(*slowPath).fileName(), QStringLiteral("report (1).pdf"));
    QFile fastFile(*fastPath);
    ASSERT_TRUE(fastFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(fastFile.readAll(), QByteArray("second"));
    EXPECT_EQ(QFileInfo(*slowPath).size(), 256 * 1024);
    // Exactly two entries, hidden ones included: no partial file stays behind after success.
    EXPECT_EQ(filesIn(folder.path()), (QStringList{"report (1).pdf", "report.pdf"}));

    // An existing file of that name is never touched either.
    const QString third = test::await(saveChatFile(url("/fast"), folder.path()));
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("report (2).pdf"));
}

TEST_F(ChatFileDownloadTest, AFailedDownloadLeavesNothingBehind) {
    Answer broken;
    // The connection closes with no status line, so this is a network failure, while the 404 below
    // is a complete answer that must be refused as well.
    broken.closeWithoutAnswer = true;
    server.route("GET", "/broken", broken);
    server.route("GET", "/gone", Answer::text(404, "nope"));
    // The address comes from the service: a local file is never copied, whatever it names.
    QTemporaryDir elsewhere;
    const QString local = QDir(elsewhere.path()).filePath(QStringLiteral("local.txt"));
    QFile file(local);
    // The local file really exists and can be read, so the throw comes from refusing that kind of
    // address and not from a missing file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not for the folder");
    file.close();
    for (const QUrl& address : {url("/broken"), url("/gone"), QUrl::fromLocalFile(local)}) {
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_THROW(test::await(saveChatFile(address, folder.path())), std::exception);
        // Checked after each address, so a leftover is blamed on the download that caused it.
        EXPECT_EQ(filesIn(folder.path()), QStringList());
    }
}

TEST_F(ChatFileDownloadTest, AFolderThatCannotBeWrittenIsAFileSystemError) {
    server.route("GET", "/file.txt", Answer::text(200, "x"));
    // An ordinary file stands where the folder should be, so nothing can be created beneath it.
    const QString blocker = QDir(folder.path()).filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The server answers with 200, so the failure is on the disk side. It has its own type, which
    // lets a caller tell it from a failed download.
    EXPECT_THROW(test::await(saveChatFile(url("/file.txt"), blocker)), ChatFileSystemError);
    // Saved under the address's own name when there is no header; an empty body is an empty file.
    server.route("GET", "/empty.txt", Answer::text(200, ""));
    const QString saved = test::await(saveChatFile(url("/empty.txt"), folder.path()));
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("empty.txt"));
    EXPECT_EQ(QFileInfo(saved).size(), 0);
}

// Stands in for the service that signs addresses. Each answer takes 10 ms of virtual time and ends
// in its request number, so two equal addresses prove that one answer was reused.
class ChatFileUrlCacheTest : public ::testing::Test {
protected:
    // The id is taken by value because the coroutine reads it after its suspension, when a
    // reference to the caller's string might no longer be valid.
    QCoro::Task<ChatFileUrlDto> fetch(QString fileId, bool download, bool thumbnail) {
        ++calls;
        // Copied before the wait: another request may raise `calls` meanwhile, and each answer
        // must keep its own number.
        const int n = calls;
        co_await clock.delay(10);
        // Read after the delay, so a failure arrives as a late answer and not at the call itself.
        if (fail)
            throw std::runtime_error("refused");
        co_return ChatFileUrlDto{QStringLiteral("https://signed/%1/%2/%3/%4")
                                     .arg(fileId)
                                     .arg(download ? 1 : 0)
                                     .arg(thumbnail ? 1 : 0)
                                     .arg(n),
                                 clock.now().addSecs(expiresInSeconds)};
    }
    // Runs one lookup to its end. It moves the clock by 10 ms even when the cache answers at once,
    // and tests that count time must include that.
    QString resolve(ChatFileUrlCache& cache, const QString& id, bool download = false, bool thumbnail = false) {
        std::optional<QString> out;
        auto task = [&]() -> QCoro::Task<> {
            auto resolving = cache.resolve(id, download, thumbnail);
            out = co_await std::move(resolving);
        };
        auto running = task();
        clock.advance(10);
        // Lets work queued on the event loop finish before the result is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(out.has_value());
        return out.value_or(QString());
    }

    // Declared before `cache`, which is given its address, so the clock is built first and
    // destroyed last.
    kit::VirtualClock clock;
    int calls = 0;
    bool fail = false;
    // Lifetime of an answer, counted from the moment it is given and not from the request.
    qint64 expiresInSeconds = 3600;
    ChatFileUrlCache cache{[this](QString id, bool d, bool t) { return fetch(std::move(id), d, t); }, &clock};
};

TEST_F(ChatFileUrlCacheTest, SharesOneRequestAndReusesWithinLimits) {
    std::optional<QString> a;
    std::optional<QString> b;
    auto first = [&]() -> QCoro::Task<> {
        auto resolving = cache.resolve(QStringLiteral("57"), false, true);
        a = co_await std::move(resolving);
    };
    auto second = [&]() -> QCoro::Task<> {
        auto resolving = cache.resolve(QStringLiteral("57"), false, true);
        b = co_await std::move(resolving);
    };
    // Both lookups begin before the clock moves, so the second finds the first still waiting and
    // joins it.
    auto x = first();
    auto y = second();
    clock.advance(10);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(calls, 1);
    // The key holds the thumbnail flag before the download flag, the reverse of the argument order
    // in `resolve`.
    EXPECT_EQ(ChatFileUrlCache::keyOf(QStringLiteral("57"), false, true), QStringLiteral("57|true|false"));

    // The full image of the same file is another key.
    resolve(cache, QStringLiteral("57"));
    EXPECT_EQ(calls, 2);

    // Valid for an hour, yet kept for 840 s from the request's start, and never used in its last minute.
    clock.advance(780 * 1000 - 20 - 1);
    EXPECT_EQ(resolve(cache, QStringLiteral("57"), false, true), *a);
    EXPECT_EQ(calls, 2);
    // The hit itself moved the clock to 780,009 ms, past the limit, so the same key now causes a
    // new request.
    EXPECT_NE(resolve(cache, QStringLiteral("57"), false, true), *a);
    EXPECT_EQ(calls, 3);
}

TEST_F(ChatFileUrlCacheTest, ShortLivedAndFailedAnswersAreAskedAgain) {
    // Less than the minute a kept address must still have left, so neither answer can be reused
    // and each lookup sends its own request.
    expiresInSeconds = 30;
    resolve(cache, QStringLiteral("9"), true);
    resolve(cache, QStringLiteral("9"), true);
    EXPECT_EQ(calls, 2);

    fail = true;
    // Back to a long lifetime, so that only the failure can explain a repeated request.
    expiresInSeconds = 3600;
    bool failed = false;
    // Written out here because the `resolve` helper expects a value. The exception surfaces at the
    // await and has to be caught inside the coroutine.
    auto task = [&]() -> QCoro::Task<> {
        try {
            auto resolving = cache.resolve(QStringLiteral("10"));
            co_await std::move(resolving);
        } catch (const std::runtime_error&) {
            failed = true;
        }
    };
    auto running = task();
    clock.advance(10);
    EXPECT_TRUE(failed);
    fail = false;
    resolve(cache, QStringLiteral("10"));
    // Two short-lived requests, one that failed and one more after it: the failure was not kept
    // for the key.
    EXPECT_EQ(calls, 4);
}

} // namespace
} // namespace vl

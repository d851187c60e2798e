/*
 * Turns chat file ids into temporary addresses and saves files from an address to disk. The cache
 * reuses an address until shortly before it expires, and callers asking for the same one at the
 * same time share a single request. Saving streams the answer into a temporary file in the target
 * folder, takes a name from the response header or the address, cleans it, and renames the
 * temporary file to the first free numbered name. The name helpers work to a limit of 255 UTF-8
 * bytes and to the characters, endings and device names Windows does not accept.
 */
#include "app/chat/chat_files.h"

#include "app/l10n/app_localizations.h"
#include "kit/async/detached.h"
#include "kit/http/outside_fetch.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <coroutine>
#include <vector>

namespace vl {

// --- address cache

struct ChatFileUrlCache::Request {
    // Set by run() once either url or error is in place, just before the waiters are resumed.
    bool done = false;
    std::optional<QString> url;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// Awaited as a named object (GCC 12 and temporary awaiters).
struct RequestAwaiter {
    // Both pointers lead into a Request, so the awaiting coroutine must hold that Request for as
    // long as it is suspended.
    bool* done;
    std::vector<std::coroutine_handle<>>* waiters;
    // A fetch that ended without suspending has already resumed its waiters; a caller added
    // afterwards would never wake, so it does not suspend at all.
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

// A clock passed in is not owned and must outlive the cache; null selects the default one.
ChatFileUrlCache::ChatFileUrlCache(Fetch fetch, kit::Clock* clock)
    : fetch_(std::move(fetch)), clock_(clock ? clock : &kit::defaultClock()) {}

// The thumbnail flag comes before the download flag, the reverse of the parameters: id "a1" with
// download true and thumbnail false gives "a1|false|true".
QString ChatFileUrlCache::keyOf(const QString& fileId, bool download, bool thumbnail) {
    const auto word = [](bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); };
    return fileId + QLatin1Char('|') + word(thumbnail) + QLatin1Char('|') + word(download);
}

QCoro::Task<QString> ChatFileUrlCache::resolve(QString fileId, bool download, bool thumbnail) {
    const QString key = keyOf(fileId, download, thumbnail);
    const QDateTime now = clock_->now();
    // An address is handed out only while more than kMarginMs of its life is left, so the caller
    // has time to use it.
    if (const auto it = entries_.constFind(key); it != entries_.constEnd() && it->expiresAt > now.addMSecs(kMarginMs))
        co_return it->url;
    std::shared_ptr<Request> request = inFlight_.value(key);
    if (!request) {
        request = std::make_shared<Request>();
        // Registered before run() starts: a run that ends at once removes the entry itself, and
        // one inserted after that would stay behind with its finished request.
        inFlight_.insert(key, request);
        kit::startDetached("chat_files", run(key, fileId, download, thumbnail, request));
    }
    RequestAwaiter awaiter{&request->done, &request->waiters};
    co_await awaiter;
    // From here on only the request is touched, which this coroutine co-owns, so the cache may be
    // gone by the time the answer arrives.
    if (request->error)
        std::rethrow_exception(request->error);
    auto url = *request->url;
    co_return url;
}

QCoro::Task<> ChatFileUrlCache::run(QString key, QString fileId, bool download, bool thumbnail,
                                    std::shared_ptr<Request> request) {
    // Taken before the request goes out, so time spent waiting for the answer counts against the
    // reuse limit.
    const QDateTime start = clock_->now();
    const kit::LifeToken alive = guard_.token();
    try {
        auto task = fetch_(fileId, download, thumbnail);
        const ChatFileUrlDto answer = co_await std::move(task);
        // The cache may have been destroyed during the await; its members are then left alone, but
        // the waiters still get their answer.
        if (alive) {
            const QDateTime latest = start.addMSecs(kReuseMs);
            // The earlier of the two limits wins: an address the server allows for longer than
            // kReuseMs is still asked for again after kReuseMs.
            entries_.insert(key, Entry{std::min(answer.expiresAt, latest), answer.url});
        }
        request->url = answer.url;
    } catch (...) {
        // A failure reaches everyone waiting on this request but is not stored in entries_, so the
        // next resolve asks again.
        request->error = std::current_exception();
    }
    // Compared by identity, so a run takes out its own entry and no other request under the same
    // key.
    if (alive && inFlight_.value(key) == request)
        inFlight_.remove(key);
    request->done = true;
    // By now the result is stored and the in-flight entry is gone, so a waiter that resolves the
    // same key again on resuming does not join this finished request.
    for (auto waiter : std::exchange(request->waiters, {}))
        waiter.resume();
}

// --- names

namespace {

// Control characters (C0, DEL, C1) and the bidirectional controls, which can make "exe" read as "pdf".
bool isHiddenNameChar(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isForbidden(QChar c) { return isHiddenNameChar(c.unicode()) || QStringLiteral("\\/:*?\"<>|").contains(c); }

// Windows opens a device for these stems whatever the extension ("nul.txt" included).
bool isWindowsDeviceName(const QString& name) {
    // Cuts at the first dot, so "con.tar.gz" gives "con"; without a dot indexOf returns -1 and
    // left(-1) keeps the whole name.
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    // Spaces before the dot do not hide a device: "nul .txt" is still "nul".
    while (!stem.isEmpty() && stem.back() == QLatin1Char(' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(stem))
        return true;
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const char16_t digit = stem.at(3).unicode();
    // Windows also takes the superscript digits one, two and three as port numbers. "COM10" has
    // five characters and is an ordinary name.
    return (digit >= u'0' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// Splits at the last dot when it is not the first character.
std::pair<QString, QString> splitExtension(const QString& name) {
    // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" has its only dot at 0 and counts
    // as a base without extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 1)
        return {name.left(dot), name.mid(dot)};
    return {name, QString()};
}

// Cuts whole characters off the end of `text` until it fits `bytes` UTF-8 bytes.
QString fitBytes(QString text, qsizetype bytes) {
    while (!text.isEmpty() && text.toUtf8().size() > bytes) {
        // A character outside the basic plane takes two UTF-16 units; removing one of them would
        // leave half a pair.
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
    }
    return text;
}

constexpr qsizetype kMaxNameBytes = 255;

// Windows drops trailing dots and spaces when it saves, so a name must not end with them.
QString withoutTrailingDotsAndSpaces(QString name) {
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    return name;
}

// base + suffix + extension within the byte limit, shortening the base.
QString composeName(const QString& base, const QString& suffix, QString extension) {
    // An extension that fills the limit by itself would leave no room for the base, so it is
    // dropped.
    if ((suffix + extension).toUtf8().size() >= kMaxNameBytes)
        extension.clear();
    // With the suffix " (2)" and the extension ".pdf" the base may take 255 - 8 = 247 bytes.
    const qsizetype room = kMaxNameBytes - (suffix + extension).toUtf8().size();
    return fitBytes(base, room) + suffix + extension;
}

// "report.pdf" stays as it is for n = 0 and becomes "report (2).pdf" for n = 2.
QString candidateName(const QString& name, int n) {
    const auto [base, extension] = splitExtension(name);
    return composeName(base, n == 0 ? QString() : QStringLiteral(" (%1)").arg(n), extension);
}

} // namespace

// Replaces first and trims afterwards, so "a:b?.txt. " becomes "a_b_.txt". The device check comes
// last because trimming and cutting can change the stem.
QString safeFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += isForbidden(c) ? QChar(QLatin1Char('_')) : c;
    // A name made of dots and spaces alone would be no name at all.
    out = withoutTrailingDotsAndSpaces(out.trimmed());
    if (out.isEmpty())
        return QStringLiteral("download");
    // The limit is in bytes, not characters: 100 Hangul syllables already take 300.
    if (out.toUtf8().size() > kMaxNameBytes) {
        const auto [base, extension] = splitExtension(out);
        // The cut may end the name in the middle of a run of dots or spaces.
        out = withoutTrailingDotsAndSpaces(composeName(base, QString(), extension).trimmed());
    }
    if (out.isEmpty())
        return QStringLiteral("download");
    // A prefix keeps the name recognisable; it may cost the last character of a name at the limit.
    if (isWindowsDeviceName(out))
        out = withoutTrailingDotsAndSpaces(fitBytes(QLatin1Char('_') + out, kMaxNameBytes));
    return out;
}

// The encoded filename* form wins over plain filename, then comes the last part of the address
// path, then "download". Given both filename="a.txt" and filename*=UTF-8''b%20c.txt, the result is
// "b c.txt". Whatever the source, the name passes through safeFileName.
QString fileNameFromResponse(const std::optional<QString>& contentDisposition, const QUrl& address) {
    QString name;
    if (contentDisposition) {
        static const QRegularExpression extended(QStringLiteral(R"(filename\*\s*=\s*(?:UTF-8|utf-8)''([^;]+))"));
        static const QRegularExpression plain(QStringLiteral(R"(filename\s*=\s*"?([^";]+))"));
        if (const auto match = extended.match(*contentDisposition); match.hasMatch())
            name = QUrl::fromPercentEncoding(match.captured(1).trimmed().toUtf8());
        else if (const auto match2 = plain.match(*contentDisposition); match2.hasMatch())
            name = match2.captured(1).trimmed();
    }
    if (name.isEmpty()) {
        // Decoded before the split, so an encoded slash separates too: "a%2Fb.txt" yields "b.txt".
        // Empty parts are skipped, so a trailing slash does not lose the name.
        const QStringList segments = address.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty())
            name = segments.back();
    }
    if (name.isEmpty())
        name = QStringLiteral("download");
    return safeFileName(name);
}

// With "report.pdf" and "report (1).pdf" present it returns the path of "report (2).pdf". Nothing
// is created or reserved.
QString uniquePath(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString candidate = dir.filePath(candidateName(name, n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString guessMimeType(const QString& fileName) {
    static const QHash<QString, QString> types = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"bmp", "image/bmp"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"m4v", "video/x-m4v"},
        {"avi", "video/x-msvideo"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"aac", "audio/aac"},
        {"flac", "audio/flac"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"hwp", "application/x-hwp"},
        {"hwpx", "application/vnd.hancom.hwpx"},
    };
    // Goes by the extension alone, in any letter case. Unlike splitExtension, a dot in first place
    // counts, so ".pdf" is a PDF here; no dot, or one at the end, gives the general binary type.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("application/octet-stream");
    return types.value(fileName.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

// --- saving

QCoro::Task<QString> saveChatFile(QUrl address, std::optional<QString> folder) {
    // The caller's folder comes first, then Downloads, then Documents; a missing folder is
    // created.
    QString path = folder && !folder->isEmpty() ? *folder : QString();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir dir(path);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        throw ChatFileSystemError("cannot create the folder " + path.toStdString());

    // Written in the folder itself, so the final rename stays on one file system.
    QTemporaryFile temp(dir.filePath(QStringLiteral(".download-XXXXXX.part")));
    // Until the rename below succeeds the file is removed along with `temp`, so a throw on the way
    // leaves no partial download.
    if (!temp.open())
        throw ChatFileSystemError("cannot write into " + path.toStdString() + ": " + temp.errorString().toStdString());

    // Declared before the fetcher and the reply, so it is destroyed after both.
    QObject owner;
    kit::http::OutsideFetcher fetcher(&owner);
    // The signed address may hand over to a storage host; redirects may leave the origin but never drop to http.
    std::unique_ptr<QNetworkReply> reply(
        fetcher.get(QNetworkRequest(address), kit::http::OutsideFetcher::Redirects::NoLessSafe));
    if (!reply)
        throw std::runtime_error("download failed: not an http or https address");
    bool writeFailed = false;
    QNetworkReply* raw = reply.get();
    // Writes each piece as it arrives instead of holding the whole file in memory. After a failed
    // write it still reads but discards, and the abort ends the reply so that the wait below does
    // not run on.
    const auto drain = [&] {
        const QByteArray chunk = raw->readAll();
        if (!writeFailed && !chunk.isEmpty() && temp.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    auto finished = qCoro(raw).waitForFinished();
    co_await std::move(finished);
    // Picks up bytes that were still unread when the reply finished.
    drain();
    // Checked before the network error: a failed write aborts the reply, which would otherwise be
    // reported as a failed download.
    if (writeFailed || !temp.flush())
        throw ChatFileSystemError("cannot write into " + path.toStdString() + ": " + temp.errorString().toStdString());
    if (raw->error() != QNetworkReply::NoError)
        throw std::runtime_error("download failed: " + raw->errorString().toStdString());

    const QVariant header = raw->rawHeader("content-disposition").isNull()
                                ? QVariant()
                                : QVariant(QString::fromUtf8(raw->rawHeader("content-disposition")));
    const std::optional<QString> disposition =
        header.isValid() ? std::optional<QString>(header.toString()) : std::nullopt;
    // The fallback name comes from the address that was asked for, not from one a redirect led to.
    const QString name = fileNameFromResponse(disposition, address);
    temp.close();

    const QString folderPath = dir.absolutePath();
    // Tries the plain name and then " (1)" up to " (9999)" before giving up.
    for (int n = 0; n < 10000; ++n) {
        const QString candidate = dir.absoluteFilePath(candidateName(name, n));
        // The name holds no separator, but the file must land in the chosen folder whatever it holds.
        if (QFileInfo(candidate).absolutePath() != folderPath)
            throw std::runtime_error("unsafe file name");
        if (QFileInfo::exists(candidate))
            continue;
        // Refuses to replace a file that appeared meanwhile: then the next number is tried.
        if (QFile::rename(temp.fileName(), candidate)) {
            // The file now belongs to the caller under its final name, so `temp` must no longer
            // delete it.
            temp.setAutoRemove(false);
            co_return candidate;
        }
        // If the name is still free, the rename failed for another reason and higher numbers would
        // not help; if it is taken by now, the loop goes on to the next one.
        if (!QFileInfo::exists(candidate))
            throw ChatFileSystemError("cannot save into " + path.toStdString());
    }
    throw ChatFileSystemError("no free file name in " + path.toStdString());
}

} // namespace vl

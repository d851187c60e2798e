#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/api/cookie.h"

namespace vl {

// Where the jar keeps its entries: ".index", ".domains" and one entry per host, each a JSON text.
class CookieStorage {
public:
    virtual ~CookieStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

class CookieLoadError : public std::runtime_error {
public:
    CookieLoadError() : std::runtime_error("Failed to load cookies for the request.") {}
};

// A persistent RFC 6265 cookie jar. Entries are read lazily: ".index" and ".domains" on first use, a
// host's entry the first time a request goes to that host. Session cookies are kept like all others.
class PersistentCookieJar {
public:
    using Clock = std::function<qint64()>; // seconds since the epoch

    explicit PersistentCookieJar(std::shared_ptr<CookieStorage> storage, Clock now = {});

    // The cookies to send to `url`, longest path first. Throws CookieLoadError when the host's stored
    // entry does not decode (the entry is deleted, so the next request goes out without it).
    QCoro::Task<QList<Cookie>> loadForRequest(QUrl url);
    // Stores the Set-Cookie headers of an answer from `url`; an already expired cookie removes the
    // stored one of that name instead.
    QCoro::Task<void> saveFromResponse(QUrl url, QStringList setCookieHeaders);
    // Forgets every cookie named `name` that would be sent to `url`, in memory and in storage.
    QCoro::Task<void> removeCookies(QUrl url, QString name);

    static QString cookieHeader(const QList<Cookie>& cookies);

private:
    using PathMap = QMap<QString, QMap<QString, Cookie>>; // path -> name -> cookie

    QCoro::Task<void> ensureBaseLoaded();
    QCoro::Task<bool> ensureHostLoaded(QString host);
    QCoro::Task<void> persistHost(QString host);
    QCoro::Task<void> persistDomains();
    static QString encodePaths(const PathMap& paths, qint64 now);
    static std::optional<PathMap> decodePaths(const QString& text, const QString& hostOrDomain, bool domainCookies);
    qint64 now() const { return now_(); }

    std::shared_ptr<CookieStorage> storage_;
    Clock now_;
    bool baseLoaded_ = false;
    QStringList index_;
    QSet<QString> loadedHosts_;
    QHash<QString, PathMap> hostCookies_;
    QMap<QString, PathMap> domainCookies_;
    quint64 nextCreationSeq_ = 0;
};

} // namespace vl

#include "app/api/cookie.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QStringList>

namespace vl {
namespace {

constexpr auto kCreatedMarker = ";_crt=";

std::optional<qint64> parseCookieDate(QString text) {
    text = text.trimmed();
    // Servers write several date shapes; RFC 1123 is by far the most common.
    static const char* const formats[] = {
        "ddd, dd MMM yyyy hh:mm:ss 'GMT'", "ddd, dd-MMM-yyyy hh:mm:ss 'GMT'", "ddd, dd-MMM-yy hh:mm:ss 'GMT'",
        "dddd, dd-MMM-yy hh:mm:ss 'GMT'",  "ddd MMM d hh:mm:ss yyyy",          "ddd, d MMM yyyy hh:mm:ss 'GMT'",
    };
    const QLocale c = QLocale::c();
    for (const char* format : formats) {
        QDateTime dt = c.toDateTime(text, QString::fromLatin1(format));
        if (dt.isValid()) {
            dt.setTimeSpec(Qt::UTC);
            if (dt.date().year() < 100) dt = dt.addYears(dt.date().year() < 70 ? 2000 : 1900);
            return dt.toSecsSinceEpoch();
        }
    }
    const QDateTime rfc = QDateTime::fromString(text, Qt::RFC2822Date);
    if (rfc.isValid()) return rfc.toSecsSinceEpoch();
    return std::nullopt;
}

bool isIpAddress(const QString& host) { return !QHostAddress(host).isNull(); }

}  // namespace

QString Cookie::serialized() const { return setCookieText + QLatin1String(kCreatedMarker) + QString::number(createdAt); }

bool Cookie::domainMatches(const QString& host, const QString& domain) {
    const QString h = host.toLower();
    const QString d = domain.toLower();
    if (h == d) return true;
    return !isIpAddress(h) && h.endsWith(d) && h.size() > d.size() && h.at(h.size() - d.size() - 1) == u'.';
}

bool Cookie::pathMatches(const QString& requestPath, const QString& cookiePath) {
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    if (path == cookiePath) return true;
    if (!path.startsWith(cookiePath)) return false;
    return cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/';
}

QString Cookie::defaultPath(const QString& requestPath) {
    if (requestPath.isEmpty() || !requestPath.startsWith(u'/')) return QStringLiteral("/");
    const qsizetype last = requestPath.lastIndexOf(u'/');
    if (last <= 0) return QStringLiteral("/");
    return requestPath.left(last);
}

bool Cookie::matches(const QUrl& url, qint64 nowSeconds) const {
    if (isExpired(nowSeconds)) return false;
    const QString host = url.host().toLower();
    if (hostOnly ? host != domain.toLower() : !domainMatches(host, domain)) return false;
    if (!pathMatches(url.path(), path)) return false;
    return !secure || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

std::optional<Cookie> Cookie::parseSetCookie(const QString& header, const QUrl& requestUrl, qint64 nowSeconds) {
    const QStringList parts = header.split(u';');
    const QString pair = parts.value(0);
    const qsizetype eq = pair.indexOf(u'=');
    if (eq <= 0) return std::nullopt;
    Cookie cookie;
    cookie.name = pair.left(eq).trimmed();
    cookie.value = pair.mid(eq + 1).trimmed();
    if (cookie.name.isEmpty()) return std::nullopt;
    cookie.setCookieText = header.trimmed();
    cookie.createdAt = nowSeconds;

    const QString host = requestUrl.host().toLower();
    std::optional<qint64> maxAgeExpiry;
    std::optional<qint64> expiresExpiry;
    QString domainAttr;
    QString pathAttr;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString attr = parts.at(i);
        const qsizetype aeq = attr.indexOf(u'=');
        const QString key = (aeq < 0 ? attr : attr.left(aeq)).trimmed().toLower();
        const QString val = aeq < 0 ? QString() : attr.mid(aeq + 1).trimmed();
        if (key == QLatin1String("max-age")) {
            bool ok = false;
            const qint64 seconds = val.toLongLong(&ok);
            if (ok) maxAgeExpiry = seconds <= 0 ? std::numeric_limits<qint64>::min() : nowSeconds + seconds;
        } else if (key == QLatin1String("expires")) {
            if (auto when = parseCookieDate(val)) expiresExpiry = when;
        } else if (key == QLatin1String("domain")) {
            domainAttr = val.startsWith(u'.') ? val.mid(1) : val;
        } else if (key == QLatin1String("path")) {
            pathAttr = val;
        } else if (key == QLatin1String("secure")) {
            cookie.secure = true;
        } else if (key == QLatin1String("httponly")) {
            cookie.httpOnly = true;
        }
    }
    // Max-Age wins over Expires.
    cookie.expiresAt = maxAgeExpiry ? maxAgeExpiry : expiresExpiry;

    if (!domainAttr.isEmpty()) {
        domainAttr = domainAttr.toLower();
        // A server may only set cookies for a domain its own host belongs to.
        if (!domainMatches(host, domainAttr)) return std::nullopt;
        cookie.hostOnly = false;
        cookie.domain = domainAttr;
    } else {
        cookie.hostOnly = true;
        cookie.domain = host;
    }
    // Host cookies default to the request's directory, domain cookies to "/".
    if (pathAttr.startsWith(u'/')) {
        cookie.path = pathAttr;
    } else {
        cookie.path = cookie.hostOnly ? defaultPath(requestUrl.path()) : QStringLiteral("/");
    }
    return cookie;
}

std::optional<Cookie> Cookie::deserialize(const QString& text, const QString& host, const QString& path,
                                          bool domainCookie) {
    const qsizetype marker = text.lastIndexOf(QLatin1String(kCreatedMarker));
    if (marker < 0) return std::nullopt;
    bool ok = false;
    const qint64 created = text.mid(marker + int(qstrlen(kCreatedMarker))).toLongLong(&ok);
    if (!ok) return std::nullopt;
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    origin.setPath(path.endsWith(u'/') ? path : path + u'/');
    std::optional<Cookie> cookie = parseSetCookie(text.left(marker), origin, created);
    if (cookie) {
        // Where it was stored decides its scope, whatever attributes the text carries.
        cookie->hostOnly = !domainCookie;
        cookie->domain = host.toLower();
        cookie->path = path;
    }
    return cookie;
}

}  // namespace vl

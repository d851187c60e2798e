#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace vl {

// One cookie as a jar keeps it (RFC 6265). `setCookieText` is the header text it arrived in, which is
// what gets persisted, so a stored cookie reads back exactly as the server set it.
struct Cookie {
    QString name;
    QString value;
    QString domain; // the host for a host-only cookie; the Domain attribute without a leading dot otherwise
    bool hostOnly = true;
    QString path = QStringLiteral("/");
    std::optional<qint64> expiresAt; // seconds since the epoch; none for a session cookie
    bool secure = false;
    bool httpOnly = false;
    QString setCookieText;
    qint64 createdAt = 0; // seconds since the epoch, the basis of Max-Age
    // Creation order among cookies of equal path length: a replaced cookie keeps both from the one it
    // replaced; the sequence orders cookies created within the same second.
    qint64 creationTime = 0;
    quint64 creationSeq = 0;

    bool isExpired(qint64 nowSeconds) const { return expiresAt && *expiresAt <= nowSeconds; }
    // The text persisted for this cookie: its Set-Cookie text, then ";_crt=" and the time it was stored;
    // a replaced cookie has ";_ctm=" and its creation time before that.
    QString serialized() const;

    // Reads a Set-Cookie header received for `requestUrl` at `nowSeconds`. Returns none for a header
    // without a name=value pair, with a control character in its name or value, or with a Domain that
    // the request host does not belong to or that is a public suffix (unless it is the host itself).
    static std::optional<Cookie> parseSetCookie(const QString& header, const QUrl& requestUrl, qint64 nowSeconds);
    // Reads back a serialized cookie stored under a host (host entry) or a domain (domain entry) and a path.
    static std::optional<Cookie> deserialize(const QString& text, const QString& hostOrDomain, const QString& path,
                                             bool domainCookie);

    // RFC 6265 5.1.1: the date of an Expires attribute as seconds since the epoch (always UTC), or none.
    static std::optional<qint64> parseDate(QStringView text);
    // Whether `domain` (lower case, no leading dot) is a public suffix such as "com" or "co.uk".
    static bool isPublicSuffix(const QString& domain);

    // RFC 6265 5.1.3 / 5.1.4 and the default path of 5.1.4.
    static bool domainMatches(const QString& host, const QString& domain);
    static bool pathMatches(const QString& requestPath, const QString& cookiePath);
    static QString defaultPath(const QString& requestPath);
    // Whether this cookie goes with a request to `url` at `nowSeconds`.
    bool matches(const QUrl& url, qint64 nowSeconds) const;
};

} // namespace vl

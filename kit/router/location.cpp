/*
 * Turns navigation text into a path and a list of query pairs, and back again. The path is kept
 * percent-encoded as written, while query names and values are held decoded, so segments() decodes
 * as it reads and toString() encodes as it writes. The two "with" methods change a copy.
 */
#include "kit/router/location.h"

#include <QUrl>
#include <QUrlQuery>

namespace vl::kit::router {

Location Location::parse(const QString& text) {
    Location loc;
    QString rest = text.trimmed();
    const int hash = rest.indexOf(QLatin1Char('#'));
    // The fragment goes first, so a "?" behind a "#" starts no query: "/a#b?c" gives the path
    // "/a".
    if (hash >= 0) {
        rest.truncate(hash);
    }
    const int question = rest.indexOf(QLatin1Char('?'));
    QString path = question >= 0 ? rest.left(question) : rest;
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    loc.path_ = path;
    if (question >= 0) {
        const QUrlQuery query(rest.mid(question + 1));
        loc.query_ = query.queryItems(QUrl::FullyDecoded);
    }
    return loc;
}

QStringList Location::segments() const {
    QStringList out;
    // Split before decoding, so an encoded slash stays inside its segment: "/a%2Fb" gives the
    // single segment "a/b".
    const auto raw = path_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    out.reserve(raw.size());
    for (const QString& segment : raw) {
        out << QUrl::fromPercentEncoding(segment.toUtf8());
    }
    return out;
}

std::optional<QString> Location::queryParameter(const QString& name) const {
    for (const auto& [key, value] : query_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

Location Location::withPath(const QString& path) const {
    Location copy = *this;
    copy.path_ = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return copy;
}

Location Location::withQueryParameter(const QString& name, const QString& value) const {
    Location copy = *this;
    // Duplicates of the name go too. The new pair lands at the end, which matters to ==, as that
    // compares order.
    copy.query_.removeIf([&](const auto& item) { return item.first == name; });
    copy.query_.append({name, value});
    return copy;
}

QString Location::toString() const {
    if (query_.isEmpty()) {
        return path_;
    }
    QUrlQuery query;
    for (const auto& [key, value] : query_) {
        // Encoded before it is added, so the value "a&b" is written as "a%26b" and does not split
        // into two pairs when parsed again.
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                           QString::fromUtf8(QUrl::toPercentEncoding(value)));
    }
    return path_ + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

} // namespace vl::kit::router

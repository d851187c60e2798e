#include "kit/router/location.h"

#include <QUrl>
#include <QUrlQuery>

namespace vl::kit::router {

Location Location::parse(const QString& text) {
    Location loc;
    QString rest = text.trimmed();
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        rest.truncate(hash);
    }
    const int question = rest.indexOf(QLatin1Char('?'));
    QString path = question >= 0 ? rest.left(question) : rest;
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    loc.m_path = path;
    if (question >= 0) {
        const QUrlQuery query(rest.mid(question + 1));
        loc.m_query = query.queryItems(QUrl::FullyDecoded);
    }
    return loc;
}

QStringList Location::segments() const {
    QStringList out;
    const auto raw = m_path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    out.reserve(raw.size());
    for (const QString& segment : raw) {
        out << QUrl::fromPercentEncoding(segment.toUtf8());
    }
    return out;
}

std::optional<QString> Location::queryParameter(const QString& name) const {
    for (const auto& [key, value] : m_query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

Location Location::withPath(const QString& path) const {
    Location copy = *this;
    copy.m_path = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return copy;
}

Location Location::withQueryParameter(const QString& name, const QString& value) const {
    Location copy = *this;
    copy.m_query.removeIf([&](const auto& item) { return item.first == name; });
    copy.m_query.append({name, value});
    return copy;
}

QString Location::toString() const {
    if (m_query.isEmpty()) {
        return m_path;
    }
    QUrlQuery query;
    for (const auto& [key, value] : m_query) {
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                           QString::fromUtf8(QUrl::toPercentEncoding(value)));
    }
    return m_path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

} // namespace vl::kit::router

#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace vl::kit::router {

// A path with an optional query, as navigation speaks it ("/dm?channel=abc").
class Location {
public:
    Location() = default;
    static Location parse(const QString& text);

    const QString& path() const { return path_; }
    // Path split into decoded segments, empty ones dropped.
    QStringList segments() const;
    std::optional<QString> queryParameter(const QString& name) const;
    const QList<QPair<QString, QString>>& queryItems() const { return query_; }

    Location withPath(const QString& path) const;
    Location withQueryParameter(const QString& name, const QString& value) const;
    QString toString() const;

    bool operator==(const Location& other) const = default;

private:
    QString path_ = QStringLiteral("/");
    QList<QPair<QString, QString>> query_;
};

} // namespace vl::kit::router

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace vl::kit::http {

using QueryParameters = QList<QPair<QString, QString>>;

// Percent-encodes everything but the unreserved characters (letters, digits, "-", ".", "_", "~"),
// so "+", "/", "&", "=", "?" and "#" survive a round trip through any server: "C++" -> "C%2B%2B".
// Use it for path segments and query names and values that a user can type.
QByteArray encodeComponent(const QString& text);

// encodeComponent for one path segment that a user can type. "", "." and ".." are refused with
// std::invalid_argument: no encoding keeps them from being read as "this folder" or "the parent folder"
// (addresses normalise "%2E" back to "."), which would send the request to another path.
QByteArray encodePathSegment(const QString& text);

// Makes a caller's path or address safe to put on the wire while keeping what is already
// encoded: valid "%XX" escapes and reserved characters stay as given; spaces, non-ASCII
// characters, control characters and stray "%" are encoded.
QByteArray encodePreservingEscapes(const QString& text);

// "name=value&name=value" with both sides encoded by encodeComponent, in the given order.
QByteArray encodeQuery(const QueryParameters& query);

} // namespace vl::kit::http

/*
 * Joins base address, path and query into the address to request, keeping the last result with the
 * inputs it was built from, and decides which statuses count as success.
 */
#include "kit/http/request_options.h"

namespace vl::kit::http {
namespace {

bool hasHttpScheme(const QString& text) {
    return text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

} // namespace

QUrl RequestOptions::uri() const {
    if (address_ && address_->isFor(baseUrl, path, query))
        return address_->url;
    QString address;
    // A path that is itself an http(s) address replaces the base.
    if (hasHttpScheme(path) || baseUrl.isEmpty()) {
        address = path;
    } else if (path.isEmpty()) {
        address = baseUrl;
    } else {
        const bool baseSlash = baseUrl.endsWith(QLatin1Char('/'));
        const bool pathSlash = path.startsWith(QLatin1Char('/'));
        // Exactly one slash joins the two: "base/" with "/x" and "base" with "x" both give
        // "base/x".
        if (baseSlash && pathSlash) {
            address = baseUrl + path.mid(1);
        } else if (baseSlash || pathSlash) {
            address = baseUrl + path;
        } else {
            address = baseUrl + QLatin1Char('/') + path;
        }
    }
    // A fragment is never sent.
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    // Cut before the query is added, which would otherwise land behind the '#'.
    if (hash >= 0) {
        address.truncate(hash);
    }
    QByteArray encoded = encodePreservingEscapes(address);
    if (!query.isEmpty()) {
        // A path already ending in "?a=1" is continued with "&b=2".
        encoded += encoded.contains('?') ? '&' : '?';
        encoded += encodeQuery(query);
    }
    address_ = std::make_shared<const detail::BuiltAddress>(
        detail::BuiltAddress{baseUrl, path, query, QUrl::fromEncoded(encoded, QUrl::StrictMode)});
    return address_->url;
}

bool RequestOptions::acceptsStatus(int status) const {
    // A caller's check replaces the 2xx rule entirely.
    if (validateStatus) {
        return validateStatus(status);
    }
    return status >= 200 && status <= 299;
}

RequestOptions RequestOptions::copy() const {
    RequestOptions out = *this;
    // The member-wise copy above still shares a multipart form with the original.
    out.body = body.clone();
    return out;
}

} // namespace vl::kit::http

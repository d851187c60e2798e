/*
 * Keeps the process-wide update state and looks up where the new package can be downloaded. Each
 * accessor returns the same function-local static, created on first use, so writers and observers
 * share one object. The lookup reads the manifest and passes its "url" through
 * absoluteDownloadUrl; it only returns the address and does not touch the observables.
 */
#include "app/api/app_update_signals.h"

#include <QUrl>

#include "app/config/app_config.h"
#include "kit/http/http_client.h"
#include "kit/json/json_reader.h"

namespace vl {

kit::Observable<bool>& appUpdateRequired() {
    static kit::Observable<bool> value(false);
    return value;
}

kit::Observable<bool>& appUpdateOffline() {
    static kit::Observable<bool> value(false);
    return value;
}

kit::Observable<std::optional<QString>>& appUpdateDownloadUrl() {
    static kit::Observable<std::optional<QString>> value;
    return value;
}

std::optional<QString> absoluteDownloadUrl(const QString& url) {
    if (url.isEmpty())
        return std::nullopt;
    // Resolved as a reference, so "path" stays on the web application's host instead of extending its name.
    const QUrl reference(url, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    // The added slash keeps the last segment of a base path: "x.apk" on "/app" resolves to
    // "/app/x.apk", where without it the result would be "/x.apk".
    const QUrl resolved = QUrl(webBaseUrl() + QLatin1Char('/')).resolved(reference);
    const QString scheme = resolved.scheme().toLower();
    // An absolute reference replaces the base's scheme and host, so the resolved address is
    // checked and not the input; an "ftp:" or "mailto:" address ends here.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || resolved.host().isEmpty())
        return std::nullopt;
    return resolved.toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<QString>> fetchApkDownloadUrl(std::chrono::milliseconds timeout) {
    // A bare client: no cookies, no authorisation, nothing of the service clients' rules.
    kit::http::BaseOptions base;
    base.baseUrl = webBaseUrl();
    base.connectTimeout = timeout;
    base.sendTimeout = timeout;
    base.receiveTimeout = timeout;
    base.responseType = kit::http::ResponseType::json;
    kit::http::HttpClient client(base);
    kit::http::RequestOptions request;
    request.path = QStringLiteral("/apk-manifest.json");
    try {
        const kit::http::Response answer = co_await client.request(request);
        if (!answer.data.is_object())
            co_return std::nullopt;
        const boost::json::value* url = answer.data.as_object().if_contains("url");
        if (url == nullptr || !url->is_string())
            co_return std::nullopt;
        co_return absoluteDownloadUrl(kit::toQString(url->get_string()));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace vl

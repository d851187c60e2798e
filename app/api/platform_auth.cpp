/*
 * Keeps one cookie jar for the process and runs HTTP traffic through it: an interceptor writes the
 * jar's cookies into outgoing requests and saves the Set-Cookie headers of answers, failed ones
 * included. The jar sits in a function-local slot that initPlatformAuth() fills.
 * configurePlatformAuth() then hands its bare pointer to the interceptor, so the order of the two
 * calls matters. hasRefreshTokenLocally() asks the same jar which cookies it would send to the
 * refresh address.
 */
#include "app/api/platform_auth.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

#include "app/api/secure_cookie_storage.h"
#include "app/config/app_config.h"
#include "kit/http/http_client.h"

namespace vl {
namespace {

// A function-local static is built on first use, so the slot is ready whichever translation unit
// asks for it first.
std::unique_ptr<PersistentCookieJar>& jarSlot() {
    static std::unique_ptr<PersistentCookieJar> jar;
    return jar;
}

QString text(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

QStringList setCookieHeaders(const kit::http::Response& response) {
    QStringList out;
    // One list element per header value: Set-Cookie values cannot be joined with commas, since an
    // Expires date contains one itself.
    for (const QByteArray& value : response.headers.values("set-cookie"))
        out.append(text(value));
    return out;
}

void removeLegacyCookieFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty location would turn the path below into "/.cookies" at the root of the file system.
    if (documents.isEmpty())
        return;
    const QString path = documents + QStringLiteral("/.cookies");
    const QFileInfo info(path);
    // Tested before isDir(), which follows links and would report a link to a folder as a folder.
    if (info.isSymLink()) {
        QFile::remove(path); // the link only: never empty whatever folder it points at
        return;
    }
    if (info.isDir())
        QDir(path).removeRecursively(); // best effort: a folder that stays is harmless
}

} // namespace

PersistentCookieJar* cookieJar() { return jarSlot().get(); }

void setCookieJarForTesting(std::unique_ptr<PersistentCookieJar> jar) { jarSlot() = std::move(jar); }

QCoro::Task<void> initPlatformAuth() {
    // A jar already in the slot, one set for tests included, also leaves the documents folder
    // untouched.
    if (jarSlot())
        co_return;
    removeLegacyCookieFolder();
    jarSlot() = std::make_unique<PersistentCookieJar>(std::make_shared<SecureCookieStorage>());
    co_return;
}

void configurePlatformAuth(kit::http::HttpClient& client) {
    if (!jarSlot())
        throw std::logic_error("initPlatformAuth() must be awaited before configurePlatformAuth()");
    // The interceptor holds the bare pointer, not the slot: a jar put in the slot later does not
    // reach this client, and the old one must not be destroyed while the client still uses it.
    client.addInterceptor(std::make_shared<CookieManager>(jarSlot().get()));
}

QCoro::Task<bool> hasRefreshTokenLocally() {
    PersistentCookieJar* jar = cookieJar();
    if (jar == nullptr)
        co_return false;
    // The jar picks cookies by URL, so the lookup uses the refresh address itself: a cookie
    // limited to that path would not match a shorter one.
    const QUrl url(apiBaseUrl() + QStringLiteral("/api/auth/refresh"));
    try {
        const QList<Cookie> cookies = co_await jar->loadForRequest(url);
        for (const Cookie& cookie : cookies) {
            if (cookie.name == QLatin1String("refreshToken") && !cookie.value.isEmpty())
                co_return true;
        }
    } catch (const CookieLoadError&) {}
    // Also reached when the stored entry did not decode, which counts as having no token.
    co_return false;
}

std::optional<QString> deviceName() { return std::nullopt; }

QCoro::Task<kit::http::RequestStep> CookieManager::onRequest(kit::http::RequestOptions options,
                                                             kit::http::HttpClient&) {
    const QUrl url = options.uri();
    QList<Cookie> cookies;
    try {
        cookies = co_await jar_->loadForRequest(url);
    } catch (const CookieLoadError& e) {
        co_return kit::http::RequestStep::reject(
            kit::http::HttpError(kit::http::ErrorKind::unknown, options, std::nullopt, QString::fromUtf8(e.what())));
    }
    // A cookie the caller (or a first attempt) already put in the header gives way to the jar's own
    // of the same name, which may have been renewed since.
    QStringList pairs;
    QSet<QString> names;
    for (const Cookie& cookie : cookies) {
        pairs.append(cookie.name + u'=' + cookie.value);
        names.insert(cookie.name);
    }
    if (const auto existing = options.headers.value("cookie")) {
        // With a=2 in the jar and "a=1; b=3" in the header, a=1 is dropped by name and b=3 is
        // appended, giving "a=2; b=3". A part without "=" is its own name.
        for (const QString& part : text(*existing).split(u';', Qt::SkipEmptyParts)) {
            const QString pair = part.trimmed();
            const QString name = pair.section(u'=', 0, 0).trimmed();
            if (!pair.isEmpty() && !names.contains(name))
                pairs.append(pair);
        }
    }
    // With no pairs left the header is taken away rather than sent without a value.
    if (pairs.isEmpty())
        options.headers.remove("cookie");
    else
        options.headers.set("cookie", pairs.join(QStringLiteral("; ")).toUtf8());
    co_return kit::http::RequestStep::next(std::move(options));
}

QCoro::Task<kit::http::ResponseStep> CookieManager::onResponse(kit::http::Response response, kit::http::HttpClient&) {
    const QStringList headers = setCookieHeaders(response);
    if (!headers.isEmpty()) {
        const QUrl url = response.request.uri();
        bool failed = false;
        try {
            co_await jar_->saveFromResponse(url, headers);
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            // Copied before the response is moved into the error: the order in which arguments are
            // evaluated is unspecified, so reading response.request in the same call could see a
            // moved-from object.
            const kit::http::RequestOptions request = response.request;
            co_return kit::http::ResponseStep::reject(
                kit::http::HttpError(kit::http::ErrorKind::unknown, request, std::move(response),
                                     QStringLiteral("Failed to save cookies of the answer.")));
        }
    }
    co_return kit::http::ResponseStep::next(std::move(response));
}

QCoro::Task<kit::http::ErrorStep> CookieManager::onError(kit::http::HttpError error, kit::http::HttpClient&) {
    // A failure without an answer, such as a lost connection, has no headers to store.
    if (error.response()) {
        const QStringList headers = setCookieHeaders(*error.response());
        if (!headers.isEmpty()) {
            const QUrl url = error.request().uri();
            try {
                co_await jar_->saveFromResponse(url, headers);
            } catch (const std::exception&) {
                // The request failed already; its own error says more than this one would.
            }
        }
    }
    co_return kit::http::ErrorStep::next(std::move(error));
}

} // namespace vl

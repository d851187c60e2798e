/*
 * Carries cookie changes to the web engine's store, translating the service's cookie type into
 * Qt's. Each coroutine hands its request over and finishes without waiting for the engine to apply
 * it. Once the engine's store is destroyed, the calls do nothing.
 */
#include "plugins/webview/src/qt_cookie_store.h"

#include <QNetworkCookie>

namespace vl::plugins {

QtCookieStore::QtCookieStore(QWebEngineCookieStore* store) : store_(store) {}

QCoro::Task<void> QtCookieStore::setCookie(QUrl url, services::WebCookie cookie) {
    if (!store_)
        co_return;
    QNetworkCookie qt(cookie.name.toUtf8(), cookie.value.toUtf8());
    // Left unset, the domain comes from the host of the origin passed below, which makes a
    // host-only cookie.
    if (!cookie.domain.isEmpty())
        qt.setDomain(cookie.domain);
    qt.setPath(cookie.path);
    // Without an expiry date this stays a session cookie.
    if (cookie.expires)
        qt.setExpirationDate(*cookie.expires);
    qt.setSecure(cookie.secure);
    qt.setHttpOnly(cookie.httpOnly);
    switch (cookie.sameSite) {
    case services::WebCookie::SameSite::None:
        qt.setSameSitePolicy(QNetworkCookie::SameSite::None);
        break;
    case services::WebCookie::SameSite::Lax:
        qt.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
        break;
    case services::WebCookie::SameSite::Strict:
        qt.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
        break;
    case services::WebCookie::SameSite::Default:
        break;
    }
    // The URL's origin decides which site the cookie belongs to.
    store_->setCookie(qt, url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
    co_return;
}

QCoro::Task<void> QtCookieStore::deleteCookie(QUrl url, QString name) {
    if (!store_)
        co_return;
    // Only the name is filled in; the origin beside it says whose cookie is meant.
    store_->deleteCookie(QNetworkCookie(name.toUtf8()),
                         url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
    co_return;
}

QCoro::Task<void> QtCookieStore::deleteAllCookies() {
    if (store_)
        store_->deleteAllCookies();
    co_return;
}

} // namespace vl::plugins

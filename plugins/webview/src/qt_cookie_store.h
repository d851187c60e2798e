/*
 * Adapts the engine's cookie store to the service's interface, over a store that it neither
 * creates nor deletes.
 */
#ifndef VELMORA_PLUGINS_WEBVIEW_QT_COOKIE_STORE_H_
#define VELMORA_PLUGINS_WEBVIEW_QT_COOKIE_STORE_H_

#include <QPointer>
#include <QWebEngineCookieStore>

#include "velmora/services/webview.h"

namespace vl::plugins {

// The cookies of the web views' profile.
class QtCookieStore : public services::WebCookieStore {
public:
    explicit QtCookieStore(QWebEngineCookieStore* store);

    QCoro::Task<void> setCookie(QUrl url, services::WebCookie cookie) override;
    QCoro::Task<void> deleteCookie(QUrl url, QString name) override;
    QCoro::Task<void> deleteAllCookies() override;

private:
    // Becomes null by itself when the engine's store is destroyed, which the methods test before
    // each use.
    QPointer<QWebEngineCookieStore> store_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_QT_COOKIE_STORE_H_

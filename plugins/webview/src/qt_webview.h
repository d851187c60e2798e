#ifndef VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_H_
#define VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_H_

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebEngineScript>
#include <memory>

#include "plugins/webview/src/qt_cookie_store.h"
#include "velmora/services/webview.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace vl::plugins {

class NavigationPage;
class ScriptBridge;

class QtWebView : public services::WebView {
public:
    QtWebView(QWebEngineProfile* profile, const services::WebViewSettings& settings, QWidget* parent);
    ~QtWebView() override;

    QWidget* widget() override;
    void loadUrl(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void reload() override;
    QUrl url() const override;
    bool canGoBack() const override;
    void goBack() override;
    void addUserScript(const services::UserScript& script) override;
    void removeAllUserScripts() override;
    void addScriptHandler(const QString& name, services::ScriptHandler handler) override;
    void removeScriptHandler(const QString& name) override;
    void setNavigationDelegate(services::NavigationDelegate delegate) override;
    void exposeScriptHandlersToPage() override;
    QCoro::Task<QVariant> evaluateScript(QString source) override;
    services::WebCookieStore& cookieStore() override;
    void setLoadStartedHandler(std::function<void(const QUrl& url)> handler) override;
    void setLoadProgressHandler(std::function<void(int percent)> handler) override;
    void setLoadFinishedHandler(std::function<void(const services::LoadResult& result)> handler) override;
    void setUrlChangedHandler(std::function<void(const QUrl& url)> handler) override;
    void setConsoleMessageHandler(std::function<void(const services::ConsoleMessage& message)> handler) override;

    // The source of a start-up script as injected: wrapped in an origin check when origins are given.
    static QString scriptSource(const services::UserScript& script);

private:
    void installBridgeScript();

    QPointer<QWebEngineView> view_;
    // Owned here, not by the widget: the widget may be destroyed by a new parent first.
    std::unique_ptr<NavigationPage> page_;
    ScriptBridge* bridge_;
    QWebChannel* channel_;
    QtCookieStore cookies_;
    // Scripts of the view's own that survive removeAllUserScripts.
    QList<QWebEngineScript> fixedScripts_;
    // The large document this view serves through the plug-in's scheme, if any.
    QUrl ownDocument_;
    std::function<void(const QUrl&)> onLoadStarted_;
    std::function<void(int)> onProgress_;
    std::function<void(const services::LoadResult&)> onFinished_;
    std::function<void(const QUrl&)> onUrlChanged_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_H_

// The embedded web view: a factory of views that the application places in its own widgets.
#ifndef VELMORA_SERVICES_WEBVIEW_H_
#define VELMORA_SERVICES_WEBVIEW_H_

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vl::services {

enum class ScriptInjectionTime { DocumentStart, DocumentEnd };

// Which script world a start-up script runs in. Isolated scripts share the page's DOM but not its
// globals; only they can reach the script handlers. Main-world scripts are for values the page reads.
enum class ScriptWorld { Isolated, Main };

struct UserScript {
    QString source;
    ScriptInjectionTime injectionTime = ScriptInjectionTime::DocumentStart;
    ScriptWorld world = ScriptWorld::Isolated;
    bool mainFrameOnly = true;
    // Origins ("https://host:port") whose documents get the script; empty means every document.
    QStringList allowedOrigins;
};

// A call from page script to a named handler.
struct ScriptMessage {
    QString handlerName;
    QVariantList arguments;
    QUrl origin; // scheme, host and port of the frame that sent it
    bool isMainFrame = true;
};
// The handler's value is handed back to the calling script (an invalid QVariant reaches it as null).
using ScriptHandler = std::function<QCoro::Task<QVariant>(ScriptMessage message)>;

struct NavigationRequest {
    enum class Kind { Link, Typed, Form, BackForward, Reload, Redirect, Other };
    QUrl url;
    Kind kind = Kind::Other;
    bool isMainFrame = true;
    // The member's latest click or key press in the view (never Escape or a modifier alone), not yet taken by an
    // earlier navigation or window nor lapsed in the page, however long the page took to act on it: script alone
    // never sets it.
    bool userGesture = false;
    // The page asked for a new window; none is ever opened, whatever the answer.
    bool newWindow = false;
};
enum class NavigationDecision { Allow, Cancel };
// Decides synchronously; navigations are allowed while no delegate is set.
using NavigationDelegate = std::function<NavigationDecision(const NavigationRequest& request)>;

struct LoadResult {
    QUrl url;
    bool ok = true;
    int httpStatus = 0; // the main frame's HTTP status when the failure was one; 0 otherwise
    QString errorString;
};

struct WebCookie {
    enum class SameSite { Default, None, Lax, Strict };
    QString name;
    QString value;
    QString domain; // empty: host-only for the URL's host
    QString path = QStringLiteral("/");
    std::optional<QDateTime> expires; // none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::Default;
};

class WebCookieStore {
public:
    virtual ~WebCookieStore() = default;
    virtual QCoro::Task<void> setCookie(QUrl url, WebCookie cookie) = 0;
    virtual QCoro::Task<void> deleteCookie(QUrl url, QString name) = 0;
    virtual QCoro::Task<void> deleteAllCookies() = 0;
};

struct WebViewSettings {
    bool transparentBackground = false;
    bool zoomEnabled = true;
    bool scrollEnabled = true;
    // Views of one purpose share cookies and storage; purposes never see each other's. Each profile is
    // made with its first view and kept in memory only.
    QString profile = QStringLiteral("default");
};

struct ConsoleMessage {
    enum class Level { Info, Warning, Error };
    Level level = Level::Info;
    QString text;
};

class WebView {
public:
    virtual ~WebView() = default;
    // The widget to place in a layout; owned by the view unless reparented.
    virtual QWidget* widget() = 0;

    virtual void loadUrl(const QUrl& url) = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;

    // Start-up scripts apply to documents loaded after they were added.
    virtual void addUserScript(const UserScript& script) = 0;
    virtual void removeAllUserScripts() = 0;
    virtual void addScriptHandler(const QString& name, ScriptHandler handler) = 0;
    virtual void removeScriptHandler(const QString& name) = 0;
    virtual void setNavigationDelegate(NavigationDelegate delegate) = 0;
    // Gives the main frame's own scripts (main world) `window.velmoraHandlers.callHandler(name, ...args)`,
    // a promise of the handler's answer, for documents loaded afterwards. Handlers still see the origin.
    virtual void exposeScriptHandlersToPage() = 0;

    // Runs the script in the main frame (isolated world) and gives its result; invalid when it failed.
    virtual QCoro::Task<QVariant> evaluateScript(QString source) = 0;

    virtual WebCookieStore& cookieStore() = 0;

    virtual void setLoadStartedHandler(std::function<void(const QUrl& url)> handler) = 0;
    virtual void setLoadProgressHandler(std::function<void(int percent)> handler) = 0;
    virtual void setLoadFinishedHandler(std::function<void(const LoadResult& result)> handler) = 0;
    virtual void setUrlChangedHandler(std::function<void(const QUrl& url)> handler) = 0;
    virtual void setConsoleMessageHandler(std::function<void(const ConsoleMessage& message)> handler) = 0;
};

// Why a factory made no view.
enum class WebViewUnavailable {
    None,
    EngineMissing,   // the web engine could not be loaded
    RootWithSandbox, // running as root with the engine's sandbox on, which the engine refuses
};

// Creating the first view starts the web engine (slow and large): nothing is created before that.
class WebViewFactory {
public:
    static constexpr const char* kServiceName = "velmora.webview";

    virtual ~WebViewFactory() = default;
    // Null when the web engine cannot start; unavailable() then says why.
    virtual std::unique_ptr<WebView> create(const WebViewSettings& settings, QWidget* parent = nullptr) = 0;
    virtual WebViewUnavailable unavailable() const { return WebViewUnavailable::None; }
};

} // namespace vl::services

#endif // VELMORA_SERVICES_WEBVIEW_H_

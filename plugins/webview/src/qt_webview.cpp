#include "plugins/webview/src/qt_webview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>
#include <QWheelEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "plugins/support/one_shot.h"
#include "plugins/webview/src/document_scheme.h"
#include "plugins/webview/src/navigation_page.h"
#include "plugins/webview/src/script_bridge.h"

#include <utility>

namespace vl::plugins {
namespace {

const QString kBridgeScriptName = QStringLiteral("velmora-bridge");

// The isolated world hands the page a message port at document creation; the page's relay sends calls
// through it and gets answers back the same way. Only the main frame's own document holds the port.
const char* kPageRelayIsolated = R"JS(
(function () {
  var channel = new MessageChannel();
  channel.port1.onmessage = function (event) {
    var call = event.data;
    if (!call || typeof call.id !== 'number' || typeof call.name !== 'string' || !Array.isArray(call.args)) return;
    window.velmoraBridge.callHandler.apply(null, [call.name].concat(call.args)).then(function (value) {
      channel.port1.postMessage({ id: call.id, value: value === undefined ? null : value });
    });
  };
  window.postMessage({ velmoraHandlerPort: 1 }, '*', [channel.port2]);
})();
)JS";

const char* kPageRelayMain = R"JS(
(function () {
  var port = null, nextId = 1, pending = {}, waiting = [];
  window.addEventListener('message', function (event) {
    if (port || event.source !== window || !event.data || event.data.velmoraHandlerPort !== 1 ||
        !event.ports || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    port = event.ports[0];
    port.onmessage = function (answer) {
      var resolve = pending[answer.data && answer.data.id];
      if (resolve) { delete pending[answer.data.id]; resolve(answer.data.value); }
    };
    waiting.splice(0).forEach(function (send) { send(); });
  }, true);
  window.velmoraHandlers = {
    callHandler: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return new Promise(function (resolve) {
        var id = nextId++;
        pending[id] = resolve;
        var send = function () { port.postMessage({ id: id, name: String(name), args: args }); };
        if (port) send(); else waiting.push(send);
      });
    }
  };
})();
)JS";

// The render widget is a Qt Quick scene whose own root keeps the active focus when the widget takes the
// keyboard focus, so the engine's item under it is never told: the page is not focused until a click, and
// its controls show no focus mark (:focus-visible) when the member arrives by Tab. The item marked for the
// focus gets it with the widget's reason, as a click gives it; Tab and Backtab land on the page's first and
// last control as the engine does for them.
void giveEngineTheFocus(QQuickWidget* quick, Qt::FocusReason reason) {
    if (!quick->hasFocus() || !quick->rootObject())
        return;
    QQuickItem* item = quick->rootObject();
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (QQuickItem* child : item->childItems())
            if (child->hasFocus()) {
                item = child;
                deeper = true;
                break;
            }
    }
    if (!item->hasActiveFocus())
        item->forceActiveFocus(reason);
    // The scene tells its item of the focus without the keyboard's reason, which the engine needs to put the
    // focus on the page's first or last control.
    if (item->hasActiveFocus() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
        QFocusEvent entry(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(item, &entry);
    }
}

// Escape and a modifier alone never activate the page, so they hold no input and leave a held one as it is.
bool keyActivatesPage(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return false;
    default:
        return true;
    }
}

// Notes real mouse and key presses in the view and its render widget, which arrives later.
class InputWatcher : public QObject {
public:
    InputWatcher(QWidget* view, NavigationPage* page, bool zoomEnabled)
        : QObject(view), page_(page), zoomEnabled_(zoomEnabled) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
            break;
        case QEvent::FocusIn:
            if (auto* quick = qobject_cast<QQuickWidget*>(watched))
                QTimer::singleShot(0, quick, [quick, reason = static_cast<QFocusEvent*>(event)->reason()] {
                    giveEngineTheFocus(quick, reason);
                });
            break;
        case QEvent::KeyPress:
            if (page_ && event->spontaneous() && keyActivatesPage(static_cast<QKeyEvent*>(event)))
                page_->noteUserInput();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
            if (page_ && event->spontaneous())
                page_->noteUserInput();
            break;
        case QEvent::Wheel:
            // Control and the wheel zoom the page; swallowed where zoom is off.
            if (!zoomEnabled_ && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier))
                return true;
            break;
        case QEvent::NativeGesture:
            if (!zoomEnabled_)
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<NavigationPage> page_;
    bool zoomEnabled_;
};

// The first web view of a window makes Qt recreate the window's native window, to compose it with OpenGL;
// the new one is not active, so the member's focus (Back, the page's controls) is gone with no ring. A
// window that was active when its old native window went is made active again, which gives the focus
// back to the widget that held it.
class ActivationKeeper : public QObject {
public:
    ActivationKeeper(QWidget* view, QWidget* top) : QObject(view), top_(top) {
        top->installEventFilter(this);
        watchHandle();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handle_ && event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            wasActive_ = QGuiApplication::focusWindow() == handle_;
        if (watched == top_ && event->type() == QEvent::WinIdChange && top_->internalWinId() != 0 &&
            top_->windowHandle() != handle_) {
            watchHandle();
            if (std::exchange(wasActive_, false))
                QTimer::singleShot(0, top_, [top = top_] {
                    if (top && top->isVisible() && !QGuiApplication::focusWindow())
                        top->activateWindow();
                });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watchHandle() {
        handle_ = top_->windowHandle();
        if (handle_)
            handle_->installEventFilter(this);
    }

    QPointer<QWidget> top_;
    QPointer<QWindow> handle_;
    bool wasActive_ = false;
};

} // namespace

QtWebView::QtWebView(QWebEngineProfile* profile, const services::WebViewSettings& settings, QWidget* parent)
    : view_(new QWebEngineView(parent)),
      page_(std::make_unique<NavigationPage>(profile)),
      bridge_(new ScriptBridge(page_.get())),
      channel_(new QWebChannel(page_.get())),
      cookies_(profile->cookieStore()) {
    if (parent)
        new ActivationKeeper(view_, parent->window());
    view_->setPage(page_.get());
    if (settings.transparentBackground)
        page_->setBackgroundColor(Qt::transparent);
    QWebEngineSettings* web = page_->settings();
    // Addresses the engine cannot load never go to the system from here: the app's own opener decides.
    web->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    web->setAttribute(QWebEngineSettings::ShowScrollBars, settings.scrollEnabled);
    if (!settings.scrollEnabled)
        web->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
    new InputWatcher(view_, page_.get(), settings.zoomEnabled);
    QObject::connect(page_.get(), &QWebEnginePage::newWindowRequested, page_.get(),
                     [this](QWebEngineNewWindowRequest& request) {
                         // Never a window of our own: the delegate sees it as a link and may open it outside.
                         page_->decideNewWindow(request.requestedUrl(), request.isUserInitiated());
                     });
    if (!settings.scrollEnabled) {
        QWebEngineScript noScroll;
        noScroll.setSourceCode(QStringLiteral(
            "(function(){var s=document.createElement('style');s.textContent='html,body{overflow:hidden!important}';"
            "(document.head||document.documentElement).appendChild(s);})();"));
        noScroll.setInjectionPoint(QWebEngineScript::DocumentReady);
        noScroll.setWorldId(QWebEngineScript::ApplicationWorld);
        noScroll.setRunsOnSubFrames(false);
        fixedScripts_.append(noScroll);
    }
    installBridgeScript();
    channel_->registerObject(QStringLiteral("velmoraBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

    QObject::connect(page_.get(), &QWebEnginePage::loadStarted, page_.get(), [this] {
        bridge_->documentChanged();
        if (onLoadStarted_)
            onLoadStarted_(page_->requestedUrl());
    });
    QObject::connect(page_.get(), &QWebEnginePage::loadProgress, page_.get(), [this](int percent) {
        if (onProgress_)
            onProgress_(percent);
    });
    QObject::connect(page_.get(), &QWebEnginePage::loadingChanged, page_.get(),
                     [this](const QWebEngineLoadingInfo& info) {
                         if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || !onFinished_)
                             return;
                         services::LoadResult result;
                         result.url = info.url();
                         result.ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                         if (!result.ok) {
                             result.errorString = info.errorString();
                             if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                                 result.httpStatus = info.errorCode();
                         }
                         onFinished_(result);
                     });
    QObject::connect(page_.get(), &QWebEnginePage::urlChanged, page_.get(), [this](const QUrl& url) {
        if (onUrlChanged_)
            onUrlChanged_(url);
    });
}

QtWebView::~QtWebView() {
    DocumentScheme::remove(ownDocument_);
    delete view_.data();
    page_.reset();
}

QWidget* QtWebView::widget() { return view_; }

void QtWebView::loadUrl(const QUrl& url) { page_->load(url); }

void QtWebView::loadHtml(const QString& html, const QUrl& baseUrl) {
    DocumentScheme::remove(ownDocument_);
    ownDocument_ = QUrl();
    QByteArray utf8 = html.toUtf8();
    if (DocumentScheme::fitsDataUrl(utf8.size())) {
        page_->setOwnDocument(QUrl());
        page_->setHtml(html, baseUrl);
        return;
    }
    // Too large for a data: URL: served by the plug-in's own scheme under a one-off address.
    ownDocument_ = DocumentScheme::add(utf8);
    page_->setOwnDocument(ownDocument_);
    page_->load(ownDocument_);
}

void QtWebView::reload() { page_->triggerAction(QWebEnginePage::Reload); }

QUrl QtWebView::url() const { return page_->url(); }

bool QtWebView::canGoBack() const { return page_->history()->canGoBack(); }

void QtWebView::goBack() { page_->triggerAction(QWebEnginePage::Back); }

QString QtWebView::scriptSource(const services::UserScript& script) {
    if (script.allowedOrigins.isEmpty())
        return script.source;
    const QByteArray origins =
        QJsonDocument(QJsonArray::fromStringList(script.allowedOrigins)).toJson(QJsonDocument::Compact);
    return QStringLiteral("if (%1.indexOf(window.location.origin) >= 0) {\n%2\n}")
        .arg(QString::fromUtf8(origins), script.source);
}

void QtWebView::addUserScript(const services::UserScript& script) {
    QWebEngineScript qt;
    qt.setSourceCode(scriptSource(script));
    qt.setInjectionPoint(script.injectionTime == services::ScriptInjectionTime::DocumentStart
                             ? QWebEngineScript::DocumentCreation
                             : QWebEngineScript::DocumentReady);
    qt.setWorldId(script.world == services::ScriptWorld::Main ? QWebEngineScript::MainWorld
                                                              : QWebEngineScript::ApplicationWorld);
    qt.setRunsOnSubFrames(!script.mainFrameOnly);
    page_->scripts().insert(qt);
}

void QtWebView::removeAllUserScripts() {
    page_->scripts().clear();
    installBridgeScript();
}

void QtWebView::exposeScriptHandlersToPage() {
    QWebEngineScript isolated;
    isolated.setSourceCode(QString::fromUtf8(kPageRelayIsolated));
    isolated.setInjectionPoint(QWebEngineScript::DocumentCreation);
    isolated.setWorldId(QWebEngineScript::ApplicationWorld);
    isolated.setRunsOnSubFrames(false);
    QWebEngineScript main;
    main.setSourceCode(QString::fromUtf8(kPageRelayMain));
    main.setInjectionPoint(QWebEngineScript::DocumentCreation);
    main.setWorldId(QWebEngineScript::MainWorld);
    main.setRunsOnSubFrames(false);
    fixedScripts_.append(main);
    fixedScripts_.append(isolated);
    page_->scripts().insert(main);
    page_->scripts().insert(isolated);
}

void QtWebView::setConsoleMessageHandler(std::function<void(const services::ConsoleMessage& message)> handler) {
    page_->setConsoleHandler(std::move(handler));
}

void QtWebView::installBridgeScript() {
    QWebEngineScript script;
    script.setName(kBridgeScriptName);
    script.setSourceCode(ScriptBridge::bootstrapScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false); // handlers only ever hear from the main frame
    page_->scripts().insert(script);
    for (const QWebEngineScript& fixed : fixedScripts_)
        page_->scripts().insert(fixed);
}

void QtWebView::addScriptHandler(const QString& name, services::ScriptHandler handler) {
    bridge_->setHandler(name, std::move(handler));
}

void QtWebView::removeScriptHandler(const QString& name) { bridge_->removeHandler(name); }

void QtWebView::setNavigationDelegate(services::NavigationDelegate delegate) {
    page_->setDelegate(std::move(delegate));
}

QCoro::Task<QVariant> QtWebView::evaluateScript(QString source) {
    OneShot<QVariant> result;
    // A page that goes away before answering answers with nothing.
    QObject context;
    QObject::connect(page_.get(), &QObject::destroyed, &context,
                     [deliver = result.deliverer()] { deliver(QVariant()); });
    page_->runJavaScript(source, QWebEngineScript::ApplicationWorld,
                         [deliver = result.deliverer()](const QVariant& value) { deliver(value); });
    const QVariant value = co_await result;
    co_return value;
}

services::WebCookieStore& QtWebView::cookieStore() { return cookies_; }

void QtWebView::setLoadStartedHandler(std::function<void(const QUrl& url)> handler) {
    onLoadStarted_ = std::move(handler);
}

void QtWebView::setLoadProgressHandler(std::function<void(int percent)> handler) { onProgress_ = std::move(handler); }

void QtWebView::setLoadFinishedHandler(std::function<void(const services::LoadResult& result)> handler) {
    onFinished_ = std::move(handler);
}

void QtWebView::setUrlChangedHandler(std::function<void(const QUrl& url)> handler) {
    onUrlChanged_ = std::move(handler);
}

} // namespace vl::plugins

#include "plugins/webview/src/qt_webview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "plugins/support/one_shot.h"
#include "plugins/webview/src/navigation_page.h"
#include "plugins/webview/src/script_bridge.h"

namespace vl::plugins {
namespace {

const QString kBridgeScriptName = QStringLiteral("velmora-bridge");

} // namespace

QtWebView::QtWebView(QWebEngineProfile* profile, const services::WebViewSettings& settings, QWidget* parent)
    : view_(new QWebEngineView(parent)),
      page_(std::make_unique<NavigationPage>(profile)),
      bridge_(new ScriptBridge(page_.get())),
      channel_(new QWebChannel(page_.get())),
      cookies_(profile->cookieStore()) {
    view_->setPage(page_.get());
    if (settings.transparentBackground)
        page_->setBackgroundColor(Qt::transparent);
    channel_->registerObject(QStringLiteral("velmoraBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    installBridgeScript();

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
    delete view_.data();
    page_.reset();
}

QWidget* QtWebView::widget() { return view_; }

void QtWebView::loadUrl(const QUrl& url) { page_->load(url); }

void QtWebView::loadHtml(const QString& html, const QUrl& baseUrl) { page_->setHtml(html, baseUrl); }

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

void QtWebView::installBridgeScript() {
    QWebEngineScript script;
    script.setName(kBridgeScriptName);
    script.setSourceCode(ScriptBridge::bootstrapScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false); // handlers only ever hear from the main frame
    page_->scripts().insert(script);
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

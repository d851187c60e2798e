/*
 * Carries calls from page script to C++ handlers and their results back. callHandler in the
 * bootstrap script gives each call an id and a promise, the web channel brings it to post, and
 * answer awaits the handler and then runs a script that resolves the promise by that id. The
 * generation counter ties an answer to the document that asked: ids start at 1 again in a new
 * document, so a late answer could otherwise resolve the wrong promise.
 */
#include "plugins/webview/src/script_bridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace vl::plugins {
namespace {

// Handler, message and guarded pointers are taken by value: the coroutine can outlive post, and
// the handler table may change while it is suspended.
QCoro::Task<void> answer(services::ScriptHandler handler, services::ScriptMessage message,
                         QPointer<QWebEnginePage> page, QPointer<ScriptBridge> bridge, int callId, quint64 generation,
                         const quint64* current) {
    QVariant result;
    try {
        result = co_await handler(std::move(message));
    } catch (const std::exception&) {
        result = QVariant(); // a failing handler answers null; the page never sees C++ errors
    }
    // The bridge is tested before current is read, because current points into the bridge and
    // dangles once that is gone.
    if (!page || !bridge || *current != generation)
        co_return;
    // A QJsonDocument holds an array or an object, so the value travels in a one-item array that
    // the script unwraps: "hi" for call 3 gives _resolve(3, ["hi"][0]).
    const QByteArray json = QJsonDocument(QJsonArray{QJsonValue::fromVariant(result)}).toJson(QJsonDocument::Compact);
    page->runJavaScript(QStringLiteral("window.velmoraBridge && window.velmoraBridge._resolve(%1, %2[0]);")
                            .arg(callId)
                            .arg(QString::fromUtf8(json)),
                        QWebEngineScript::ApplicationWorld);
}

} // namespace

ScriptBridge::ScriptBridge(QWebEnginePage* page) : QObject(page), page_(page) {}

void ScriptBridge::setHandler(const QString& name, services::ScriptHandler handler) {
    handlers_.insert(name, std::move(handler));
}

void ScriptBridge::removeHandler(const QString& name) { handlers_.remove(name); }

void ScriptBridge::post(int callId, const QString& name, const QVariantList& arguments) {
    if (!page_)
        return;
    const auto it = handlers_.constFind(name);
    if (it == handlers_.constEnd()) {
        // An unknown name is answered with null as well, so the page's promise does not stay
        // pending.
        answer([](services::ScriptMessage) -> QCoro::Task<QVariant> { co_return QVariant(); }, {}, page_, this, callId,
               generation_, &generation_);
        return;
    }
    services::ScriptMessage message;
    message.handlerName = name;
    message.arguments = arguments;
    message.origin =
        page_->url().adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    message.isMainFrame = true;
    answer(*it, std::move(message), page_, this, callId, generation_, &generation_);
}

QString ScriptBridge::bootstrapScript() {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channel.open(QIODevice::ReadOnly);
    return QString::fromUtf8(channel.readAll()) + QStringLiteral(R"JS(
(function () {
  const pending = new Map();
  const waiting = [];
  let nextId = 1;
  let bridge = null;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.velmoraBridge;
    waiting.splice(0).forEach(function (send) { send(); });
  });
  window.velmoraBridge = {
    callHandler: function (name) {
      const args = Array.prototype.slice.call(arguments, 1);
      return new Promise(function (resolve) {
        const id = nextId++;
        pending.set(id, resolve);
        const send = function () { bridge.post(id, String(name), args); };
        if (bridge) send(); else waiting.push(send);
      });
    },
    _resolve: function (id, value) {
      const resolve = pending.get(id);
      if (resolve) { pending.delete(id); resolve(value); }
    }
  };
})();
)JS");
}

} // namespace vl::plugins

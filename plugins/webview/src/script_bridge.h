#ifndef VELMORA_PLUGINS_WEBVIEW_SCRIPT_BRIDGE_H_
#define VELMORA_PLUGINS_WEBVIEW_SCRIPT_BRIDGE_H_

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "velmora/services/webview.h"

class QWebEnginePage;

namespace vl::plugins {

// The object that page script reaches through the web channel. It lives in the isolated world of
// the main frame only, so every call comes from the main frame's document.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    explicit ScriptBridge(QWebEnginePage* page);

    void setHandler(const QString& name, services::ScriptHandler handler);
    void removeHandler(const QString& name);
    // Answers still on their way belong to the old document: they are dropped.
    void documentChanged() { ++generation_; }

    // The start-up script that gives the isolated world `window.velmoraBridge.callHandler(name, ...args)`.
    static QString bootstrapScript();

    Q_INVOKABLE void post(int callId, const QString& name, const QVariantList& arguments);

private:
    QPointer<QWebEnginePage> page_;
    QHash<QString, services::ScriptHandler> handlers_;
    quint64 generation_ = 0;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_SCRIPT_BRIDGE_H_

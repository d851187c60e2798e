#ifndef VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_
#define VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_

#include <QString>
#include <map>
#include <memory>

#include "velmora/services/webview.h"

class QWebEngineProfile;

namespace vl::plugins {

// Creates web views in one in-memory profile per purpose (cookies such as session tokens never reach the
// disk, and one purpose's documents never see another's cookies). The first profile, and with it the web
// engine, is created with the first view.
class QtWebViewFactory : public services::WebViewFactory {
public:
    QtWebViewFactory();
    ~QtWebViewFactory() override;

    std::unique_ptr<services::WebView> create(const services::WebViewSettings& settings, QWidget* parent) override;
    bool engineStarted() const { return !profiles_.empty(); }
    // Null until a view of that purpose was made.
    QWebEngineProfile* profile(const QString& purpose) const;

private:
    std::map<QString, std::unique_ptr<QWebEngineProfile>> profiles_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_

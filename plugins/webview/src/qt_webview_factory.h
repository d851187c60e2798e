#ifndef VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_
#define VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_

#include <memory>

#include "velmora/services/webview.h"

class QWebEngineProfile;

namespace vl::plugins {

// Creates web views in one in-memory profile (cookies such as session tokens never reach the disk).
// The profile, and with it the web engine, is created with the first view.
class QtWebViewFactory : public services::WebViewFactory {
public:
    QtWebViewFactory();
    ~QtWebViewFactory() override;

    std::unique_ptr<services::WebView> create(const services::WebViewSettings& settings, QWidget* parent) override;
    bool engineStarted() const { return profile_ != nullptr; }

private:
    std::unique_ptr<QWebEngineProfile> profile_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_QT_WEBVIEW_FACTORY_H_

#include "plugins/webview/src/qt_webview_factory.h"

#include <QWebEngineProfile>

#include "plugins/webview/src/qt_webview.h"

namespace vl::plugins {

QtWebViewFactory::QtWebViewFactory() = default;

QtWebViewFactory::~QtWebViewFactory() = default;

std::unique_ptr<services::WebView> QtWebViewFactory::create(const services::WebViewSettings& settings,
                                                            QWidget* parent) {
    if (!profile_)
        profile_ = std::make_unique<QWebEngineProfile>(); // no storage name: off the record
    return std::make_unique<QtWebView>(profile_.get(), settings, parent);
}

} // namespace vl::plugins

#ifndef VELMORA_PLUGINS_WEBVIEW_LAZY_WEBVIEW_FACTORY_H_
#define VELMORA_PLUGINS_WEBVIEW_LAZY_WEBVIEW_FACTORY_H_

#include <memory>

#include "velmora/services/webview.h"

namespace vl::plugins {

// The web engine is by far the heaviest part of the process: merely linking it maps its libraries at
// start. This factory loads the module that holds it only when the first web view is made.
class LazyWebViewFactory : public services::WebViewFactory {
public:
    // The effective user decides whether the engine may start with its sandbox on.
    explicit LazyWebViewFactory(unsigned effectiveUser);
    LazyWebViewFactory();
    ~LazyWebViewFactory() override;

    // Null when the web engine module cannot be loaded or would refuse to start.
    std::unique_ptr<services::WebView> create(const services::WebViewSettings& settings, QWidget* parent) override;
    services::WebViewUnavailable unavailable() const override { return unavailable_; }

private:
    services::WebViewFactory* load();
    std::unique_ptr<services::WebViewFactory> real_;
    unsigned effectiveUser_;
    bool failed_ = false;
    services::WebViewUnavailable unavailable_ = services::WebViewUnavailable::None;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_LAZY_WEBVIEW_FACTORY_H_

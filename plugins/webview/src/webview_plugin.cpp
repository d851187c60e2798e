/*
 * Publishes the lazy web view factory as a service, together with the function that deletes it.
 */
#include "velmora/plugins/webview.h"

#include "plugins/webview/src/lazy_webview_factory.h"

extern "C" void VlWebviewPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::WebViewFactory;
    // Held as WebViewFactory* because the deleter casts the void pointer back to exactly that
    // type.
    WebViewFactory* service = new vl::plugins::LazyWebViewFactory();
    VlPluginRegistrarPublishService(registrar, WebViewFactory::kServiceName, service,
                                    [](void* object) { delete static_cast<WebViewFactory*>(object); });
}

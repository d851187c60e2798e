// The module that holds the web engine, loaded on the first web view (see LazyWebViewFactory).
#include "plugins/webview/src/qt_webview_factory.h"

extern "C" __attribute__((visibility("default"))) vl::services::WebViewFactory* VlWebviewEngineCreateFactory() {
    return new vl::plugins::QtWebViewFactory();
}

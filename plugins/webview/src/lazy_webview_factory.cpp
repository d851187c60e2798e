#include "plugins/webview/src/lazy_webview_factory.h"

#include "plugins/webview/src/gl_share_context.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtGlobal>
#include <dlfcn.h>

namespace vl::plugins {
namespace {

using CreateFactoryFn = services::WebViewFactory* (*)();

// The module sits beside this plug-in library.
QString moduleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) != 0 && info.dli_fname != nullptr)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return {};
}

} // namespace

LazyWebViewFactory::LazyWebViewFactory() = default;
LazyWebViewFactory::~LazyWebViewFactory() = default;

services::WebViewFactory* LazyWebViewFactory::load() {
    if (real_ || failed_)
        return real_.get();
    // Before the web engine's libraries load: they look for the share context as they do.
    ensureGlShareContext();
    QLibrary library(QDir(moduleDirectory()).filePath(QStringLiteral("libvl_webview_engine.so")));
    // Never unloaded: views and the engine's threads outlive any point where that would be safe.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    auto create = reinterpret_cast<CreateFactoryFn>(library.resolve("VlWebviewEngineCreateFactory"));
    if (create == nullptr) {
        qWarning("[webview] load failure: %s", qPrintable(library.errorString()));
        failed_ = true;
        return nullptr;
    }
    real_.reset(create());
    return real_.get();
}

std::unique_ptr<services::WebView> LazyWebViewFactory::create(const services::WebViewSettings& settings,
                                                              QWidget* parent) {
    services::WebViewFactory* factory = load();
    if (factory == nullptr)
        return nullptr;
    return factory->create(settings, parent);
}

} // namespace vl::plugins

/*
 * Puts off loading the web engine module until a view is first asked for, then hands requests to
 * the factory that module exports. create() goes through load(), which checks the sandbox
 * condition, readies the GL share context, resolves the module's entry point and keeps the
 * resulting factory in real_. A refusal or a failed load is remembered in failed_ and
 * unavailable_, so later calls return null without trying again.
 */
#include "plugins/webview/src/lazy_webview_factory.h"

#include "plugins/webview/src/engine_sandbox.h"
#include "plugins/webview/src/gl_share_context.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLibrary>
#include <QProcessEnvironment>
#include <QtGlobal>
#include <dlfcn.h>
#include <unistd.h>

namespace vl::plugins {
namespace {

using CreateFactoryFn = services::WebViewFactory* (*)();

// The module sits beside this plug-in library.
QString moduleDirectory() {
    // dladdr maps this function's own address to the shared object that contains it, so the answer
    // follows the plug-in's location and not the executable's.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) != 0 && info.dli_fname != nullptr)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return {};
}

} // namespace

LazyWebViewFactory::LazyWebViewFactory(unsigned effectiveUser) : effectiveUser_(effectiveUser) {}
LazyWebViewFactory::LazyWebViewFactory() : LazyWebViewFactory(static_cast<unsigned>(::geteuid())) {}
LazyWebViewFactory::~LazyWebViewFactory() = default;

services::WebViewFactory* LazyWebViewFactory::load() {
    if (real_ || failed_)
        return real_.get();
    if (webEngineWouldAbort(effectiveUser_, QProcessEnvironment::systemEnvironment(), QCoreApplication::arguments())) {
        qWarning(
            "[webview] start refused: running as root with the web engine's sandbox on "
            "(set QTWEBENGINE_DISABLE_SANDBOX=1 to start it without)");
        failed_ = true;
        unavailable_ = services::WebViewUnavailable::RootWithSandbox;
        return nullptr;
    }
    // Before the web engine's libraries load: they look for the share context as they do.
    ensureGlShareContext();
    QLibrary library(QDir(moduleDirectory()).filePath(QStringLiteral("libvl_webview_engine.so")));
    // Never unloaded: views and the engine's threads outlive any point where that would be safe.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    // resolve() loads the library first if that has not happened yet, so null here covers both a
    // module that did not load and one without this symbol.
    auto create = reinterpret_cast<CreateFactoryFn>(library.resolve("VlWebviewEngineCreateFactory"));
    if (create == nullptr) {
        qWarning("[webview] load failure: %s", qPrintable(library.errorString()));
        failed_ = true;
        unavailable_ = services::WebViewUnavailable::EngineMissing;
        return nullptr;
    }
    // real_ owns the factory from here on, and callers get only a borrowed pointer.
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

// Loads, on first use, a module that sits beside the calling plug-in library and makes its service.
// A plug-in that links a heavy Qt module (multimedia, positioning) would map it into every start;
// keeping that code in a module loaded on demand leaves the start with the plug-in's thin front only.
#ifndef VELMORA_PLUGINS_SUPPORT_LAZY_MODULE_H_
#define VELMORA_PLUGINS_SUPPORT_LAZY_MODULE_H_

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QtGlobal>
#include <dlfcn.h>

#include <memory>

namespace vl::plugins {

template <typename Service>
class LazyModule {
public:
    using CreateFn = Service* (*)();

    // `anchor`: any address inside the calling plug-in library (a function of its own), which tells
    // where the module is to be found.
    LazyModule(const char* fileName, const char* createSymbol, const void* anchor)
        : fileName_(QString::fromLatin1(fileName)), createSymbol_(createSymbol), anchor_(anchor) {}

    // Null when the module cannot be loaded; the failure is reported once and not retried.
    Service* get() {
        if (service_ || failed_)
            return service_.get();
        QLibrary library(QDir(directory()).filePath(fileName_));
        // Never unloaded: the service's objects and threads may outlive any safe point.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        auto create = reinterpret_cast<CreateFn>(library.resolve(createSymbol_));
        if (create == nullptr) {
            qWarning("[plugins] load failure: %s", qPrintable(library.errorString()));
            failed_ = true;
            return nullptr;
        }
        service_.reset(create());
        failed_ = service_ == nullptr;
        return service_.get();
    }

    // The service if it was made already; never loads.
    Service* loaded() const { return service_.get(); }

private:
    QString directory() const {
        Dl_info info{};
        if (dladdr(anchor_, &info) != 0 && info.dli_fname != nullptr)
            return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
        return {};
    }

    QString fileName_;
    const char* createSymbol_;
    const void* anchor_;
    std::unique_ptr<Service> service_;
    bool failed_ = false;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SUPPORT_LAZY_MODULE_H_

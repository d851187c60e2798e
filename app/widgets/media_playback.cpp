#include "app/widgets/media_playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <dlfcn.h>

namespace vl {
namespace {

using CreateFn = MediaPlayback* (*)(QWidget*, bool);

constexpr const char* kModuleName = "libvl_media_player_module.so";

void anchor() {}

// Beside the program and its plug-ins: the application library sits one folder below them (data/).
QStringList moduleFolders() {
    QStringList folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) != 0 && info.dli_fname != nullptr) {
        const QString own = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
        folders << own << QDir(own).filePath(QStringLiteral(".."));
    }
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
#ifdef VL_MEDIA_MODULE_DIR
    folders << QStringLiteral(VL_MEDIA_MODULE_DIR); // the build tree, for tests
#endif
    return folders;
}

CreateFn loadCreate() {
    static CreateFn create = [] {
        for (const QString& folder : moduleFolders()) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(kModuleName));
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            // Never unloaded: players and the media threads may outlive any safe point.
            library.setLoadHints(QLibrary::PreventUnloadHint);
            if (auto fn = reinterpret_cast<CreateFn>(library.resolve("VlMediaPlayerModuleCreate")))
                return fn;
            qWarning("[media] load failure: %s", qPrintable(library.errorString()));
            return CreateFn{};
        }
        qWarning("[media] load failure: %s not found", kModuleName);
        return CreateFn{};
    }();
    return create;
}

} // namespace

std::unique_ptr<MediaPlayback> createMediaPlayback(QWidget* videoParent, bool withVideo) {
    const CreateFn create = loadCreate();
    if (!create)
        return nullptr;
    return std::unique_ptr<MediaPlayback>(create(videoParent, withVideo));
}

} // namespace vl

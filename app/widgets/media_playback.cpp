/*
 * Loads the media module on demand and hands out the players and frame grabbers it makes. The two
 * create functions look their symbol up once, through resolveInModule(), and return null if that
 * failed. VideoFirstFrames builds on the grabber: frame() answers from the cache or queues the
 * address, pump() starts grabs up to the limit, and done() files the result, emits finished and
 * pumps again.
 */
#include "app/widgets/media_playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <dlfcn.h>

namespace vl {
namespace {

using CreateFn = MediaPlayback* (*)(QWidget*, bool);
using FirstFrameFn = services::MediaFirstFrame* (*)();

constexpr const char* kModuleName = "libvl_media_player_module.so";

// Does nothing; its address tells dladdr() which library file this code was loaded from.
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

QFunctionPointer resolveInModule(const char* symbol) {
    for (const QString& folder : moduleFolders()) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(kModuleName));
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        // Never unloaded: players and the media threads may outlive any safe point.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (auto fn = library.resolve(symbol))
            return fn;
        qWarning("[media] load failure: %s", qPrintable(library.errorString()));
        // The first folder that has the file decides; a module that fails to load there is not
        // looked for in later folders.
        return nullptr;
    }
    qWarning("[media] load failure: %s not found", kModuleName);
    return nullptr;
}

CreateFn loadCreate() {
    // The static keeps a null result too, so a failed lookup is neither repeated nor logged again.
    // The cast is unchecked: the module's function must match CreateFn exactly.
    static const auto create = reinterpret_cast<CreateFn>(resolveInModule("VlMediaPlayerModuleCreate"));
    return create;
}

FirstFrameFn loadFirstFrame() {
    static const auto create = reinterpret_cast<FirstFrameFn>(resolveInModule("VlMediaPlayerModuleFirstFrame"));
    return create;
}

bool playableScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

std::unique_ptr<MediaPlayback> createMediaPlayback(QWidget* videoParent, bool withVideo) {
    const CreateFn create = loadCreate();
    if (!create)
        return nullptr;
    return std::unique_ptr<MediaPlayback>(create(videoParent, withVideo));
}

std::unique_ptr<services::MediaFirstFrame> createMediaFirstFrame() {
    const FirstFrameFn create = loadFirstFrame();
    if (!create)
        return nullptr;
    return std::unique_ptr<services::MediaFirstFrame>(create());
}

VideoFirstFrames::VideoFirstFrames(QObject* parent, Factory factory) : QObject(parent), factory_(std::move(factory)) {
    frames_.setMaxCost(kMaxBytes);
}

VideoFirstFrames::~VideoFirstFrames() = default;

// Does not wait for a grab. When the factory yields nothing, finished is emitted from inside this
// call, before it returns the null image.
QImage VideoFirstFrames::frame(const QUrl& url) {
    const QString key = url.toString();
    if (const QImage* held = frames_.object(key))
        return *held;
    if (failed_.contains(key) || running_.count(key) != 0 ||
        std::find(queue_.begin(), queue_.end(), key) != queue_.end())
        return {};
    if (!playableScheme(url)) {
        // Recorded as failed at once, without a grab or a finished signal.
        failed_.insert(key);
        return {};
    }
    queue_.push_back(key);
    pump();
    return {};
}

void VideoFirstFrames::pump() {
    while (running_.size() < kParallel && !queue_.empty()) {
        const QString key = queue_.front();
        queue_.pop_front();
        std::unique_ptr<services::MediaFirstFrame> grab = factory_ ? factory_() : nullptr;
        if (!grab) {
            // No module: every address fails alike, so drop the queue with it.
            queue_.clear();
            done(key, {});
            return;
        }
        services::MediaFirstFrame* raw = grab.get();
        // Entered in running_ and given its callback before start(), so that even an immediate
        // answer finds its entry in done(). raw stays valid because the map now owns the grab.
        running_.emplace(key, std::move(grab));
        raw->onDone = [this, key](const QImage& image) { done(key, image); };
        raw->start(QUrl(key), kTimeoutMs);
    }
}

void VideoFirstFrames::done(QString key, QImage image) {
    // The grab is deleted on a later turn: this may run inside its own callback.
    if (auto found = running_.find(key); found != running_.end()) {
        // A shared_ptr makes the lambda copyable. The lambda holds the last reference, so the grab
        // is deleted once the timer has fired.
        std::shared_ptr<services::MediaFirstFrame> ended(std::move(found->second));
        running_.erase(found);
        QTimer::singleShot(0, this, [ended] {});
    }
    QImage kept = image;
    // A 1920x1080 frame becomes 640x360; smaller frames keep their size.
    if (!kept.isNull() && std::max(kept.width(), kept.height()) > kMaxSide)
        kept = kept.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (kept.isNull()) {
        // A full set is emptied rather than grown, which gives the older failures another try.
        if (failed_.size() >= kMaxFailed)
            failed_.clear();
        failed_.insert(key);
    } else {
        // The cost is the pixel bytes: 640x360 at 4 bytes each is 921600, so nine such frames fit
        // in kMaxBytes before the cache evicts.
        frames_.insert(key, new QImage(kept), int(kept.sizeInBytes()));
    }
    emit finished(QUrl(key), kept);
    // The ended grab has left running_, so a waiting address can take its place.
    pump();
}

} // namespace vl

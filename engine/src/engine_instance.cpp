/*
 * Builds an engine from a project description, runs the application's entry function and tears
 * everything down in a fixed order. Creation makes sure a QApplication exists, loads the
 * application library and resolves its entry; a failure there returns null. The entry waits until
 * a view controller calls attach(), which queues it on the event loop. Services, registrars and
 * the frame callback may be set before that, since the engine holds them itself.
 */
#include "engine_instance.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <filesystem>
#include <system_error>

namespace vl::engine {

namespace {

// The QApplication an engine had to create lives for the rest of the process: the host's own windows
// are made after it and may outlive every engine.
bool ensureApplication(const std::vector<std::string>& arguments) {
    // An existing application object is reused, but it must be a QApplication because the engine
    // shows widgets.
    if (auto* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing))
            return true;
        qWarning("[engine] create failure: the process runs a non-widget application object");
        return false;
    }
    // QApplication keeps referring to argc and argv for its whole life, so all three are static.
    static std::vector<std::string> storage;
    static std::vector<char*> argv;
    static int argc = 0;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    storage.push_back(error ? std::string("velmora") : program.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    // Pointers are taken after the last push into storage, since growth would move the strings.
    // One argument "--a" gives argc 2: the program path and "--a", with the closing null not
    // counted.
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(storage.size());
    new QApplication(argc, argv.data());
    return true;
}

// The system's ICU carries its own data; a data file shipped with the project is used only when present.
void useIcuData(const char* path) {
    if (path == nullptr || *path == '\0')
        return;
    static bool done = false;
    if (done)
        return;
    const QString file = QString::fromUtf8(path);
    if (!QFileInfo(file).isFile())
        return;
    // Set only once a file is found, so a missing path lets a later engine try its own. After that
    // there is no second attempt, even if opening or mapping fails.
    done = true;
    // Static because ICU reads the mapped bytes in place without copying them, and closing the
    // file object would unmap them.
    static QFile data(file);
    if (!data.open(QIODevice::ReadOnly)) {
        qWarning("[engine] ICU data failure: %s", qPrintable(data.errorString()));
        return;
    }
    uchar* bytes = data.map(0, data.size());
    if (bytes == nullptr) {
        qWarning("[engine] ICU data failure: %s", qPrintable(data.errorString()));
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    udata_setCommonData(bytes, &status);
    if (U_FAILURE(status))
        qWarning("[engine] ICU data failure: %s", u_errorName(status));
}

} // namespace

std::unique_ptr<Engine> Engine::create(const VlEngineProjectDesc& project) {
    if (project.app_library_path == nullptr || *project.app_library_path == '\0') {
        qWarning("[engine] create failure: no application library");
        return nullptr;
    }
    std::unique_ptr<Engine> engine(new Engine());
    for (int i = 0; i < project.entrypoint_argc && project.entrypoint_argv != nullptr; ++i) {
        const char* argument = project.entrypoint_argv[i];
        engine->arguments_.emplace_back(argument ? argument : "");
    }
    // A second pass, because adding to arguments_ may move its strings and leave earlier pointers
    // dangling.
    for (auto& argument : engine->arguments_)
        engine->argumentPointers_.push_back(argument.c_str());
    engine->argumentPointers_.push_back(nullptr);
    engine->assetsPath_ = project.assets_path ? project.assets_path : "";

    // The application object comes before the library, so code that runs while the library loads
    // already finds it.
    if (!ensureApplication(engine->arguments_))
        return nullptr;
    useIcuData(project.icu_data_path);

    engine->library_ = std::make_unique<QLibrary>(QString::fromUtf8(project.app_library_path));
    if (!engine->library_->load()) {
        qWarning("[engine] load application failure: %s", qPrintable(engine->library_->errorString()));
        return nullptr;
    }
    engine->entry_ = reinterpret_cast<VlAppMainFn>(engine->library_->resolve(VL_APP_ENTRY_SYMBOL));
    if (engine->entry_ == nullptr) {
        qWarning("[engine] load application failure: %s", qPrintable(engine->library_->errorString()));
        return nullptr;
    }
    engine->context_ = std::make_unique<QObject>();
    engine->messenger_ = std::make_unique<Messenger>(engine->context_.get());
    return engine;
}

Engine::~Engine() {
    // The application's widgets go first: they may still use services and channels.
    if (view_)
        view_->setRoot(nullptr);
    // Newest first, so a service may still use one published before it while it is destroyed.
    // Replaced publications are still in the list and get their destroy call too.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
        if (it->destroy)
            it->destroy(it->object);
    }
    services_.clear();
    registrars_.clear();
    // Dropping the context cancels every queued delivery and reply of this engine.
    context_.reset();
    messenger_.reset();
    // The application library stays loaded: objects and statics of it may outlive the engine.
}

// Takes over the widget in both cases: without a view there is nowhere to place it, so it is
// deleted and the caller's pointer is dead.
void Engine::setRootWidget(QWidget* root) {
    if (view_) {
        view_->setRoot(root);
    } else {
        delete root;
    }
}

void* Engine::service(const char* name) {
    if (name == nullptr)
        return nullptr;
    // The latest publication of a name wins.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
        if (it->name == name)
            return it->object;
    }
    return nullptr;
}

Registrar* Engine::registrar(const char* pluginName) {
    const std::string name = pluginName ? pluginName : "";
    auto& slot = registrars_[name];
    if (!slot)
        slot = std::make_unique<Registrar>(this, name);
    return slot.get();
}

// Appends without looking for duplicates: publishing "a" twice keeps both objects, and lookups
// find the second.
void Engine::publishService(const char* name, void* service, VlVoidCallback destroy) {
    if (name == nullptr || service == nullptr)
        return;
    services_.push_back(Service{name, service, destroy});
}

void Engine::attach(EngineView* view) {
    owned_ = true;
    view_ = view;
    // The exchange leaves pendingFrame_ empty, so the callback is handed over once.
    if (pendingFrame_)
        view_->setNextFrameCallback(std::exchange(pendingFrame_, nullptr));
    // Queued so that the controller can finish constructing before application code runs. With
    // context_ as receiver, destroying the engine first drops the call and its captured pointer.
    QMetaObject::invokeMethod(
        context_.get(), [this] { runEntry(); }, Qt::QueuedConnection);
}

void Engine::runEntry() {
    if (entryRan_ || entry_ == nullptr)
        return;
    // Set before the call, so an entry that runs a nested event loop cannot be started again, and
    // one that threw is not retried.
    entryRan_ = true;
    // Exceptions stop here because they must not pass through Qt's event dispatch; the engine
    // stays alive after the warning.
    try {
        entry_(this, static_cast<int>(arguments_.size()), argumentPointers_.data());
    } catch (const std::exception& error) {
        qWarning("[engine] run application failure: %s", error.what());
    } catch (...) {
        qWarning("[engine] run application failure: unknown exception");
    }
}

// A null callback leaves the function empty, which clears a callback still waiting for a view.
void Engine::setNextFrameCallback(VlVoidCallback callback, void* userData) {
    std::function<void()> frame;
    if (callback != nullptr)
        frame = [callback, userData] { callback(userData); };
    if (view_) {
        view_->setNextFrameCallback(std::move(frame));
    } else {
        pendingFrame_ = std::move(frame); // handed to the view once a controller owns the engine
    }
}

} // namespace vl::engine

// One engine: the loaded application library, its messenger, plug-in registrars and published services.
#ifndef VELMORA_ENGINE_ENGINE_INSTANCE_H_
#define VELMORA_ENGINE_ENGINE_INSTANCE_H_

#include <QLibrary>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_view.h"
#include "messenger.h"
#include "velmora/app_entry.h"
#include "velmora/engine.h"

namespace vl::engine {

class Engine;

// A plug-in's handle on its engine, kept per name in registrars_. The engine pointer is not owned
// and stays valid because the engine destroys its registrars first.
class Registrar {
public:
    Registrar(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}
    VlPluginRegistrarRef ref() { return reinterpret_cast<VlPluginRegistrarRef>(this); }
    static Registrar* from(VlPluginRegistrarRef ref) { return reinterpret_cast<Registrar*>(ref); }
    Engine* engine() const { return engine_; }
    const std::string& name() const { return name_; }

private:
    Engine* engine_;
    std::string name_;
};

// Has a single owner: first the creator, then the view controller that takes it. Its methods use
// no locks, so calls need to come from one thread.
class Engine final : public AppHost {
public:
    // NULL (with a diagnostic) when the project cannot be used.
    static std::unique_ptr<Engine> create(const VlEngineProjectDesc& project);
    ~Engine() override;

    VlEngineRef ref() { return reinterpret_cast<VlEngineRef>(this); }
    // Expects an address made by ref(). An AppHost pointer must go through engine() rather than a
    // direct cast.
    static Engine* from(VlEngineRef ref) { return reinterpret_cast<Engine*>(ref); }

    // AppHost
    void setRootWidget(QWidget* root) override;
    VlEngineRef engine() override { return ref(); }
    // create() sets messenger_ as its last step, so every engine it returns has one.
    VlMessengerRef messenger() override { return messenger_->ref(); }
    void* service(const char* name) override;
    const char* assetsPath() override { return assetsPath_.c_str(); }

    Messenger& messengerObject() { return *messenger_; }
    Registrar* registrar(const char* pluginName);
    void publishService(const char* name, void* service, VlVoidCallback destroy);

    bool owned() const { return owned_; }
    // A view controller takes the engine: the application entry runs on the next turn of the loop.
    void attach(EngineView* view);
    EngineView* view() const { return view_; }
    void setNextFrameCallback(VlVoidCallback callback, void* userData);

private:
    Engine() = default;
    void runEntry();

    std::string assetsPath_;
    std::vector<std::string> arguments_;
    // Points into arguments_ and ends with a null, so arguments_ must not change after create().
    // The entry's count leaves out that null, and no program path is added.
    std::vector<const char*> argumentPointers_;
    std::unique_ptr<QLibrary> library_;
    VlAppMainFn entry_ = nullptr;
    // Receiver for queued calls; its destruction cancels those still waiting.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<Messenger> messenger_;
    std::map<std::string, std::unique_ptr<Registrar>> registrars_;
    struct Service {
        std::string name;
        void* object;
        // May be null, in which case the engine drops the service without destroying it.
        VlVoidCallback destroy;
    };
    std::vector<Service> services_;
    // Becomes null by itself when the view is deleted, so the destructor can test it whichever
    // goes first.
    QPointer<EngineView> view_;
    std::function<void()> pendingFrame_;
    // Set by attach() and never cleared, so an engine cannot be given to a second controller.
    bool owned_ = false;
    bool entryRan_ = false;
};

} // namespace vl::engine

#endif // VELMORA_ENGINE_ENGINE_INSTANCE_H_

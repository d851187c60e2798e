// The exported C functions: thin wrappers over the engine objects.
#include <QApplication>
#include <QFont>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "engine_instance.h"
#include "view_controller.h"
#include "velmora/engine.h"

using vl::engine::Engine;
using vl::engine::EngineView;
using vl::engine::Messenger;
using vl::engine::Registrar;
using vl::engine::ViewController;

namespace {

// The reference handed to C callers is the view's own address, so it must come from refOf() on an
// EngineView pointer; a base-class address could differ.
EngineView* viewOf(VlViewRef view) { return reinterpret_cast<EngineView*>(view); }
VlViewRef refOf(EngineView* view) { return reinterpret_cast<VlViewRef>(view); }

} // namespace

extern "C" {

// A struct_size below this build's struct is refused because fields would be read past the
// caller's memory; a larger one is accepted. Success releases the engine to the caller, who ends
// it with VlEngineDestroy or hands it to VlViewControllerCreate.
VlEngineRef VlEngineCreate(const VlEngineProjectDesc* project) {
    if (project == nullptr || project->struct_size < sizeof(VlEngineProjectDesc))
        return nullptr;
    auto engine = Engine::create(*project);
    return engine ? engine.release()->ref() : nullptr;
}

// Destroys an engine that no controller has taken. Null or an owned engine gives false and changes
// nothing; after true the reference is dangling.
bool VlEngineDestroy(VlEngineRef engine) {
    if (engine == nullptr)
        return false;
    Engine* object = Engine::from(engine);
    if (object->owned())
        return false;
    delete object;
    return true;
}

// Ownership moves here: a free engine goes into the new controller, and the caller must no longer
// destroy it. A null result means that the caller's engine, if any, is untouched.
VlViewControllerRef VlViewControllerCreate(int width, int height, VlEngineRef engine) {
    if (engine == nullptr)
        return nullptr;
    // Adopted before the check, so the refusal below must release the pointer or returning would
    // delete an engine that another controller uses.
    std::unique_ptr<Engine> owned(Engine::from(engine));
    if (owned->owned()) {
        (void)owned.release(); // already a controller's: not ours to destroy
        return nullptr;
    }
    return (new ViewController(std::move(owned), width, height))->ref();
}

void VlViewControllerDestroy(VlViewControllerRef controller) {
    if (controller != nullptr)
        delete ViewController::from(controller);
}

VlEngineRef VlViewControllerGetEngine(VlViewControllerRef controller) {
    return controller ? ViewController::from(controller)->engine()->ref() : nullptr;
}

VlViewRef VlViewControllerGetView(VlViewControllerRef controller) {
    return controller ? refOf(ViewController::from(controller)->view()) : nullptr;
}

void VlViewControllerForceRedraw(VlViewControllerRef controller) {
    if (controller == nullptr)
        return;
    if (EngineView* view = ViewController::from(controller)->view())
        view->forceRedraw();
}

bool VlViewControllerHandleTopLevelWindowProc(VlViewControllerRef, void*, unsigned int, uintptr_t, intptr_t,
                                              intptr_t*) {
    return false; // no native window messages on this platform
}

// The cast to QWidget happens before the pointer becomes void*, so a caller must cast it back to
// QWidget*, not to EngineView*. A null view gives null.
void* VlViewGetNativeWindow(VlViewRef view) { return static_cast<QWidget*>(viewOf(view)); }

void VlEngineReloadSystemFonts(VlEngineRef) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Setting the application's own font again (through a different one, or Qt sees no change) makes
    // every widget resolve its font anew; the application's choice of font is kept.
    const QFont current = QApplication::font();
    // A 10 point font goes to 11 and back to 10. A font sized in pixels reports a point size of
    // -1, so the temporary one gets 10 points instead.
    QFont other = current;
    other.setPointSizeF(current.pointSizeF() > 0 ? current.pointSizeF() + 1 : 10);
    QApplication::setFont(other);
    QApplication::setFont(current);
}

VlMessengerRef VlEngineGetMessenger(VlEngineRef engine) { return engine ? Engine::from(engine)->messenger() : nullptr; }

// Asking again with the same plug-in name gives the same reference, and a null name counts as the
// empty one. The engine owns the registrar, so the reference ends with the engine.
VlPluginRegistrarRef VlEngineGetRegistrarForPlugin(VlEngineRef engine, const char* plugin_name) {
    return engine ? Engine::from(engine)->registrar(plugin_name)->ref() : nullptr;
}

// May be called before a controller exists: the engine then keeps the callback until attach()
// passes it to the view. user_data must stay valid until the callback has run or been replaced.
void VlEngineSetNextFrameCallback(VlEngineRef engine, VlVoidCallback callback, void* user_data) {
    if (engine != nullptr)
        Engine::from(engine)->setNextFrameCallback(callback, user_data);
}

// Runs the process-wide Qt loop and returns its exit code, or 1 when no application object exists
// yet, which VlEngineCreate normally sets up. The queued application entry runs from this loop.
int VlEngineRunLoop(VlEngineRef) {
    if (!QCoreApplication::instance())
        return 1;
    return QCoreApplication::exec();
}

void VlEngineResyncOutputStreams(void) {
    // One C runtime per process here: flushing and keeping iostreams tied to stdio is all there is to do.
    std::fflush(stdout);
    std::fflush(stderr);
    std::ios::sync_with_stdio(true);
}

// Turns a screen's scale into DPI with 96 as scale 1: a ratio of 1.5 gives 144, and 1.25 gives
// 120. At a ratio of exactly 1 the screen's logical DPI is used, and 96 is the fallback when
// nothing usable is known.
unsigned int VlGetDpiForMonitor(void* monitor) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Only a screen this process knows is accepted; anything else means the primary one.
    for (QScreen* candidate : QGuiApplication::screens()) {
        // The handle is compared by address and not dereferenced, so null or a stale pointer
        // simply matches no screen.
        if (candidate == monitor)
            screen = candidate;
    }
    if (screen == nullptr)
        return 96;
    const double ratio = screen->devicePixelRatio();
    if (ratio > 0 && ratio != 1.0)
        return static_cast<unsigned int>(std::lround(96.0 * ratio));
    const double logical = screen->logicalDotsPerInch();
    return logical > 0 ? static_cast<unsigned int>(std::lround(logical)) : 96;
}

bool VlMessengerSend(VlMessengerRef messenger, const char* channel, const uint8_t* message, size_t message_size,
                     VlBinaryReply reply, void* user_data) {
    return messenger ? Messenger::from(messenger)->send(channel, message, message_size, reply, user_data) : false;
}

void VlMessengerSendResponse(VlMessengerRef messenger, const VlMessageResponseHandle* handle, const uint8_t* data,
                             size_t data_size) {
    if (messenger != nullptr)
        Messenger::from(messenger)->respond(handle, data, data_size);
}

void VlMessengerSetCallback(VlMessengerRef messenger, const char* channel, VlBinaryMessageHandler handler,
                            void* user_data) {
    if (messenger != nullptr)
        Messenger::from(messenger)->setHandler(channel, handler, user_data);
}

VlMessengerRef VlPluginRegistrarGetMessenger(VlPluginRegistrarRef registrar) {
    return registrar ? Registrar::from(registrar)->engine()->messenger() : nullptr;
}

// Null until a controller has attached its view to the engine, and again once that view is gone,
// so plug-ins should not assume a view while they register.
VlViewRef VlPluginRegistrarGetView(VlPluginRegistrarRef registrar) {
    return registrar ? refOf(Registrar::from(registrar)->engine()->view()) : nullptr;
}

// Once recorded, the service belongs to the engine, which runs destroy on it during its own
// destruction. With a null registrar, name or service nothing is recorded and destroy is not run,
// so the caller still holds the object.
void VlPluginRegistrarPublishService(VlPluginRegistrarRef registrar, const char* service_name, void* service,
                                     VlVoidCallback destroy) {
    if (registrar != nullptr)
        Registrar::from(registrar)->engine()->publishService(service_name, service, destroy);
}

void* VlEngineLookupService(VlEngineRef engine, const char* service_name) {
    return engine ? Engine::from(engine)->service(service_name) : nullptr;
}

} // extern "C"

// The UI engine's embedding API: plain exported C functions, so that a host written against Win32
// (or any other toolkit) can start the engine, host its view and talk to the application.
#ifndef VELMORA_ENGINE_H_
#define VELMORA_ENGINE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VL_ENGINE_BUILDING)
#define VL_ENGINE_EXPORT __declspec(dllexport)
#else
#define VL_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define VL_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VlEngine_* VlEngineRef;
typedef struct VlViewController_* VlViewControllerRef;
typedef struct VlView_* VlViewRef;
typedef struct VlMessenger_* VlMessengerRef;
typedef struct VlPluginRegistrar_* VlPluginRegistrarRef;
typedef struct VlMessageResponseHandle_ VlMessageResponseHandle;

// Where the engine finds the application. Paths are UTF-8.
typedef struct {
    size_t struct_size;           // sizeof(VlEngineProjectDesc)
    const char* assets_path;      // the application's assets folder (icon font, images, HTML kit): "data/assets"
    const char* icu_data_path;    // the ICU data file ("data/icudtl.dat"); optional where ICU carries its data
    const char* app_library_path; // the application library ("data/app.so")
    int entrypoint_argc;          // arguments handed to the application's entry, UTF-8
    const char** entrypoint_argv;
} VlEngineProjectDesc;

// Creates an engine for a project. The application entry runs once a view controller owns the engine.
// Returns NULL when the project cannot be used (missing library or entry).
VL_ENGINE_EXPORT VlEngineRef VlEngineCreate(const VlEngineProjectDesc* project);
// Destroys an engine that no view controller owns.
VL_ENGINE_EXPORT bool VlEngineDestroy(VlEngineRef engine);

// Creates a view controller of the given physical size that takes ownership of the engine and starts it.
// Returns NULL on failure (the engine is destroyed then).
VL_ENGINE_EXPORT VlViewControllerRef VlViewControllerCreate(int width, int height, VlEngineRef engine);
// Destroys the controller, its view and its engine.
VL_ENGINE_EXPORT void VlViewControllerDestroy(VlViewControllerRef controller);
VL_ENGINE_EXPORT VlEngineRef VlViewControllerGetEngine(VlViewControllerRef controller);
VL_ENGINE_EXPORT VlViewRef VlViewControllerGetView(VlViewControllerRef controller);
// Draws a frame soon even when nothing changed.
VL_ENGINE_EXPORT void VlViewControllerForceRedraw(VlViewControllerRef controller);
// Lets the controller handle a top-level window message first (Windows). Returns true when it did,
// with *result set.
VL_ENGINE_EXPORT bool VlViewControllerHandleTopLevelWindowProc(VlViewControllerRef controller, void* hwnd,
                                                               unsigned int message, uintptr_t wparam, intptr_t lparam,
                                                               intptr_t* result);

// The view's native window: an HWND on Windows, the view's QWidget* elsewhere.
VL_ENGINE_EXPORT void* VlViewGetNativeWindow(VlViewRef view);

VL_ENGINE_EXPORT void VlEngineReloadSystemFonts(VlEngineRef engine);
VL_ENGINE_EXPORT VlMessengerRef VlEngineGetMessenger(VlEngineRef engine);
VL_ENGINE_EXPORT VlPluginRegistrarRef VlEngineGetRegistrarForPlugin(VlEngineRef engine, const char* plugin_name);

typedef void (*VlVoidCallback)(void* user_data);
// Calls `callback` once, after the next frame has been drawn.
VL_ENGINE_EXPORT void VlEngineSetNextFrameCallback(VlEngineRef engine, VlVoidCallback callback, void* user_data);
// Runs the toolkit's event loop until the last window closes (hosts without a message loop of their own).
VL_ENGINE_EXPORT int VlEngineRunLoop(VlEngineRef engine);

// Makes the library's stdout/stderr follow the process's after the host reopened them.
VL_ENGINE_EXPORT void VlEngineResyncOutputStreams(void);
// DPI of a monitor (an HMONITOR on Windows); 96 where the platform has none.
VL_ENGINE_EXPORT unsigned int VlGetDpiForMonitor(void* monitor);

// --- Binary messenger: named channels between the application and the host or plug-ins. ---

typedef struct {
    size_t struct_size; // sizeof(VlPlatformMessage)
    const char* channel;
    const uint8_t* message;
    size_t message_size;
    const VlMessageResponseHandle* response_handle; // answer exactly once with VlMessengerSendResponse
} VlPlatformMessage;

typedef void (*VlBinaryMessageHandler)(VlMessengerRef messenger, const VlPlatformMessage* message, void* user_data);
// `data` is NULL only when no handler was registered for the channel; an empty answer ("not implemented")
// arrives as a non-NULL pointer with size 0. Sending a response of NULL/0 gives such an empty answer.
typedef void (*VlBinaryReply)(const uint8_t* data, size_t size, void* user_data);

// Sends a message; `reply` (optional) is called once, on the engine's thread.
VL_ENGINE_EXPORT bool VlMessengerSend(VlMessengerRef messenger, const char* channel, const uint8_t* message,
                                      size_t message_size, VlBinaryReply reply, void* user_data);
VL_ENGINE_EXPORT void VlMessengerSendResponse(VlMessengerRef messenger, const VlMessageResponseHandle* handle,
                                              const uint8_t* data, size_t data_size);
// Installs (or with NULL removes) the handler of a channel.
VL_ENGINE_EXPORT void VlMessengerSetCallback(VlMessengerRef messenger, const char* channel,
                                             VlBinaryMessageHandler handler, void* user_data);

// --- Plug-in registrar. ---

VL_ENGINE_EXPORT VlMessengerRef VlPluginRegistrarGetMessenger(VlPluginRegistrarRef registrar);
VL_ENGINE_EXPORT VlViewRef VlPluginRegistrarGetView(VlPluginRegistrarRef registrar);
// Publishes a typed service object (see velmora/services/) under a name for the application to look up.
// The object must live as long as the engine; `destroy` (optional) frees it when the engine ends.
VL_ENGINE_EXPORT void VlPluginRegistrarPublishService(VlPluginRegistrarRef registrar, const char* service_name,
                                                      void* service, VlVoidCallback destroy);
// The service published under `service_name`, or NULL.
VL_ENGINE_EXPORT void* VlEngineLookupService(VlEngineRef engine, const char* service_name);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_ENGINE_H_

// The Win32 test build of the engine library: same C API, no toolkit. Its view is a child window that paints
// a plain background; frames are "drawn" from the message loop after a redraw request.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_engine_hooks.h"
#include "velmora/engine.h"

struct VlMessageResponseHandle_ {
    VlBinaryReply reply;
    void* userData;
};

struct VlMessenger_ {
    struct Handler {
        VlBinaryMessageHandler handler;
        void* userData;
    };
    std::map<std::string, Handler> handlers;
};

struct VlPluginRegistrar_ {
    VlEngine_* engine;
    std::string name;
};

struct VlView_ {
    HWND window = nullptr;
    HWND parking = nullptr; // hidden parent until the host adopts the view
};

struct VlViewController_ {
    VlEngine_* engine = nullptr;
    VlView_ view;
    int width = 0;
    int height = 0;
};

struct VlEngine_ {
    std::string paths[3];
    std::vector<std::string> arguments;
    VlMessenger_ messenger;
    std::map<std::string, std::unique_ptr<VlPluginRegistrar_>> registrars;
    std::vector<std::string> records;
    VlVoidCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    VlViewController_* controller = nullptr;
    int framesDrawn = 0;
    int fontReloads = 0;
    std::string reportPath;
    bool closeAfterFrame = false;
    std::map<std::string, std::pair<void*, VlVoidCallback>> services;
};

namespace {

constexpr wchar_t kViewClass[] = L"VL_TEST_ENGINE_VIEW";
constexpr wchar_t kParkingClass[] = L"VL_TEST_ENGINE_PARKING";
constexpr UINT kDrawFrame = WM_APP + 0x3A;

bool failCreate = false;
unsigned int monitorDpi = 96;
UINT claimedMessage = 0;
intptr_t claimedResult = 0;
VlEngineRef lastEngine = nullptr;
int liveControllers = 0;

HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

bool envFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

void appendReport(const VlEngine_& engine, const std::string& line) {
    if (engine.reportPath.empty())
        return;
    if (FILE* file = std::fopen(engine.reportPath.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

void drawFrame(VlEngine_* engine) {
    ++engine->framesDrawn;
    VlVoidCallback callback = engine->nextFrame;
    void* data = engine->nextFrameData;
    engine->nextFrame = nullptr;
    if (callback != nullptr)
        callback(data);
    if (engine->closeAfterFrame && engine->framesDrawn == 1) {
        HWND root = ::GetAncestor(engine->controller->view.window, GA_ROOT);
        appendReport(*engine, std::string("visible=") + (::IsWindowVisible(root) ? "1" : "0"));
        ::PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        HBRUSH background = ::CreateSolidBrush(RGB(0xF5, 0xF5, 0xF7));
        ::FillRect(dc, &paint.rcPaint, background);
        ::DeleteObject(background);
        ::EndPaint(window, &paint);
        return 0;
    }
    case kDrawFrame: {
        auto* engine = reinterpret_cast<VlEngine_*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (engine != nullptr)
            drawFrame(engine);
        return 0;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

void registerClasses() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW view{};
    view.lpfnWndProc = &viewProc;
    view.hInstance = moduleInstance();
    view.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    view.lpszClassName = kViewClass;
    ::RegisterClassW(&view);
    WNDCLASSW parking{};
    parking.lpfnWndProc = &::DefWindowProcW;
    parking.hInstance = moduleInstance();
    parking.lpszClassName = kParkingClass;
    ::RegisterClassW(&parking);
    registered = true;
}

} // namespace

extern "C" {

VL_ENGINE_EXPORT VlEngineRef VlEngineCreate(const VlEngineProjectDesc* project) {
    if (project == nullptr || failCreate || envFlag("VL_TEST_ENGINE_FAIL_CREATE"))
        return nullptr;
    auto* engine = new VlEngine_();
    const char* paths[3] = {project->assets_path, project->icu_data_path, project->app_library_path};
    for (int i = 0; i < 3; ++i)
        engine->paths[i] = paths[i] != nullptr ? paths[i] : "";
    for (int i = 0; i < project->entrypoint_argc; ++i)
        engine->arguments.emplace_back(project->entrypoint_argv[i]);
    if (const char* report = std::getenv("VL_TEST_ENGINE_REPORT"))
        engine->reportPath = report;
    engine->closeAfterFrame = envFlag("VL_TEST_ENGINE_CLOSE_AFTER_FRAME");
    appendReport(*engine, "argc=" + std::to_string(engine->arguments.size()));
    for (const std::string& argument : engine->arguments)
        appendReport(*engine, "arg=" + argument);
    lastEngine = engine;
    return engine;
}

VL_ENGINE_EXPORT bool VlEngineDestroy(VlEngineRef engine) {
    if (engine == nullptr || engine->controller != nullptr)
        return false;
    for (auto& [name, service] : engine->services) {
        if (service.second != nullptr)
            service.second(service.first);
    }
    if (lastEngine == engine)
        lastEngine = nullptr;
    delete engine;
    return true;
}

VL_ENGINE_EXPORT VlViewControllerRef VlViewControllerCreate(int width, int height, VlEngineRef engine) {
    if (engine == nullptr)
        return nullptr;
    registerClasses();
    auto* controller = new VlViewController_();
    controller->engine = engine;
    controller->width = width;
    controller->height = height;
    controller->view.parking = ::CreateWindowExW(0, kParkingClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                                 moduleInstance(), nullptr);
    controller->view.window =
        ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                          controller->view.parking, nullptr, moduleInstance(), nullptr);
    if (controller->view.window == nullptr) {
        if (controller->view.parking != nullptr)
            ::DestroyWindow(controller->view.parking);
        delete controller;
        VlEngineDestroy(engine);
        return nullptr;
    }
    ::SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    engine->controller = controller;
    ++liveControllers;
    return controller;
}

VL_ENGINE_EXPORT void VlViewControllerDestroy(VlViewControllerRef controller) {
    if (controller == nullptr)
        return;
    if (::IsWindow(controller->view.window))
        ::DestroyWindow(controller->view.window);
    if (::IsWindow(controller->view.parking))
        ::DestroyWindow(controller->view.parking);
    controller->engine->controller = nullptr;
    VlEngineDestroy(controller->engine);
    delete controller;
    --liveControllers;
}

VL_ENGINE_EXPORT VlEngineRef VlViewControllerGetEngine(VlViewControllerRef controller) {
    return controller != nullptr ? controller->engine : nullptr;
}

VL_ENGINE_EXPORT VlViewRef VlViewControllerGetView(VlViewControllerRef controller) {
    return controller != nullptr ? &controller->view : nullptr;
}

VL_ENGINE_EXPORT void VlViewControllerForceRedraw(VlViewControllerRef controller) {
    if (controller == nullptr)
        return;
    ::InvalidateRect(controller->view.window, nullptr, FALSE);
    ::PostMessageW(controller->view.window, kDrawFrame, 0, 0);
}

VL_ENGINE_EXPORT bool VlViewControllerHandleTopLevelWindowProc(VlViewControllerRef, void*, unsigned int message,
                                                               uintptr_t, intptr_t, intptr_t* result) {
    if (claimedMessage == 0 || message != claimedMessage)
        return false;
    *result = claimedResult;
    return true;
}

VL_ENGINE_EXPORT void* VlViewGetNativeWindow(VlViewRef view) { return view != nullptr ? view->window : nullptr; }

VL_ENGINE_EXPORT void VlEngineReloadSystemFonts(VlEngineRef engine) {
    if (engine != nullptr)
        ++engine->fontReloads;
}

VL_ENGINE_EXPORT VlMessengerRef VlEngineGetMessenger(VlEngineRef engine) {
    return engine != nullptr ? &engine->messenger : nullptr;
}

VL_ENGINE_EXPORT VlPluginRegistrarRef VlEngineGetRegistrarForPlugin(VlEngineRef engine, const char* pluginName) {
    auto& registrar = engine->registrars[pluginName];
    if (!registrar)
        registrar = std::make_unique<VlPluginRegistrar_>(VlPluginRegistrar_{engine, pluginName});
    engine->records.emplace_back(pluginName);
    return registrar.get();
}

VL_ENGINE_EXPORT void VlEngineSetNextFrameCallback(VlEngineRef engine, VlVoidCallback callback, void* userData) {
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

VL_ENGINE_EXPORT int VlEngineRunLoop(VlEngineRef) {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

VL_ENGINE_EXPORT void VlEngineResyncOutputStreams(void) {}

VL_ENGINE_EXPORT unsigned int VlGetDpiForMonitor(void*) { return monitorDpi; }

VL_ENGINE_EXPORT bool VlMessengerSend(VlMessengerRef messenger, const char* channel, const uint8_t* message,
                                      size_t messageSize, VlBinaryReply reply, void* userData) {
    auto found = messenger->handlers.find(channel);
    if (found == messenger->handlers.end()) {
        if (reply != nullptr)
            reply(nullptr, 0, userData);
        return true;
    }
    auto* handle = new VlMessageResponseHandle_{reply, userData};
    VlPlatformMessage platformMessage{sizeof(VlPlatformMessage), channel, message, messageSize, handle};
    found->second.handler(messenger, &platformMessage, found->second.userData);
    return true;
}

VL_ENGINE_EXPORT void VlMessengerSendResponse(VlMessengerRef, const VlMessageResponseHandle* handle,
                                              const uint8_t* data, size_t dataSize) {
    std::unique_ptr<const VlMessageResponseHandle> owned(handle);
    static const uint8_t empty = 0;
    if (handle->reply != nullptr)
        handle->reply(data != nullptr ? data : &empty, dataSize, handle->userData);
}

VL_ENGINE_EXPORT void VlMessengerSetCallback(VlMessengerRef messenger, const char* channel,
                                             VlBinaryMessageHandler handler, void* userData) {
    if (handler == nullptr) {
        messenger->handlers.erase(channel);
    } else {
        messenger->handlers[channel] = {handler, userData};
    }
}

VL_ENGINE_EXPORT VlMessengerRef VlPluginRegistrarGetMessenger(VlPluginRegistrarRef registrar) {
    return &registrar->engine->messenger;
}

VL_ENGINE_EXPORT VlViewRef VlPluginRegistrarGetView(VlPluginRegistrarRef registrar) {
    return registrar->engine->controller != nullptr ? &registrar->engine->controller->view : nullptr;
}

VL_ENGINE_EXPORT void VlPluginRegistrarPublishService(VlPluginRegistrarRef registrar, const char* serviceName,
                                                      void* service, VlVoidCallback destroy) {
    registrar->engine->records.push_back(registrar->name + "=" + serviceName);
    registrar->engine->services[serviceName] = {service, destroy};
}

VL_ENGINE_EXPORT void* VlEngineLookupService(VlEngineRef engine, const char* serviceName) {
    auto found = engine->services.find(serviceName);
    return found != engine->services.end() ? found->second.first : nullptr;
}

// --- Test hooks ---

VL_ENGINE_EXPORT void VlTestEngineSetFailCreate(bool fail) { failCreate = fail; }

VL_ENGINE_EXPORT void VlTestEngineSetMonitorDpi(unsigned int dpi) { monitorDpi = dpi; }

VL_ENGINE_EXPORT void VlTestEngineSetClaimedMessage(unsigned int message, intptr_t result) {
    claimedMessage = message;
    claimedResult = result;
}

VL_ENGINE_EXPORT VlEngineRef VlTestEngineLast(void) { return lastEngine; }

VL_ENGINE_EXPORT int VlTestEngineLiveControllers(void) { return liveControllers; }

VL_ENGINE_EXPORT const char* VlTestEngineProjectPath(VlEngineRef engine, int which) {
    return which >= 0 && which < 3 ? engine->paths[which].c_str() : nullptr;
}

VL_ENGINE_EXPORT int VlTestEngineArgumentCount(VlEngineRef engine) {
    return static_cast<int>(engine->arguments.size());
}

VL_ENGINE_EXPORT const char* VlTestEngineArgument(VlEngineRef engine, int index) {
    return engine->arguments.at(static_cast<size_t>(index)).c_str();
}

VL_ENGINE_EXPORT int VlTestEngineRecordCount(VlEngineRef engine) { return static_cast<int>(engine->records.size()); }

VL_ENGINE_EXPORT const char* VlTestEngineRecord(VlEngineRef engine, int index) {
    return engine->records.at(static_cast<size_t>(index)).c_str();
}

VL_ENGINE_EXPORT int VlTestEngineFramesDrawn(VlEngineRef engine) { return engine->framesDrawn; }

VL_ENGINE_EXPORT int VlTestEngineFontReloads(VlEngineRef engine) { return engine->fontReloads; }

VL_ENGINE_EXPORT void VlTestEngineViewSize(VlEngineRef engine, int* width, int* height) {
    *width = engine->controller != nullptr ? engine->controller->width : 0;
    *height = engine->controller != nullptr ? engine->controller->height : 0;
}

} // extern "C"

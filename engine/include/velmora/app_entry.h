// The contract between the engine and the application library it loads (data/app.so).
#ifndef VELMORA_APP_ENTRY_H_
#define VELMORA_APP_ENTRY_H_

#include "velmora/engine.h"

#ifdef __cplusplus
class QWidget;

namespace vl::engine {

// What the engine offers the application. Lives as long as the engine.
class AppHost {
public:
    virtual ~AppHost() = default;
    // Puts the application's root widget into the view (the view takes ownership).
    virtual void setRootWidget(QWidget* root) = 0;
    virtual VlEngineRef engine() = 0;
    virtual VlMessengerRef messenger() = 0;
    // A plug-in service by name (see velmora/services/), or nullptr when no plug-in published it.
    virtual void* service(const char* name) = 0;
    // The project's assets folder, UTF-8.
    virtual const char* assetsPath() = 0;
};

} // namespace vl::engine

// The application's exported entry, run on the UI thread on the first turn of the event loop after the
// view controller started the engine (plug-ins are registered by then).
using VlAppMainFn = void (*)(vl::engine::AppHost* host, int argc, const char** argv);
#endif

#define VL_APP_ENTRY_SYMBOL "VlAppMain"

#endif // VELMORA_APP_ENTRY_H_

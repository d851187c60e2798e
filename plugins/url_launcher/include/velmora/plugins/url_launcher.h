// Registration entry of the URL launcher plug-in.
#ifndef VELMORA_PLUGINS_URL_LAUNCHER_H_
#define VELMORA_PLUGINS_URL_LAUNCHER_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_URL_LAUNCHER_PLUGIN_BUILDING)
#define VL_URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_URL_LAUNCHER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::UrlLauncher for the engine's lifetime.
VL_URL_LAUNCHER_PLUGIN_EXPORT void VlUrlLauncherPluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_URL_LAUNCHER_H_

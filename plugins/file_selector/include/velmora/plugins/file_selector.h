// Registration entry of the file selector plug-in.
#ifndef VELMORA_PLUGINS_FILE_SELECTOR_H_
#define VELMORA_PLUGINS_FILE_SELECTOR_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_FILE_SELECTOR_PLUGIN_BUILDING)
#define VL_FILE_SELECTOR_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_FILE_SELECTOR_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_FILE_SELECTOR_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::FileSelector for the engine's lifetime.
VL_FILE_SELECTOR_PLUGIN_EXPORT void VlFileSelectorPluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_FILE_SELECTOR_H_

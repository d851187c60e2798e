// Registration entry of the geolocation plug-in.
#ifndef VELMORA_PLUGINS_GEOLOCATION_H_
#define VELMORA_PLUGINS_GEOLOCATION_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_GEOLOCATION_PLUGIN_BUILDING)
#define VL_GEOLOCATION_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_GEOLOCATION_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_GEOLOCATION_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::Geolocation (QtPositioning) for the engine's lifetime.
VL_GEOLOCATION_PLUGIN_EXPORT void VlGeolocationPluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_GEOLOCATION_H_

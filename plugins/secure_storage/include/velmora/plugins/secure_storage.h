// Registration entry of the secure storage plug-in.
#ifndef VELMORA_PLUGINS_SECURE_STORAGE_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_SECURE_STORAGE_PLUGIN_BUILDING)
#define VL_SECURE_STORAGE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_SECURE_STORAGE_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_SECURE_STORAGE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::SecureStorage (the keyring service "velmora") for the engine's lifetime.
VL_SECURE_STORAGE_PLUGIN_EXPORT void VlSecureStoragePluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_SECURE_STORAGE_H_

// Registration entry of the web view plug-in.
#ifndef VELMORA_PLUGINS_WEBVIEW_H_
#define VELMORA_PLUGINS_WEBVIEW_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_WEBVIEW_PLUGIN_BUILDING)
#define VL_WEBVIEW_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_WEBVIEW_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_WEBVIEW_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::WebViewFactory for the engine's lifetime; the web engine itself starts
// only when the first view is created.
VL_WEBVIEW_PLUGIN_EXPORT void VlWebviewPluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_WEBVIEW_H_

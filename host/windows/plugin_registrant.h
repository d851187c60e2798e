// Registers the native plug-ins with an engine.
#ifndef VELMORA_HOST_WINDOWS_PLUGIN_REGISTRANT_H_
#define VELMORA_HOST_WINDOWS_PLUGIN_REGISTRANT_H_

#include "velmora/engine.h"

extern "C" {
// Registration entries of the plug-in libraries (linked at load time).
void VlFileSelectorPluginRegister(VlPluginRegistrarRef registrar);
void VlWebviewPluginRegister(VlPluginRegistrarRef registrar);
void VlSecureStoragePluginRegister(VlPluginRegistrarRef registrar);
void VlGeolocationPluginRegister(VlPluginRegistrarRef registrar);
void VlAudioRecorderPluginRegister(VlPluginRegistrarRef registrar);
void VlUrlLauncherPluginRegister(VlPluginRegistrarRef registrar);
}

void RegisterNativePlugins(VlEngineRef registry);

#endif // VELMORA_HOST_WINDOWS_PLUGIN_REGISTRANT_H_

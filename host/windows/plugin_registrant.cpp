#include "plugin_registrant.h"

void RegisterNativePlugins(VlEngineRef registry) {
    VlFileSelectorPluginRegister(VlEngineGetRegistrarForPlugin(registry, "file_selector"));
    VlWebviewPluginRegister(VlEngineGetRegistrarForPlugin(registry, "webview"));
    VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(registry, "secure_storage"));
    VlGeolocationPluginRegister(VlEngineGetRegistrarForPlugin(registry, "geolocation"));
    VlAudioRecorderPluginRegister(VlEngineGetRegistrarForPlugin(registry, "audio_recorder"));
    VlUrlLauncherPluginRegister(VlEngineGetRegistrarForPlugin(registry, "url_launcher"));
}

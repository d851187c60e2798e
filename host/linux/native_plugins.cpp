#include "host/linux/native_plugins.h"

#if VL_HAS_PLUGIN_FILE_SELECTOR
#include "velmora/plugins/file_selector.h"
#endif
#if VL_HAS_PLUGIN_WEBVIEW
#include "velmora/plugins/webview.h"
#endif
#if VL_HAS_PLUGIN_SECURE_STORAGE
#include "velmora/plugins/secure_storage.h"
#endif
#if VL_HAS_PLUGIN_GEOLOCATION
#include "velmora/plugins/geolocation.h"
#endif
#if VL_HAS_PLUGIN_AUDIO_RECORDER
#include "velmora/plugins/audio_recorder.h"
#endif
#if VL_HAS_PLUGIN_URL_LAUNCHER
#include "velmora/plugins/url_launcher.h"
#endif

namespace vl::host {

void registerNativePlugins(VlEngineRef engine) {
    (void)engine;
#if VL_HAS_PLUGIN_FILE_SELECTOR
    VlFileSelectorPluginRegister(VlEngineGetRegistrarForPlugin(engine, "FileSelectorPlugin"));
#endif
#if VL_HAS_PLUGIN_WEBVIEW
    VlWebviewPluginRegister(VlEngineGetRegistrarForPlugin(engine, "WebviewPlugin"));
#endif
#if VL_HAS_PLUGIN_SECURE_STORAGE
    VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(engine, "SecureStoragePlugin"));
#endif
#if VL_HAS_PLUGIN_GEOLOCATION
    VlGeolocationPluginRegister(VlEngineGetRegistrarForPlugin(engine, "GeolocationPlugin"));
#endif
#if VL_HAS_PLUGIN_AUDIO_RECORDER
    VlAudioRecorderPluginRegister(VlEngineGetRegistrarForPlugin(engine, "AudioRecorderPlugin"));
#endif
#if VL_HAS_PLUGIN_URL_LAUNCHER
    VlUrlLauncherPluginRegister(VlEngineGetRegistrarForPlugin(engine, "UrlLauncherPlugin"));
#endif
}

} // namespace vl::host

// Stand-ins for the six native plug-in libraries: each publishes a marker under its entry's name, so tests
// see which registrar reached which entry.
#include "velmora/engine.h"

// Exports six C entry points that each publish their own function name on the registrar they are
// given. The last two arguments are null, so the name alone carries the result. C linkage turns
// off C++ name mangling, so each function is exported under the plain name that its marker
// repeats; renaming an entry means changing its string as well, or the two no longer match.
#define VL_PLUGIN_EXPORT extern "C" __declspec(dllexport)

VL_PLUGIN_EXPORT void VlFileSelectorPluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlFileSelectorPluginRegister", nullptr, nullptr);
}
VL_PLUGIN_EXPORT void VlWebviewPluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlWebviewPluginRegister", nullptr, nullptr);
}
VL_PLUGIN_EXPORT void VlSecureStoragePluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlSecureStoragePluginRegister", nullptr, nullptr);
}
VL_PLUGIN_EXPORT void VlGeolocationPluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlGeolocationPluginRegister", nullptr, nullptr);
}
VL_PLUGIN_EXPORT void VlAudioRecorderPluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlAudioRecorderPluginRegister", nullptr, nullptr);
}
VL_PLUGIN_EXPORT void VlUrlLauncherPluginRegister(VlPluginRegistrarRef registrar) {
    VlPluginRegistrarPublishService(registrar, "VlUrlLauncherPluginRegister", nullptr, nullptr);
}

/*
 * Creates the desktop URL launcher and publishes it under its service name, with a deleter that
 * destroys it through the interface type.
 */
#include "velmora/plugins/url_launcher.h"

#include "plugins/url_launcher/src/desktop_url_launcher.h"

extern "C" void VlUrlLauncherPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::UrlLauncher;
    UrlLauncher* service = new vl::plugins::DesktopUrlLauncher();
    VlPluginRegistrarPublishService(registrar, UrlLauncher::kServiceName, service,
                                    [](void* object) { delete static_cast<UrlLauncher*>(object); });
}

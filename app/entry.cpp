// The application's exported entry: the engine calls it once its view is ready.
#include "app/shell/main.h"
#include "app/widgets/screen_assets.h"
#include "app/config/platform_services.h"
#include "kit/ui/icon_font.h"
#include "velmora/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VlAppMain(vl::engine::AppHost* host, int argc,
                                                                 const char** argv) {
    (void)argc; // the command line is not read
    (void)argv;
    vl::PlatformServices::fillFrom(*host); // plug-ins are registered by now
    const QString assets = QString::fromUtf8(host->assetsPath());
    vl::setScreenAssetsFolder(assets);
    vl::kit::ui::IconFont::instance().loadOnFirstUse(assets + QStringLiteral("/icons"));
    vl::main(host); // runs on by itself after its first wait
}

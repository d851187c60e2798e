// The application's exported entry: the engine calls it once its view is ready.
#include "app/shell/main.h"
#include "app/shell/single_launch.h"
#include "app/widgets/screen_assets.h"
#include "app/config/platform_services.h"
#include "kit/ui/icon_font.h"
#include "velmora/app_entry.h"

#include <QCoreApplication>

extern "C" __attribute__((visibility("default"))) void VlAppMain(vl::engine::AppHost* host, int argc,
                                                                 const char** argv) {
    (void)argc; // the command line is not read
    (void)argv;
    // One copy per data folder: a later launch brings the running window forward and ends here, before any
    // session is restored or the keyring read (its refresh would end the running copy's session).
    switch (vl::claimDataFolder()) {
    case vl::LaunchClaim::run:
        break;
    case vl::LaunchClaim::broughtForward:
        VlEngineSetNextFrameCallback(host->engine(), nullptr, nullptr); // so the host never shows this window
        QCoreApplication::exit(0);
        return;
    case vl::LaunchClaim::notAnswering:
        VlEngineSetNextFrameCallback(host->engine(), nullptr, nullptr);
        vl::endNotAnswering();
        return;
    }
    vl::PlatformServices::fillFrom(*host); // plug-ins are registered by now
    const QString assets = QString::fromUtf8(host->assetsPath());
    vl::setScreenAssetsFolder(assets);
    vl::kit::ui::IconFont::instance().loadOnFirstUse(assets + QStringLiteral("/icons"));
    vl::main(host); // runs on by itself after its first wait
}

#include "velmora/plugins/geolocation.h"

#include "plugins/geolocation/src/qt_geolocation.h"

extern "C" void VlGeolocationPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::Geolocation;
    // The position source itself is created on first use, not at start.
    Geolocation* service = new vl::plugins::QtGeolocation();
    VlPluginRegistrarPublishService(registrar, Geolocation::kServiceName, service,
                                    [](void* object) { delete static_cast<Geolocation*>(object); });
}

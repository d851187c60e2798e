#include "velmora/plugins/geolocation.h"

#include "plugins/geolocation/src/lazy_geolocation.h"

extern "C" void VlGeolocationPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::Geolocation;
    // Qt Positioning and the position source are loaded on first use, not at start.
    Geolocation* service = new vl::plugins::LazyGeolocation();
    VlPluginRegistrarPublishService(registrar, Geolocation::kServiceName, service,
                                    [](void* object) { delete static_cast<Geolocation*>(object); });
}

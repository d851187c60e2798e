// The module that holds Qt Positioning, loaded on first use (see LazyGeolocation).
#include "plugins/geolocation/src/qt_geolocation.h"

extern "C" __attribute__((visibility("default"))) vl::services::Geolocation* VlGeolocationModuleCreate() {
    return new vl::plugins::QtGeolocation();
}

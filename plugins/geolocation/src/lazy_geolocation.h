#ifndef VELMORA_PLUGINS_GEOLOCATION_LAZY_GEOLOCATION_H_
#define VELMORA_PLUGINS_GEOLOCATION_LAZY_GEOLOCATION_H_

#include "plugins/support/lazy_module.h"
#include "velmora/services/geolocation.h"

namespace vl::plugins {

// The geolocation the plug-in publishes: Qt Positioning lives in a module of its own, loaded when the
// position is first asked about, so a start that never asks never maps it.
class LazyGeolocation : public services::Geolocation {
public:
    LazyGeolocation();
    ~LazyGeolocation() override;

    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<services::LocationPermission> checkPermission() override;
    QCoro::Task<services::LocationPermission> requestPermission() override;
    QCoro::Task<services::GeoPosition> currentPosition(std::chrono::milliseconds timeout) override;

private:
    LazyModule<services::Geolocation> module_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_GEOLOCATION_LAZY_GEOLOCATION_H_

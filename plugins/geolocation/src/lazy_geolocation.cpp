/*
 * Forwards each geolocation call to an implementation that the module holder supplies on demand.
 * Every call, even a permission check, may be the one that loads the module. If loading fails, the
 * queries give a negative answer and the position request throws, so callers need no separate
 * check for a missing module.
 */
#include "plugins/geolocation/src/lazy_geolocation.h"

namespace vl::plugins {
namespace {

void anchor() {}

} // namespace

LazyGeolocation::LazyGeolocation()
    : module_("libvl_geolocation_module.so", "VlGeolocationModuleCreate", reinterpret_cast<const void*>(&anchor)) {}

LazyGeolocation::~LazyGeolocation() = default;

// Without the module there is no position source: the service counts as switched off.
QCoro::Task<bool> LazyGeolocation::isLocationServiceEnabled() {
    services::Geolocation* real = module_.get();
    if (real == nullptr)
        co_return false;
    auto task = real->isLocationServiceEnabled();
    co_return co_await task;
}

QCoro::Task<services::LocationPermission> LazyGeolocation::checkPermission() {
    services::Geolocation* real = module_.get();
    // Denied matches the disabled service reported above, so a caller that checks permission first
    // stops here.
    if (real == nullptr)
        co_return services::LocationPermission::Denied;
    auto task = real->checkPermission();
    co_return co_await task;
}

QCoro::Task<services::LocationPermission> LazyGeolocation::requestPermission() {
    services::Geolocation* real = module_.get();
    // Asking cannot help without a module, so the answer is the same as for the check.
    if (real == nullptr)
        co_return services::LocationPermission::Denied;
    auto task = real->requestPermission();
    co_return co_await task;
}

QCoro::Task<services::GeoPosition> LazyGeolocation::currentPosition(std::chrono::milliseconds timeout) {
    services::Geolocation* real = module_.get();
    // A position has no neutral value to fall back on; ServiceDisabled agrees with what
    // isLocationServiceEnabled reports in this state.
    if (real == nullptr)
        throw services::GeolocationError(services::GeolocationError::Kind::ServiceDisabled,
                                         "the positioning module could not be loaded");
    auto task = real->currentPosition(timeout);
    co_return co_await task;
}

} // namespace vl::plugins

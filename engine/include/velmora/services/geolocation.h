// The device's position, with service and permission checks.
#ifndef VELMORA_SERVICES_GEOLOCATION_H_
#define VELMORA_SERVICES_GEOLOCATION_H_

#include <QDateTime>
#include <chrono>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

namespace vl::services {

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always };

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0; // radius in metres; negative when unknown
    QDateTime timestamp;
};

class GeolocationError : public std::runtime_error {
public:
    enum class Kind { ServiceDisabled, PermissionDenied, Timeout, Failed };
    GeolocationError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class Geolocation {
public:
    static constexpr const char* kServiceName = "velmora.geolocation";

    virtual ~Geolocation() = default;
    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // One fix at high accuracy. Throws GeolocationError (Timeout when `timeout` passes without one).
    virtual QCoro::Task<GeoPosition> currentPosition(std::chrono::milliseconds timeout) = 0;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_GEOLOCATION_H_

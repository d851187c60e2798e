#ifndef VELMORA_PLUGINS_GEOLOCATION_QT_GEOLOCATION_H_
#define VELMORA_PLUGINS_GEOLOCATION_QT_GEOLOCATION_H_

#include <QPointer>
#include <functional>

#include "velmora/services/geolocation.h"

class QGeoPositionInfoSource;

namespace vl::plugins {

// Positions from the platform's default source, created on first use. Desktop platforms have no
// per-application location permission here, so permission follows whether a source exists.
class QtGeolocation : public services::Geolocation {
public:
    using SourceFactory = std::function<QGeoPositionInfoSource*()>;

    QtGeolocation();
    explicit QtGeolocation(SourceFactory factory);
    ~QtGeolocation() override;

    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<services::LocationPermission> checkPermission() override;
    QCoro::Task<services::LocationPermission> requestPermission() override;
    QCoro::Task<services::GeoPosition> currentPosition(std::chrono::milliseconds timeout) override;

private:
    QGeoPositionInfoSource* source();

    SourceFactory factory_;
    QPointer<QGeoPositionInfoSource> source_;
    bool sourceTried_ = false;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_GEOLOCATION_QT_GEOLOCATION_H_

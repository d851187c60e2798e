/*
 * Answers position requests from one Qt position source, created on first need and shared by all
 * calls. The service state and the permission are both derived from whether that source exists. A
 * position request turns the source's signals, its destruction and a timer into a single awaited
 * outcome, which becomes either a position or a GeolocationError.
 */
#include "plugins/geolocation/src/qt_geolocation.h"

#include <QGeoPositionInfoSource>
#include <QTimer>
#include <variant>

#include "plugins/support/one_shot.h"

namespace vl::plugins {
namespace {

using services::GeolocationError;

// Also maps the errors that currentPosition makes up itself: ClosedError for a destroyed source
// and UpdateTimeoutError for its own timer.
GeolocationError errorFor(QGeoPositionInfoSource::Error error) {
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return GeolocationError(GeolocationError::Kind::PermissionDenied,
                                "[geolocation] position failure: access denied");
    case QGeoPositionInfoSource::ClosedError:
        return GeolocationError(GeolocationError::Kind::ServiceDisabled,
                                "[geolocation] position failure: service closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return GeolocationError(GeolocationError::Kind::Timeout, "[geolocation] position failure: timed out");
    default:
        return GeolocationError(GeolocationError::Kind::Failed, "[geolocation] position failure: source error");
    }
}

} // namespace

QtGeolocation::QtGeolocation() : QtGeolocation([] { return QGeoPositionInfoSource::createDefaultSource(nullptr); }) {}

QtGeolocation::QtGeolocation(SourceFactory factory) : factory_(std::move(factory)) {}

// The default source is created without a parent, so it is deleted here. If something else
// destroyed it first, the QPointer is null and the delete does nothing.
QtGeolocation::~QtGeolocation() { delete source_.data(); }

// The factory runs once at most. A null result is remembered too, so a machine without a source is
// not probed again on later calls.
QGeoPositionInfoSource* QtGeolocation::source() {
    if (!sourceTried_) {
        sourceTried_ = true;
        source_ = factory_();
        if (source_)
            source_->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    }
    return source_;
}

QCoro::Task<bool> QtGeolocation::isLocationServiceEnabled() { co_return source() != nullptr; }

QCoro::Task<services::LocationPermission> QtGeolocation::checkPermission() {
    co_return source() ? services::LocationPermission::WhileInUse : services::LocationPermission::Denied;
}

QCoro::Task<services::LocationPermission> QtGeolocation::requestPermission() {
    // There is no prompt to show: the request just reports the current state.
    const services::LocationPermission permission = co_await checkPermission();
    co_return permission;
}

QCoro::Task<services::GeoPosition> QtGeolocation::currentPosition(std::chrono::milliseconds timeout) {
    QGeoPositionInfoSource* src = source();
    if (!src)
        throw GeolocationError(GeolocationError::Kind::ServiceDisabled, "[geolocation] position failure: no source");

    using Outcome = std::variant<QGeoPositionInfo, QGeoPositionInfoSource::Error>;
    OneShot<Outcome> outcome;
    // Lives in the coroutine frame as the receiver of every connection and of the timer, so they
    // all end with this call and cannot reach a later request on the shared source.
    QObject context;
    QObject::connect(src, &QGeoPositionInfoSource::positionUpdated, &context,
                     [deliver = outcome.deliverer()](const QGeoPositionInfo& info) { deliver(info); });
    QObject::connect(src, &QGeoPositionInfoSource::errorOccurred, &context,
                     [deliver = outcome.deliverer()](QGeoPositionInfoSource::Error e) { deliver(e); });
    // The source can go away during the wait, for instance when this object is destroyed; the
    // caller then gets ServiceDisabled instead of hanging.
    QObject::connect(src, &QObject::destroyed, &context,
                     [deliver = outcome.deliverer()] { deliver(QGeoPositionInfoSource::ClosedError); });
    // Some backends never report their own time-out; this one always ends the wait.
    QTimer::singleShot(timeout + std::chrono::milliseconds(500), &context,
                       [deliver = outcome.deliverer()] { deliver(QGeoPositionInfoSource::UpdateTimeoutError); });
    // Requested only after everything is connected, so an answer emitted during the call is not
    // lost. With a timeout of 10000 ms the source gets 10000 and the timer above fires at 10500,
    // which lets the source report first.
    src->requestUpdate(static_cast<int>(timeout.count()));
    const Outcome result = co_await outcome;

    if (const auto* error = std::get_if<QGeoPositionInfoSource::Error>(&result))
        throw errorFor(*error);
    const QGeoPositionInfo& info = std::get<QGeoPositionInfo>(result);
    services::GeoPosition position;
    position.latitude = info.coordinate().latitude();
    position.longitude = info.coordinate().longitude();
    // Accuracy is optional in Qt's position data; -1 marks it as unknown, as a real radius is not
    // negative.
    position.accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                            ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                            : -1;
    position.timestamp = info.timestamp();
    co_return position;
}

} // namespace vl::plugins

/*
 * Replaces Qt's animation clock with a counter that moves only in advanceBy, for as long as the
 * object lives.
 */
#include "kit/router/virtual_animation_driver.h"

#include <QCoreApplication>

#include <algorithm>

namespace vl::kit::router {

VirtualAnimationDriver::VirtualAnimationDriver(QObject* parent) : QAnimationDriver(parent) { install(); }

VirtualAnimationDriver::~VirtualAnimationDriver() { uninstall(); }

void VirtualAnimationDriver::advanceBy(qint64 milliseconds, qint64 frameMs) {
    qint64 left = milliseconds;
    // Animations register with the driver through posted events; deliver them first.
    QCoreApplication::sendPostedEvents();
    while (left > 0) {
        // advanceBy(40) takes steps of 16, 16 and 8 ms. A frame below 1 counts as 1, so the loop
        // ends.
        const qint64 step = std::min(left, std::max<qint64>(1, frameMs));
        elapsed_ += step;
        left -= step;
        advance();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace vl::kit::router

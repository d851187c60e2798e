/*
 * Sends the failure of a task nobody awaits to Qt's warning log, tagged with its area.
 */
#include "kit/async/detached.h"

#include "kit/async/async_value.h"

#include <QtGlobal>

namespace vl::kit::detail {

void logDetachedFailure(const char* area, const std::exception_ptr& error) {
    qWarning("[%s] detached task failure: %s", area, qPrintable(exceptionText(error)));
}

} // namespace vl::kit::detail

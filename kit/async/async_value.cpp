/*
 * Turns a stored exception into text by rethrowing and catching it; a null pointer gives an empty
 * string.
 */
#include "kit/async/async_value.h"

namespace vl::kit {

QString exceptionText(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vl::kit

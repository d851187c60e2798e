/*
 * Composes the what() text of a decoding failure from the member's path and a reason, and keeps
 * the parts for the catcher.
 */
#include "kit/json/json_decode_error.h"

namespace vl::kit {
namespace {
QString where(const QString& path) {
    return path.isEmpty() ? QStringLiteral("root") : QStringLiteral("member \"%1\"").arg(path);
}
} // namespace

// The base class is built first, so the message reads the arguments before they are moved into the
// members.
JsonDecodeError::JsonDecodeError(QString memberPath, QString expected, QString found)
    : std::runtime_error(
          QStringLiteral("%1: expected %2, found %3").arg(where(memberPath), expected, found).toStdString()),
      memberPath_(std::move(memberPath)),
      expected_(std::move(expected)),
      found_(std::move(found)) {}

// expected_ and found_ stay empty here.
JsonDecodeError::JsonDecodeError(QString memberPath, QString message)
    : std::runtime_error(QStringLiteral("%1: %2").arg(where(memberPath), message).toStdString()),
      memberPath_(std::move(memberPath)) {}

} // namespace vl::kit

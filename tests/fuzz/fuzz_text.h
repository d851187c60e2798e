#pragma once
// The input as text, for the targets whose decoders read Qt strings.

#include "fuzz_support.h"

#include <QByteArray>
#include <QString>

namespace vl::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Invalid UTF-8 becomes replacement characters, as it does for text the client receives.
inline QString textOf(const std::uint8_t* data, std::size_t size) { return QString::fromUtf8(bytesOf(data, size)); }

} // namespace vl::fuzz

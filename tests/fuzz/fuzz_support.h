#pragma once
// What every fuzz target shares: the input as text, and a check that stops the run with a message (a
// decoder's own errors are fine; a broken promise of its header is a finding).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define VL_FUZZ_CHECK(condition)                                                                        \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            std::fprintf(stderr, "[fuzz] check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                               \
        }                                                                                               \
    } while (false)

namespace vl::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Invalid UTF-8 becomes replacement characters, as it does for text the client receives.
inline QString textOf(const std::uint8_t* data, std::size_t size) { return QString::fromUtf8(bytesOf(data, size)); }

} // namespace vl::fuzz

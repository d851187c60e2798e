/*
 * Finds the loudest sample in a PCM block and converts it to decibels relative to full scale.
 */
#include "plugins/audio_recorder/src/pcm_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vl::plugins {

double pcm16PeakDbfs(const QByteArray& pcm) {
    int peak = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        // Widening to int first lets -32768 become 32768, which int16_t cannot hold.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    if (peak == 0)
        return -160.0;
    // A peak of 16384 gives 20 * log10(0.5), about -6.02; 32768 gives 0.
    return std::max(-160.0, 20.0 * std::log10(peak / 32768.0));
}

} // namespace vl::plugins

#ifndef VELMORA_PLUGINS_AUDIO_RECORDER_PCM_LEVEL_H_
#define VELMORA_PLUGINS_AUDIO_RECORDER_PCM_LEVEL_H_

#include <QByteArray>

namespace vl::plugins {

// Peak level of signed 16-bit little-endian samples in dBFS; -160 for silence or no whole sample.
double pcm16PeakDbfs(const QByteArray& pcm);

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_AUDIO_RECORDER_PCM_LEVEL_H_

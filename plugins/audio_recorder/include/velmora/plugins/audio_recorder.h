// Registration entry of the audio recorder plug-in.
#ifndef VELMORA_PLUGINS_AUDIO_RECORDER_H_
#define VELMORA_PLUGINS_AUDIO_RECORDER_H_

#include "velmora/engine.h"

#if defined(_WIN32)
#if defined(VL_AUDIO_RECORDER_PLUGIN_BUILDING)
#define VL_AUDIO_RECORDER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VL_AUDIO_RECORDER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VL_AUDIO_RECORDER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Publishes vl::services::AudioRecorder (QAudioSource) for the engine's lifetime.
VL_AUDIO_RECORDER_PLUGIN_EXPORT void VlAudioRecorderPluginRegister(VlPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif // VELMORA_PLUGINS_AUDIO_RECORDER_H_

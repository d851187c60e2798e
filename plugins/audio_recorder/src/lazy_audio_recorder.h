#ifndef VELMORA_PLUGINS_AUDIO_RECORDER_LAZY_AUDIO_RECORDER_H_
#define VELMORA_PLUGINS_AUDIO_RECORDER_LAZY_AUDIO_RECORDER_H_

#include "plugins/support/lazy_module.h"
#include "velmora/services/audio_recorder.h"

namespace vl::plugins {

// The recorder the plug-in publishes: Qt Multimedia lives in a module of its own, loaded when the
// microphone is first asked about, so a start that never records never maps it.
class LazyAudioRecorder : public services::AudioRecorder {
public:
    LazyAudioRecorder();
    ~LazyAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> startStream(services::AudioStreamConfig config, services::AudioStreamHandlers handlers) override;
    QCoro::Task<void> stop() override;
    bool isRecording() const override;
    services::AudioAmplitude amplitude() const override;

private:
    LazyModule<services::AudioRecorder> module_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_AUDIO_RECORDER_LAZY_AUDIO_RECORDER_H_

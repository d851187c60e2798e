#ifndef VELMORA_PLUGINS_AUDIO_RECORDER_QT_AUDIO_RECORDER_H_
#define VELMORA_PLUGINS_AUDIO_RECORDER_QT_AUDIO_RECORDER_H_

#include <QPointer>
#include <memory>

#include "velmora/services/audio_recorder.h"

class QAudioSource;
class QIODevice;

namespace vl::plugins {

// Captures from the default input device. Desktop platforms have no per-application microphone
// permission here, so "may record" means an input device exists.
class QtAudioRecorder : public services::AudioRecorder {
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> startStream(services::AudioStreamConfig config, services::AudioStreamHandlers handlers) override;
    QCoro::Task<void> stop() override;
    bool isRecording() const override;
    services::AudioAmplitude amplitude() const override;

private:
    void drain();
    void finish(const QString& error);

    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> device_;
    services::AudioStreamHandlers handlers_;
    services::AudioAmplitude amplitude_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_AUDIO_RECORDER_QT_AUDIO_RECORDER_H_

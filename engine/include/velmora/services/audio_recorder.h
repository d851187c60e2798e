// Microphone capture as a stream of raw signed 16-bit little-endian PCM.
#ifndef VELMORA_SERVICES_AUDIO_RECORDER_H_
#define VELMORA_SERVICES_AUDIO_RECORDER_H_

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

namespace vl::services {

struct AudioStreamConfig {
    int sampleRate = 16000;
    int channels = 1;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// Called on the UI thread. After `onError` or `onDone` no more calls arrive for that stream.
struct AudioStreamHandlers {
    std::function<void(const QByteArray& pcm)> onData;
    std::function<void(const QString& message)> onError;
    std::function<void()> onDone;
};

// Level of the most recent audio, in dBFS (0 is full scale; -160 is silence).
struct AudioAmplitude {
    double current = -160;
    double max = -160;
};

class AudioRecorderError : public std::runtime_error {
public:
    enum class Kind { NoPermission, NoDevice, AlreadyRecording, Failed };
    AudioRecorderError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class AudioRecorder {
public:
    static constexpr const char* kServiceName = "velmora.audio_recorder";

    virtual ~AudioRecorder() = default;
    // Whether the microphone may be used.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts capturing; throws AudioRecorderError. Chunks arrive through `handlers.onData`.
    virtual QCoro::Task<void> startStream(AudioStreamConfig config, AudioStreamHandlers handlers) = 0;
    // Stops the stream (its `onDone` runs); stopping when idle does nothing.
    virtual QCoro::Task<void> stop() = 0;
    virtual bool isRecording() const = 0;
    virtual AudioAmplitude amplitude() const = 0;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_AUDIO_RECORDER_H_

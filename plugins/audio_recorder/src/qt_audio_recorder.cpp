#include "plugins/audio_recorder/src/qt_audio_recorder.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <algorithm>

#include "plugins/audio_recorder/src/pcm_level.h"

namespace vl::plugins {

using services::AudioRecorderError;

QtAudioRecorder::QtAudioRecorder() = default;

QtAudioRecorder::~QtAudioRecorder() {
    if (source_) {
        source_->disconnect();
        source_->stop();
    }
}

QCoro::Task<bool> QtAudioRecorder::hasPermission() { co_return !QMediaDevices::defaultAudioInput().isNull(); }

QCoro::Task<void> QtAudioRecorder::startStream(services::AudioStreamConfig config,
                                               services::AudioStreamHandlers handlers) {
    if (source_)
        throw AudioRecorderError(AudioRecorderError::Kind::AlreadyRecording,
                                 "[audio_recorder] start failure: already recording");
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        throw AudioRecorderError(AudioRecorderError::Kind::NoDevice, "[audio_recorder] start failure: no input device");

    QAudioFormat format;
    format.setSampleRate(config.sampleRate);
    format.setChannelCount(config.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format)) {
        throw AudioRecorderError(AudioRecorderError::Kind::Failed,
                                 "[audio_recorder] start failure: format not supported");
    }
    // Gain, echo and noise processing are not offered by QAudioSource: capture is always raw.
    source_ = std::make_unique<QAudioSource>(input, format);
    handlers_ = std::move(handlers);
    amplitude_ = {};
    device_ = source_->start();
    if (!device_) {
        source_.reset();
        throw AudioRecorderError(AudioRecorderError::Kind::Failed,
                                 "[audio_recorder] start failure: device did not open");
    }
    QObject::connect(device_, &QIODevice::readyRead, source_.get(), [this] { drain(); });
    QObject::connect(source_.get(), &QAudioSource::stateChanged, source_.get(), [this](QAudio::State state) {
        // Our own stop disconnects first, so a stop seen here came from the device: an error, or the end of
        // its stream (the caller starts a new one).
        if (state != QAudio::StoppedState || !source_)
            return;
        const QAudio::Error error = source_->error();
        finish(error != QAudio::NoError ? QStringLiteral("audio input error %1").arg(static_cast<int>(error))
                                        : QString());
    });
    co_return;
}

void QtAudioRecorder::drain() {
    if (!device_)
        return;
    const QByteArray pcm = device_->readAll();
    if (pcm.isEmpty())
        return;
    amplitude_.current = pcm16PeakDbfs(pcm);
    amplitude_.max = std::max(amplitude_.max, amplitude_.current);
    if (handlers_.onData)
        handlers_.onData(pcm);
}

void QtAudioRecorder::finish(const QString& error) {
    if (!source_)
        return;
    // What the device captured but nobody read yet belongs to this stream: read it before the device stops.
    drain();
    // Released before the handlers run, so a handler may start a new stream.
    std::unique_ptr<QAudioSource> source = std::move(source_);
    source->disconnect();
    source->stop();
    device_ = nullptr;
    services::AudioStreamHandlers handlers = std::move(handlers_);
    handlers_ = {};
    source.release()->deleteLater();
    if (!error.isEmpty()) {
        if (handlers.onError)
            handlers.onError(error);
    } else if (handlers.onDone) {
        handlers.onDone();
    }
}

QCoro::Task<void> QtAudioRecorder::stop() {
    finish(QString());
    co_return;
}

bool QtAudioRecorder::isRecording() const { return source_ != nullptr; }

services::AudioAmplitude QtAudioRecorder::amplitude() const { return amplitude_; }

} // namespace vl::plugins

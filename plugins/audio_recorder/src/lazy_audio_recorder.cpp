/*
 * Forwards each recorder call to an implementation held by a separately loaded module. Asking for
 * permission or starting a stream may load that module, while stopping and the state queries only
 * look at what is already loaded. When there is no implementation, the calls answer as an idle
 * recorder would, except for starting, which throws.
 */
#include "plugins/audio_recorder/src/lazy_audio_recorder.h"

#include <utility>

namespace vl::plugins {
namespace {

void anchor() {}

} // namespace

LazyAudioRecorder::LazyAudioRecorder()
    : module_("libvl_audio_recorder_module.so", "VlAudioRecorderModuleCreate", reinterpret_cast<const void*>(&anchor)) {
}

LazyAudioRecorder::~LazyAudioRecorder() = default;

QCoro::Task<bool> LazyAudioRecorder::hasPermission() {
    services::AudioRecorder* real = module_.get();
    if (real == nullptr)
        co_return false;
    auto task = real->hasPermission();
    co_return co_await task;
}

QCoro::Task<void> LazyAudioRecorder::startStream(services::AudioStreamConfig config,
                                                 services::AudioStreamHandlers handlers) {
    services::AudioRecorder* real = module_.get();
    // There is no return value to report failure with, so the caller gets the exception when it
    // awaits the task.
    if (real == nullptr)
        throw services::AudioRecorderError(services::AudioRecorderError::Kind::Failed,
                                           "the audio module could not be loaded");
    auto task = real->startStream(std::move(config), std::move(handlers));
    co_await task;
}

QCoro::Task<void> LazyAudioRecorder::stop() {
    // Nothing can be recording before the module is loaded.
    services::AudioRecorder* real = module_.loaded();
    if (real == nullptr)
        co_return;
    auto task = real->stop();
    co_await task;
}

bool LazyAudioRecorder::isRecording() const {
    const services::AudioRecorder* real = module_.loaded();
    return real != nullptr && real->isRecording();
}

services::AudioAmplitude LazyAudioRecorder::amplitude() const {
    // A level meter may poll this before any recording: it gets a default amplitude and loads
    // nothing.
    const services::AudioRecorder* real = module_.loaded();
    return real != nullptr ? real->amplitude() : services::AudioAmplitude{};
}

} // namespace vl::plugins

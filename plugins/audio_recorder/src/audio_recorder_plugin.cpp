/*
 * Publishes a lazy recorder under the service's name, together with the deleter that frees it
 * through the interface type it was published as.
 */
#include "velmora/plugins/audio_recorder.h"

#include "plugins/audio_recorder/src/lazy_audio_recorder.h"

extern "C" void VlAudioRecorderPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::AudioRecorder;
    AudioRecorder* service = new vl::plugins::LazyAudioRecorder();
    VlPluginRegistrarPublishService(registrar, AudioRecorder::kServiceName, service,
                                    [](void* object) { delete static_cast<AudioRecorder*>(object); });
}

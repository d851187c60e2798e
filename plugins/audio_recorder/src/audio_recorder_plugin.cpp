#include "velmora/plugins/audio_recorder.h"

#include "plugins/audio_recorder/src/qt_audio_recorder.h"

extern "C" void VlAudioRecorderPluginRegister(VlPluginRegistrarRef registrar) {
    using vl::services::AudioRecorder;
    AudioRecorder* service = new vl::plugins::QtAudioRecorder();
    VlPluginRegistrarPublishService(registrar, AudioRecorder::kServiceName, service,
                                    [](void* object) { delete static_cast<AudioRecorder*>(object); });
}

// The module that holds Qt Multimedia, loaded on first use (see LazyAudioRecorder).
#include "plugins/audio_recorder/src/qt_audio_recorder.h"

extern "C" __attribute__((visibility("default"))) vl::services::AudioRecorder* VlAudioRecorderModuleCreate() {
    return new vl::plugins::QtAudioRecorder();
}

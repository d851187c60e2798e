// Registers every plug-in in the host's order against a recording registrar and checks that each
// publishes a usable service under its interface's name and frees it again.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "velmora/plugins/audio_recorder.h"
#include "velmora/plugins/file_selector.h"
#include "velmora/plugins/geolocation.h"
#include "velmora/plugins/secure_storage.h"
#include "velmora/plugins/url_launcher.h"
#include "velmora/plugins/webview.h"
#include "velmora/services/audio_recorder.h"
#include "velmora/services/file_selector.h"
#include "velmora/services/geolocation.h"
#include "velmora/services/secure_storage.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

namespace {

struct Published {
    void* service = nullptr;
    VlVoidCallback destroy = nullptr;
};
std::vector<std::pair<std::string, Published>> published;

} // namespace

// The registrar side of the engine's API, as far as plug-ins use it.
extern "C" void VlPluginRegistrarPublishService(VlPluginRegistrarRef, const char* name, void* service,
                                                VlVoidCallback destroy) {
    published.emplace_back(name, Published{service, destroy});
}

namespace {

TEST(PluginRegistrationTest, EachPluginPublishesItsServiceOnce) {
    published.clear();
    auto* registrar = reinterpret_cast<VlPluginRegistrarRef>(0x1);
    VlFileSelectorPluginRegister(registrar);
    VlWebviewPluginRegister(registrar);
    VlSecureStoragePluginRegister(registrar);
    VlGeolocationPluginRegister(registrar);
    VlAudioRecorderPluginRegister(registrar);
    VlUrlLauncherPluginRegister(registrar);

    const std::vector<std::string> expected = {
        vl::services::FileSelector::kServiceName,  vl::services::WebViewFactory::kServiceName,
        vl::services::SecureStorage::kServiceName, vl::services::Geolocation::kServiceName,
        vl::services::AudioRecorder::kServiceName, vl::services::UrlLauncher::kServiceName,
    };
    ASSERT_EQ(published.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(published[i].first, expected[i]);
        EXPECT_NE(published[i].second.service, nullptr);
        EXPECT_NE(published[i].second.destroy, nullptr);
    }

    // The pointer is the interface itself: the application casts it straight back.
    auto* launcher = static_cast<vl::services::UrlLauncher*>(published[5].second.service);
    EXPECT_TRUE(launcher->canLaunch(QUrl("https://example.test/")));
    EXPECT_FALSE(launcher->canLaunch(QUrl("file:///etc/passwd")));
    auto* recorder = static_cast<vl::services::AudioRecorder*>(published[4].second.service);
    EXPECT_FALSE(recorder->isRecording());

    for (auto& [name, entry] : published)
        entry.destroy(entry.service);
    published.clear();
}

} // namespace

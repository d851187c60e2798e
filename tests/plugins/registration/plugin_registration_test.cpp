// Registers every plug-in in the host's order against a recording registrar and checks that each
// publishes a usable service under its interface's name and frees it again.
#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/support/run_task.h"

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

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(library);
}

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
    EXPECT_EQ(recorder->amplitude().current, -160);
    vl::test::runTask(recorder->stop());

    // Registering, and asking what needs no device, maps neither Qt Multimedia nor Qt Positioning:
    // their modules load with the first real question.
    EXPECT_FALSE(mapped("libQt6Multimedia"));
    EXPECT_FALSE(mapped("libQt6Positioning"));
    // Nor the keyring library: the secure storage loads its module with the first read.
    EXPECT_FALSE(mapped("libqt6keychain"));
    EXPECT_FALSE(mapped("libsecret"));
    auto* secrets = static_cast<vl::services::SecureStorage*>(published[2].second.service);
    try {
        EXPECT_FALSE(vl::test::runTask(secrets->read(QStringLiteral("registration-probe"))).has_value());
    } catch (const vl::services::SecureStorageError&) {
        // No keyring here: the module was loaded all the same, which is what this checks.
    }
    EXPECT_TRUE(mapped("libvl_secure_storage_module"));
    EXPECT_TRUE(mapped("libqt6keychain"));
    vl::test::runTask(recorder->hasPermission());
    EXPECT_TRUE(mapped("libvl_audio_recorder_module"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
    auto* location = static_cast<vl::services::Geolocation*>(published[3].second.service);
    vl::test::runTask(location->checkPermission());
    EXPECT_TRUE(mapped("libvl_geolocation_module"));
    EXPECT_TRUE(mapped("libQt6Positioning"));

    for (auto& [name, entry] : published)
        entry.destroy(entry.service);
    published.clear();
}

} // namespace

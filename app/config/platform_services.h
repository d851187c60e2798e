#pragma once

namespace vl::engine {
class AppHost;
} // namespace vl::engine
namespace vl::services {
class SecureStorage;
class UrlLauncher;
class FileSelector;
class WebViewFactory;
class Geolocation;
class AudioRecorder;
} // namespace vl::services

namespace vl {

// The plug-in services the app uses, looked up once from the engine at start. Tests set fakes.
// Pointers are not owned; nullptr means the service is not available.
class PlatformServices {
public:
    static void fillFrom(engine::AppHost& host);

    static services::SecureStorage* secureStorage();
    static services::UrlLauncher* urlLauncher();
    static services::FileSelector* fileSelector();
    static services::WebViewFactory* webViewFactory();
    static services::Geolocation* geolocation();
    static services::AudioRecorder* audioRecorder();

    static void setSecureStorage(services::SecureStorage* service);
    static void setUrlLauncher(services::UrlLauncher* service);
    static void setFileSelector(services::FileSelector* service);
    static void setWebViewFactory(services::WebViewFactory* service);
    static void setGeolocation(services::Geolocation* service);
    static void setAudioRecorder(services::AudioRecorder* service);
};

} // namespace vl

/*
 * Keeps one process-wide table of plug-in service pointers. fillFrom() fills it from the engine
 * host, the getters read it and the setters replace single entries. Until one of these has run, a
 * getter returns nullptr, so fillFrom() has to come before the first use of a service.
 */
#include "app/config/platform_services.h"

#include "velmora/app_entry.h"
#include "velmora/services/audio_recorder.h"
#include "velmora/services/file_selector.h"
#include "velmora/services/geolocation.h"
#include "velmora/services/secure_storage.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

namespace vl {
namespace {

struct Registry {
    services::SecureStorage* secureStorage = nullptr;
    services::UrlLauncher* urlLauncher = nullptr;
    services::FileSelector* fileSelector = nullptr;
    services::WebViewFactory* webViewFactory = nullptr;
    services::Geolocation* geolocation = nullptr;
    services::AudioRecorder* audioRecorder = nullptr;
};

// Built on the first call, so it does not depend on the order in which static objects are
// initialized.
Registry& registry() {
    static Registry r;
    return r;
}

// The cast is unchecked: what the host registers under Service::kServiceName must really be a
// Service. A null result stays null.
template <class Service>
Service* lookUp(engine::AppHost& host) {
    return static_cast<Service*>(host.service(Service::kServiceName));
}

} // namespace

// Overwrites all six entries, so a fake set earlier is lost; tests that call this must set their
// fakes afterwards. A service the host returns as null also clears its entry.
void PlatformServices::fillFrom(engine::AppHost& host) {
    Registry& r = registry();
    r.secureStorage = lookUp<services::SecureStorage>(host);
    r.urlLauncher = lookUp<services::UrlLauncher>(host);
    r.fileSelector = lookUp<services::FileSelector>(host);
    r.webViewFactory = lookUp<services::WebViewFactory>(host);
    r.geolocation = lookUp<services::Geolocation>(host);
    r.audioRecorder = lookUp<services::AudioRecorder>(host);
}

services::SecureStorage* PlatformServices::secureStorage() { return registry().secureStorage; }
services::UrlLauncher* PlatformServices::urlLauncher() { return registry().urlLauncher; }
services::FileSelector* PlatformServices::fileSelector() { return registry().fileSelector; }
services::WebViewFactory* PlatformServices::webViewFactory() { return registry().webViewFactory; }
services::Geolocation* PlatformServices::geolocation() { return registry().geolocation; }
services::AudioRecorder* PlatformServices::audioRecorder() { return registry().audioRecorder; }

// The setters store the bare pointer, so the object must outlive its use here, and passing nullptr
// makes the service unavailable again.
void PlatformServices::setSecureStorage(services::SecureStorage* service) { registry().secureStorage = service; }
void PlatformServices::setUrlLauncher(services::UrlLauncher* service) { registry().urlLauncher = service; }
void PlatformServices::setFileSelector(services::FileSelector* service) { registry().fileSelector = service; }
void PlatformServices::setWebViewFactory(services::WebViewFactory* service) { registry().webViewFactory = service; }
void PlatformServices::setGeolocation(services::Geolocation* service) { registry().geolocation = service; }
void PlatformServices::setAudioRecorder(services::AudioRecorder* service) { registry().audioRecorder = service; }

} // namespace vl

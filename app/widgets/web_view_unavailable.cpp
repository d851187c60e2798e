/*
 * Picks the sentence by asking the platform's web view factory; without a factory, or for any
 * reason but RootWithSandbox, it falls back to the engine-missing text.
 */
#include "app/widgets/web_view_unavailable.h"

#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "velmora/services/webview.h"

namespace vl {

QString webViewUnavailableText(const AppLocalizations& l) {
    const services::WebViewFactory* factory = PlatformServices::webViewFactory();
    if (factory && factory->unavailable() == services::WebViewUnavailable::RootWithSandbox)
        return l.webEngineRootWithSandbox();
    return l.webEngineMissing();
}

} // namespace vl

/*
 * Makes web views on demand, with one QWebEngineProfile shared by the views whose settings name
 * the same purpose; a view gets the raw pointer while the map keeps ownership.
 */
#include "plugins/webview/src/qt_webview_factory.h"

#include <QWebEngineProfile>

#include "plugins/webview/src/document_scheme.h"
#include "plugins/webview/src/qt_webview.h"

namespace vl::plugins {

QtWebViewFactory::QtWebViewFactory() { DocumentScheme::registerScheme(); }

// Defined here, where QWebEngineProfile is a complete type: the header only declares it, and the
// map's unique_ptr has to delete it.
QtWebViewFactory::~QtWebViewFactory() = default;

std::unique_ptr<services::WebView> QtWebViewFactory::create(const services::WebViewSettings& settings,
                                                            QWidget* parent) {
    std::unique_ptr<QWebEngineProfile>& profile = profiles_[settings.profile];
    if (!profile) {
        profile = std::make_unique<QWebEngineProfile>(); // no storage name: off the record
        DocumentScheme::installOn(profile.get());
    }
    return std::make_unique<QtWebView>(profile.get(), settings, parent);
}

QWebEngineProfile* QtWebViewFactory::profile(const QString& purpose) const {
    const auto it = profiles_.find(purpose);
    return it == profiles_.end() ? nullptr : it->second.get();
}

} // namespace vl::plugins

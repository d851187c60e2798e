#ifndef VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_
#define VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

#include <QWebEnginePage>

#include "velmora/services/webview.h"

namespace vl::plugins {

// A page that asks the view's navigation delegate about every navigation.
class NavigationPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;
    void setDelegate(services::NavigationDelegate delegate) { delegate_ = std::move(delegate); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    services::NavigationDelegate delegate_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

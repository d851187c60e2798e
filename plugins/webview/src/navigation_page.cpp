#include "plugins/webview/src/navigation_page.h"

namespace vl::plugins {

bool NavigationPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!delegate_)
        return true;
    using Kind = services::NavigationRequest::Kind;
    services::NavigationRequest request;
    request.url = url;
    request.isMainFrame = isMainFrame;
    switch (type) {
    case NavigationTypeLinkClicked:
        request.kind = Kind::Link;
        break;
    case NavigationTypeTyped:
        request.kind = Kind::Typed;
        break;
    case NavigationTypeFormSubmitted:
        request.kind = Kind::Form;
        break;
    case NavigationTypeBackForward:
        request.kind = Kind::BackForward;
        break;
    case NavigationTypeReload:
        request.kind = Kind::Reload;
        break;
    case NavigationTypeRedirect:
        request.kind = Kind::Redirect;
        break;
    default:
        request.kind = Kind::Other;
        break;
    }
    return delegate_(request) == services::NavigationDecision::Allow;
}

} // namespace vl::plugins

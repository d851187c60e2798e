#include "plugins/webview/src/navigation_page.h"

namespace vl::plugins {

bool NavigationPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isMainFrame && !ownDocument_.isEmpty() && url == ownDocument_) {
        ownDocument_ = QUrl(); // once: a later navigation there is the page's and the delegate decides
        return true;
    }
    if (!delegate_)
        return true;
    using Kind = services::NavigationRequest::Kind;
    services::NavigationRequest request;
    request.url = url;
    request.isMainFrame = isMainFrame;
    request.userGesture = recentUserInput();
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

bool NavigationPage::recentUserInput() const { return lastInput_.isValid() && lastInput_.elapsed() < 1000; }

void NavigationPage::decideNewWindow(const QUrl& url, bool userInitiated) {
    if (!delegate_)
        return;
    services::NavigationRequest request;
    request.url = url;
    request.kind = services::NavigationRequest::Kind::Link;
    request.isMainFrame = true;
    request.newWindow = true;
    request.userGesture = userInitiated && recentUserInput();
    delegate_(request);
}

void NavigationPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                              const QString&) {
    if (!console_)
        return;
    services::ConsoleMessage out;
    out.text = message;
    out.level = level == ErrorMessageLevel     ? services::ConsoleMessage::Level::Error
                : level == WarningMessageLevel ? services::ConsoleMessage::Level::Warning
                                               : services::ConsoleMessage::Level::Info;
    console_(out);
}

} // namespace vl::plugins

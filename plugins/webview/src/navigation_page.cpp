#include "plugins/webview/src/navigation_page.h"

#include <utility>

namespace vl::plugins {

bool NavigationPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Every document asked of the main frame, the app's own too, ends the input: it never lasts into a document
    // the member did not click in. A frame inside the page reads it without taking it, so that its own loads
    // never cost the member a click on the page.
    const bool userGesture = isMainFrame ? std::exchange(inputPending_, false) : inputPending_;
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
    request.userGesture = userGesture;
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

void NavigationPage::decideNewWindow(const QUrl& url, bool userInitiated) {
    // The engine says whether the renderer's latest real input opened it; that input lapses and is spent by
    // the first window, so a click the page kept aside opens nothing later. A window no input opened leaves
    // the member's input for the navigation it started.
    const bool userGesture = userInitiated && std::exchange(inputPending_, false);
    if (!delegate_)
        return;
    services::NavigationRequest request;
    request.url = url;
    request.kind = services::NavigationRequest::Kind::Link;
    request.isMainFrame = true;
    request.newWindow = true;
    request.userGesture = userGesture;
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

#include "plugins/webview/src/navigation_page.h"

#include <QWebEngineScript>

#include <utility>

namespace vl::plugins {
namespace {

// Paces the asking while the engine's activation from the member's input may still last.
constexpr int kLapseCheckMs = 1000;
// Answers that may all precede the input: after them an input the page never showed active lapses, whatever
// the page made of it.
constexpr int kUnconfirmedAnswers = 10;

} // namespace

NavigationPage::NavigationPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    lapseCheck_.setSingleShot(true);
    connect(&lapseCheck_, &QTimer::timeout, this, &NavigationPage::askWhetherInputLapsed);
}

void NavigationPage::noteUserInput() {
    inputPending_ = true;
    ++inputSerial_;
    activationSeen_ = false;
    unconfirmedAnswers_ = 0;
    // Queued, so that the view hands the input to the renderer first; a press and its release ask once.
    lapseCheck_.start(0);
}

void NavigationPage::askWhetherInputLapsed() {
    if (!inputPending_)
        return;
    // The page's own rule for what input may still start: it lapses a while after the input, or when a window
    // spends it, however fast or slow this process runs. The question travels apart from the input and may
    // reach the page before it: only an answer after the page showed the input's activation says it lapsed.
    runJavaScript(QStringLiteral("navigator.userActivation.isActive"), QWebEngineScript::ApplicationWorld,
                  [alive = std::weak_ptr<bool>(alive_), this, serial = inputSerial_](const QVariant& active) {
                      if (alive.expired() || serial != inputSerial_ || !inputPending_)
                          return;
                      // No answer (the document went, or is not there yet) counts as one that showed nothing:
                      // an input given between two documents lapses too.
                      const bool answered = active.userType() == QMetaType::Bool;
                      if (answered && active.toBool())
                          activationSeen_ = true;
                      else if ((answered && activationSeen_) || ++unconfirmedAnswers_ >= kUnconfirmedAnswers)
                          inputPending_ = false;
                      if (inputPending_)
                          lapseCheck_.start(kLapseCheckMs);
                  });
}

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

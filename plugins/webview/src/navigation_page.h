#ifndef VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_
#define VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

#include <QWebEnginePage>

#include <functional>

#include "velmora/services/webview.h"

namespace vl::plugins {

// A page that asks the view's navigation delegate about every navigation.
class NavigationPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;
    void setDelegate(services::NavigationDelegate delegate) { delegate_ = std::move(delegate); }
    void setConsoleHandler(std::function<void(const services::ConsoleMessage&)> handler) {
        console_ = std::move(handler);
    }
    // Called on every real mouse press or release, key press or touch in the view: the member's latest input
    // may start one navigation or window, however long the renderer takes to ask for it.
    void noteUserInput() { inputPending_ = true; }
    // The app's own load of a document served by the plug-in: its first navigation is not the page's.
    void setOwnDocument(const QUrl& url) { ownDocument_ = url; }
    // Asks the delegate about a new-window request; nothing is opened in process.
    void decideNewWindow(const QUrl& url, bool userInitiated);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    services::NavigationDelegate delegate_;
    std::function<void(const services::ConsoleMessage&)> console_;
    // Held from the member's latest input in the view until a main-frame navigation or a window takes it.
    bool inputPending_ = false;
    QUrl ownDocument_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

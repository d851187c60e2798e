#ifndef VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_
#define VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <memory>

#include "velmora/services/webview.h"

namespace vl::plugins {

// A page that asks the view's navigation delegate about every navigation.
class NavigationPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit NavigationPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    void setDelegate(services::NavigationDelegate delegate) { delegate_ = std::move(delegate); }
    void setConsoleHandler(std::function<void(const services::ConsoleMessage&)> handler) {
        console_ = std::move(handler);
    }
    // Called on every real mouse press or release, touch, or key press that may activate the page in the view:
    // the member's latest input may start one navigation or window, however long the renderer takes to ask for
    // it, until the engine says the activation it gave the page has lapsed, or the page never shows it active.
    void noteUserInput();
    // The member's latest input is still held for the next navigation or window.
    bool inputPending() const { return inputPending_; }
    // The app's own load of a document served by the plug-in: its first navigation is not the page's.
    void setOwnDocument(const QUrl& url) { ownDocument_ = url; }
    // Asks the delegate about a new-window request; nothing is opened in process.
    void decideNewWindow(const QUrl& url, bool userInitiated);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void askWhetherInputLapsed();

    services::NavigationDelegate delegate_;
    std::function<void(const services::ConsoleMessage&)> console_;
    // Held from the member's latest input in the view until a main-frame navigation or a window takes it, or
    // the page's activation from it lapses.
    bool inputPending_ = false;
    // Counts inputs, so that an answer about an older one leaves a newer one held.
    quint64 inputSerial_ = 0;
    // The page has shown the latest input's activation: its lapse is now the input's.
    bool activationSeen_ = false;
    // Answers before the page showed the latest input's activation; enough of them and the input lapses.
    int unconfirmedAnswers_ = 0;
    // Paces the asking while the page's activation lasts.
    QTimer lapseCheck_;
    // Expires with this page, before the engine's page goes and answers its pending scripts.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QUrl ownDocument_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_NAVIGATION_PAGE_H_

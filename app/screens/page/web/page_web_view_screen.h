#pragma once
// A page of the web application shown inside a web view: the member's access token goes over in a
// short-lived cookie, the page may ask for a fresh token or to open a mail address (each with the
// screen's nonce), and a bounce to the web application's sign-in page is answered with one refresh and a reload
// of the page it came from (in a fresh view, so Back never leads to the sign-in page), or else ends the session
// with its reason.

#include "app/util/mail_links.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QTimer;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace services {
class WebView;
struct NavigationRequest;
} // namespace services

class PageTopBar;

// The theme and language query of the screen's addresses, without "?": "theme=dark&lng=ko", "lng=ko" or "".
QString embedQuery(std::optional<bool> isDark);
// base + (path, or "/m/" + page id) + "?" + embedQuery.
QString buildEmbedUrl(const QString& base, const QString& pageId, const std::optional<QString>& path,
                      std::optional<bool> isDark = std::nullopt);
// What a bounce's refresh reloads: the page the view was sent away from when it is one of the web host's own
// (same scheme, host and port as base, not its sign-in page), else the screen's first address; its theme and
// language set as the first load sets them, its other query items kept.
QUrl bounceReloadUrl(const QString& base, const QString& pageId, const std::optional<QString>& path,
                     const std::optional<QUrl>& bounced, bool isDark);
// The web host sent the view to its sign-in page (not one under /m).
bool isEmbedLoginBounce(const QUrl& url, const QString& base);
// The refresher's answer when the call came from the web host with the screen's nonce; null otherwise.
QCoro::Task<QVariant> handleRefreshTokenBridge(QVariantList args, QString nonce, std::optional<QString> currentHost,
                                               std::function<QCoro::Task<QVariant>()> refresher, QString base);
// The mail handler's answer when the call came from the web host with the screen's nonce after the
// address (["mailto:...", nonce]); the failed answer otherwise, without asking the launcher.
QCoro::Task<QVariantMap> handleOpenMailPageBridge(QVariantList args, QString nonce, std::optional<QString> currentHost,
                                                  MailLauncher launcher, QString base);
// What the view does with a main-frame navigation: only http and https pages of the web host load in it;
// pages of other hosts and "mailto:" and "tel:" links open outside (a new window only after a click);
// anything else is refused.
enum class PageNavigation { load, openOutside, refuse };
PageNavigation pageNavigationFor(const services::NavigationRequest& request, const QString& base);
// 16 lower-case hexadecimal digits from the system's secure random source.
QString newBridgeNonce();

class PageWebViewScreen : public QWidget {
    Q_OBJECT
public:
    // An explicit path replaces the page's own path (the page id is then empty).
    PageWebViewScreen(kit::ProviderContainer& container, QString pageId, std::optional<QString> path,
                      std::function<bool()> canPop, std::function<void()> pop, QWidget* parent = nullptr);
    ~PageWebViewScreen() override;

    services::WebView* webView() const { return view_.get(); }
    std::optional<QString> embedUrl() const { return embedUrl_; }
    std::optional<QString> errorText() const { return error_; }
    bool isLoading() const { return loading_; }
    int bounceReloads() const { return bounceReloads_; }
    const QString& bridgeNonce() const { return nonce_; }
    QString title() const;

    // How long a page must stay after a bounce's reload before a later bounce counts as a new one.
    static constexpr int kBounceSettleMs = 10000;
    void setBounceSettleForTesting(int ms);

    void handleBack();
    void retry();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> initialize();
    QCoro::Task<void> setTokenCookie(QString token);
    QCoro::Task<void> onHistoryUpdate(QUrl url);
    QCoro::Task<void> loginBounce();
    QCoro::Task<QVariant> refreshForPage();
    // Static: they run on after the screen may have gone (the sign-out request, the expiry path).
    static QCoro::Task<void> endSession();
    static QCoro::Task<void> endSessionFromBounce(kit::ProviderContainer& container);
    // Loads `first` when given, else the embed URL.
    void createView(const QUrl& first = QUrl());
    // The view goes (later, as it may be calling in), its callbacks with it.
    void retireView();
    static void retire(std::unique_ptr<services::WebView> view);
    void showError(const QString& text);
    void present();
    void themeOrLanguageChanged();
    void notePage(const QUrl& url);
    QCoro::Task<void> loadWithFreshCookie(QString url);
    void applyTitle();
    void timing(const char* stage);

    kit::ProviderContainer& container_;
    QString pageId_;
    std::optional<QString> path_;
    std::function<bool()> canPop_;
    std::function<void()> pop_;
    QString nonce_;
    QElapsedTimer clock_;
    std::optional<QString> error_;
    std::optional<QString> embedUrl_;
    // The web host's last page the view went to, not its sign-in page: where a bounce came from.
    std::optional<QUrl> lastPage_;
    bool loading_ = true;
    int bounceReloads_ = 0;
    bool canGoBack_ = false;
    bool started_ = false;

    PageTopBar* bar_;
    QStackedLayout* stack_;
    QWidget* webHolder_;
    QWidget* cover_;
    QWidget* errorFace_;
    QLabel* errorLabel_;
    std::unique_ptr<services::WebView> view_;
    QTimer* bounceSettle_;
    kit::Subscription pagesWatch_;
    kit::LifeGuard guard_;
};

} // namespace vl

/*
 * Shows a page of the web host inside the app and keeps it signed in. The first show starts
 * initialize(), which gets an access token, puts it in a short-lived cookie and then loads the
 * embed address, so the cookie must be set before the load. Script handlers let the page ask for a
 * new token or open mail, and the navigation delegate decides what loads here, what opens outside
 * and what is refused. A redirect to the sign-in page is answered once with a refresh and a new
 * view, and after that by ending the session. The coroutines check a life token after waiting, and
 * present() turns error_, embedUrl_ and loading_ into the visible face.
 */
#include "app/screens/page/web/page_web_view_screen.h"

#include "app/api/api_client.h"
#include "app/api/app_globals.h"
#include "app/auth/auth_controller.h"
#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "app/config/request_language.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/page_list/favorite_pages.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_chrome.h"
#include "app/page_list/page_controller.h"
#include "app/storage/token_storage.h"
#include "app/theme/bind_style.h"
#include "app/util/mail_links.h"
#include "app/widgets/web_view_unavailable.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace vl {

namespace {

QString hostOf(const QString& base) { return QUrl(base).host(); }

// Without a launcher on the platform the address is dropped quietly. The launch runs detached, so
// the caller does not learn whether it worked.
void openOutside(const QUrl& url) {
    if (auto* launcher = PlatformServices::urlLauncher())
        kit::startDetached("page_web", launcher->launch(url));
}

// A map instead of a plain string, so the page can tell an outcome such as "ended" or "network"
// from a token, which refreshForPage returns as a string.
QVariantMap bridgeAnswer(const char* result) {
    return QVariantMap{{QStringLiteral("vlBridge"), 2}, {QStringLiteral("result"), QString::fromLatin1(result)}};
}

} // namespace

// Joins just the parts that are known: dark with language "de" gives "theme=dark&lng=de", no theme
// gives "lng=de", and neither gives an empty string.
QString embedQuery(std::optional<bool> isDark) {
    const auto language = currentRequestLanguage();
    QStringList items;
    if (isDark)
        items << QStringLiteral("theme=") + (*isDark ? QStringLiteral("dark") : QStringLiteral("light"));
    if (language)
        items << QStringLiteral("lng=") + *language;
    return items.join(QLatin1Char('&'));
}

QString buildEmbedUrl(const QString& base, const QString& pageId, const std::optional<QString>& path,
                      std::optional<bool> isDark) {
    const QString query = embedQuery(isDark);
    return base + (path ? *path : QStringLiteral("/m/") + pageId) + (query.isEmpty() ? QString() : "?" + query);
}

namespace {

int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

// Scheme, host and port: a page of another origin is never loaded in the page's place.
bool sameOrigin(const QUrl& url, const QUrl& base) {
    return url.isValid() && url.scheme() == base.scheme() && url.host() == base.host() && portOf(url) == portOf(base);
}

} // namespace

// Picks the address to load after a refresh: the page the member was on, if it is of the base's
// origin and not a sign-in page, else the screen's own embed address. A kept page has its theme
// and language renewed: "/m/5?theme=light&tab=2" in dark mode with no language becomes
// "/m/5?tab=2&theme=dark".
QUrl bounceReloadUrl(const QString& base, const QString& pageId, const std::optional<QString>& path,
                     const std::optional<QUrl>& bounced, bool isDark) {
    if (!bounced || !sameOrigin(*bounced, QUrl(base)) || isEmbedLoginBounce(*bounced, base))
        return QUrl(buildEmbedUrl(base, pageId, path, isDark));
    QUrl url = *bounced;
    // sameOrigin does not look at user info, so an address can pass that check and still carry
    // some; it is removed before the reload.
    url.setUserInfo(QString());
    QUrlQuery query(url);
    // addQueryItem appends without replacing, so the old values must go first or the address would
    // carry two themes.
    query.removeAllQueryItems(QStringLiteral("theme"));
    query.removeAllQueryItems(QStringLiteral("lng"));
    for (const auto& [key, value] : QUrlQuery(embedQuery(isDark)).queryItems())
        query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

// Tells whether the web host has sent the view to its sign-in page. "/signin" and "/en/Login/x"
// count; "/signin-help" does not, since the word must fill a whole path segment. Paths under "/m"
// are embedded pages and do not count, so "/m/login" is an ordinary page.
bool isEmbedLoginBounce(const QUrl& url, const QString& base) {
    if (url.host() != hostOf(base))
        return false;
    const QString path = url.path().toLower();
    if (path == QLatin1String("/m") || path.startsWith(QLatin1String("/m/")))
        return false;
    static const QRegularExpression pattern(QStringLiteral("(^|/)(signin|login)(/|$)"));
    return pattern.match(path).hasMatch();
}

namespace {

// The page shown is the web host's and the call carries the nonce only that host's pages were given.
bool isWebHostBridgeCall(const QVariantList& args, qsizetype nonceAt, const QString& nonce,
                         const std::optional<QString>& currentHost, const QString& base) {
    // The size is checked before args.at(), which must not be called past the end. The type check
    // keeps a number or another value that converts to the same text from passing as the nonce.
    return currentHost && *currentHost == hostOf(base) && args.size() > nonceAt &&
           args.at(nonceAt).typeId() == QMetaType::QString && args.at(nonceAt).toString() == nonce;
}

} // namespace

// The nonce is the first argument. A call that fails the check gets an invalid QVariant, and the
// refresher is not run at all, so no token is fetched for it.
QCoro::Task<QVariant> handleRefreshTokenBridge(QVariantList args, QString nonce, std::optional<QString> currentHost,
                                               std::function<QCoro::Task<QVariant>()> refresher, QString base) {
    if (!isWebHostBridgeCall(args, 0, nonce, currentHost, base))
        co_return QVariant();
    auto run = refresher();
    QVariant answer = co_await std::move(run);
    co_return answer;
}

// The nonce is the second argument here, after the mail address data. A refused call still goes
// through handleOpenMailBridge, with no launcher, so the page gets an answer of the usual shape.
QCoro::Task<QVariantMap> handleOpenMailPageBridge(QVariantList args, QString nonce, std::optional<QString> currentHost,
                                                  MailLauncher launcher, QString base) {
    if (!isWebHostBridgeCall(args, 1, nonce, currentHost, base))
        launcher = nullptr; // answered as failed
    auto answer = handleOpenMailBridge(std::move(args), std::move(launcher));
    QVariantMap value = co_await std::move(answer);
    co_return value;
}

// Sorts a main-frame request by scheme first and by host second. A new window never loads in the
// view: it opens outside for web, mailto and tel addresses, and then just when the member caused
// it. In the same window mailto and tel open outside, a web address of the base's host loads, and
// one of another host opens outside.
PageNavigation pageNavigationFor(const services::NavigationRequest& request, const QString& base) {
    const QString scheme = request.url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool external = scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
    if (request.newWindow)
        return (web || external) && request.userGesture ? PageNavigation::openOutside : PageNavigation::refuse;
    if (external)
        return PageNavigation::openOutside;
    // file:, data:, javascript: and the like would run or read something the web host did not serve.
    if (!web)
        return PageNavigation::refuse;
    return request.url.host() == hostOf(base) ? PageNavigation::load : PageNavigation::openOutside;
}

// Eight random bytes from the system generator, written as 16 hex digits. The width of 2 with a
// "0" fill keeps small bytes at two digits: 10 becomes "0a".
QString newBridgeNonce() {
    QString out;
    for (int i = 0; i < 8; ++i)
        out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

// Builds the bar and three stacked faces (web holder, loading cover, error text) but no web view
// and no network call; these wait for the first show. It ends in present(), so the cover is up
// from the start.
PageWebViewScreen::PageWebViewScreen(kit::ProviderContainer& container, QString pageId, std::optional<QString> path,
                                     std::function<bool()> canPop, std::function<void()> pop, QWidget* parent)
    : QWidget(parent),
      container_(container),
      pageId_(std::move(pageId)),
      path_(std::move(path)),
      canPop_(std::move(canPop)),
      pop_(std::move(pop)),
      nonce_(newBridgeNonce()) {
    setObjectName(QStringLiteral("pageWebViewScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new PageTopBar([this] { handleBack(); }, this);
    column->addWidget(bar_);
    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    // StackAll keeps the stacked widgets visible together instead of showing just the current one,
    // which is why present() hides, shows and raises the faces itself.
    stack_->setStackingMode(QStackedLayout::StackAll);
    webHolder_ = new QWidget(body);
    webHolder_->setObjectName(QStringLiteral("pageWebHolder"));
    auto* holderLayout = new QVBoxLayout(webHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    cover_ = makePageLoadingFace(body);
    cover_->setAccessibleName(currentLocalizations().pageWebLoading());
    cover_->setAutoFillBackground(true);

    errorFace_ = new QWidget(body);
    errorFace_->setObjectName(QStringLiteral("pageWebError"));
    auto* errorColumn = new QVBoxLayout(errorFace_);
    errorColumn->addStretch();
    auto* icon = new QLabel(errorFace_);
    icon->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(icon);
    auto* heading = new QLabel(errorFace_);
    heading->setAlignment(Qt::AlignCenter);
    bindText(heading, [](const AppLocalizations& l) { return l.pageWebFailed(); });
    errorColumn->addWidget(heading);
    errorLabel_ = new QLabel(errorFace_);
    errorLabel_->setObjectName(QStringLiteral("pageWebErrorText"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorColumn->addWidget(errorLabel_);
    auto* retryButton = new QPushButton(errorFace_);
    retryButton->setObjectName(QStringLiteral("pageWebRetry"));
    retryButton->setFlat(true);
    bindText(retryButton, [](const AppLocalizations& l) { return l.pageWebRetry(); });
    kit::ui::drawFocusRing(retryButton);
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
    errorColumn->addWidget(retryButton, 0, Qt::AlignCenter);
    errorColumn->addStretch();
    errorLabel_->setProperty("textRole", "bodySmall");
    // The icon is a pixmap painted in one colour at one pixel ratio, so a change of theme needs it
    // drawn anew; a style sheet would not recolour it.
    bindStyle(errorFace_, [icon, this](const kit::theme::ThemeData& theme) {
        const QColor outline = QColor::fromRgba(theme.colors.outline);
        icon->setPixmap(kit::ui::IconFont::instance().pixmap(QStringLiteral("circle-alert"), 48, outline,
                                                             icon->devicePixelRatioF()));
        errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(outline.name()));
    });

    stack_->addWidget(webHolder_);
    stack_->addWidget(cover_);
    stack_->addWidget(errorFace_);
    column->addWidget(body, 1);

    bindTexts(bar_, [this](const AppLocalizations&) { applyTitle(); });
    // The title follows the page list, which may arrive after the screen opened.
    pagesWatch_ = container_.watch(pageControllerProvider, [this](const auto&) { applyTitle(); });
    bounceSettle_ = new QTimer(this);
    bounceSettle_->setSingleShot(true);
    bounceSettle_->setInterval(kBounceSettleMs);
    connect(bounceSettle_, &QTimer::timeout, this, [this] {
        // The page has stayed past its sign-in check: a later bounce is a new one, answered with a refresh.
        if (view_ && !isEmbedLoginBounce(view_->url(), webBaseUrl()))
            bounceReloads_ = 0;
    });
    // Theme and language both end up in the embed address's query, so the two signals share one
    // handler, which compares addresses to see if a reload is due.
    connect(&kit::theme::ThemeManager::instance(), &kit::theme::ThemeManager::themeChanged, this,
            [this] { themeOrLanguageChanged(); });
    if (auto* scope = LocalizationScope::current())
        connect(scope, &LocalizationScope::localeChanged, this, [this] { themeOrLanguageChanged(); });
    present();
}

// The body runs while the members still exist. The web widget is taken out of webHolder_ before
// the view is destroyed, so it is no longer among the children that QWidget's destructor deletes
// afterwards.
PageWebViewScreen::~PageWebViewScreen() {
    if (view_ && view_->widget())
        view_->widget()->setParent(nullptr);
    view_.reset();
}

// Uses the page list's title when there is a page id and the list knows it; an empty id, a failed
// list or an unknown page falls back to the localized general title. It runs again on a change of
// the list or of the language.
void PageWebViewScreen::applyTitle() {
    std::optional<QString> title;
    if (!pageId_.isEmpty()) {
        const auto pages = container_.read(pageControllerProvider);
        title = pageTitleFor(pages.hasError() ? nullptr : pages.valueOrNull(), pageId_);
    }
    bar_->setTitle(title.value_or(currentLocalizations().pageWebTitle()));
}

QString PageWebViewScreen::title() const { return bar_->title(); }

void PageWebViewScreen::setBounceSettleForTesting(int ms) { bounceSettle_->setInterval(ms); }

// The clock starts at the first show; a stage logged before that reads 0 ms.
void PageWebViewScreen::timing(const char* stage) {
    qInfo("[PAGETIME] %s t=%lldms", stage, static_cast<long long>(clock_.isValid() ? clock_.elapsed() : 0));
}

// Qt sends a show event each time the screen reappears, and started_ lets just the first one load
// the page. The work is put off to the next event loop turn, so the show event finishes first.
void PageWebViewScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    clock_.start();
    timing("start");
    const kit::LifeToken alive = guard_.token();
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive)
            return;
        // A screen opened by path is not entered among the recent pages, even if it has a page id.
        if (!path_)
            kit::startDetached("page_web", recordRecentPage(container_, pageId_));
        kit::startDetached("page_web", initialize());
    });
}

// Runs at the first show and on retry. It refreshes only when no access token is stored, then
// either shows the offline error, ends the session, or sets the cookie and loads the page.
QCoro::Task<void> PageWebViewScreen::initialize() {
    const kit::LifeToken alive = guard_.token();
    bool offline = false;
    if (!TokenStorage::instance().accessToken()) {
        try {
            auto refresh = refreshAccessToken();
            co_await std::move(refresh);
        } catch (const NetworkUnavailableException&) {
            offline = true;
        }
    }
    if (!alive)
        co_return;
    // The store is read again after the refresh, and its content decides what follows, not the
    // refresh's return value.
    const auto token = TokenStorage::instance().accessToken();
    if (!token) {
        // No token because the network is down says nothing about the session, so the member gets
        // the error face with its retry button and stays signed in.
        if (offline) {
            error_ = currentLocalizations().pageWebOffline();
            loading_ = false;
            present();
            co_return;
        }
        auto ending = endSession();
        co_await std::move(ending);
        co_return;
    }
    const QString url = buildEmbedUrl(webBaseUrl(), pageId_, path_, kit::theme::ThemeManager::instance().isDark());
    auto cookie = setTokenCookie(*token);
    co_await std::move(cookie);
    timing("embedUrl-set");
    if (!alive)
        co_return;
    // embedUrl_ is set after the cookie on purpose. setTokenCookie may already have made the view,
    // and with embedUrl_ still empty that view loads nothing; createView() then finds it blank and
    // starts the load, now with the cookie in place.
    embedUrl_ = url;
    createView();
    present();
}

// Takes the waiting logout reason and clears it before the callback runs, so the same reason is
// not reported a second time. Without a callback the reason is cleared all the same.
QCoro::Task<void> PageWebViewScreen::endSession() {
    std::optional<QString> reason = appGlobals().pendingLogoutReason;
    appGlobals().pendingLogoutReason.reset();
    if (SessionExpiredCallback expire = appGlobals().sessionExpiredCallback) {
        auto task = expire(reason);
        co_await std::move(task);
    }
}

QCoro::Task<void> PageWebViewScreen::setTokenCookie(QString token) {
    // The cookie store belongs to the page views' profile, which the first view makes.
    const kit::LifeToken alive = guard_.token();
    if (!view_)
        createView();
    // createView() leaves view_ empty when no web view can be made; it has shown the error by
    // then, and there is no cookie store to write to.
    if (!alive || !view_)
        co_return;
    services::WebCookie cookie;
    cookie.name = QStringLiteral("vl_token");
    cookie.value = token;
    // With this path the browser sends the cookie for addresses under "/m" and not for the host's
    // other pages.
    cookie.path = QStringLiteral("/m");
    cookie.expires = QDateTime::currentDateTimeUtc().addSecs(300);
    // A secure cookie is not sent over plain http, so the flag follows the base address's scheme.
    cookie.secure = webBaseUrl().startsWith(QLatin1String("https"));
    cookie.httpOnly = false;
    cookie.sameSite = services::WebCookie::SameSite::Lax;
    auto set = view_->cookieStore().setCookie(QUrl(webBaseUrl()), cookie);
    co_await std::move(set);
}

// Makes the view and wires its handlers, or, if there is one already, just gives it its first
// load. An address in first wins over embedUrl_; with neither, the view stays blank, as
// setTokenCookie needs it when it runs before the first load.
void PageWebViewScreen::createView(const QUrl& first) {
    if (view_) {
        // A view that already has an address is left alone, so a repeated call does not reload the
        // page under the member.
        if (embedUrl_ && view_->url().isEmpty())
            view_->loadUrl(QUrl(*embedUrl_));
        return;
    }
    services::WebViewFactory* factory = PlatformServices::webViewFactory();
    services::WebViewSettings settings;
    settings.profile = QStringLiteral("page");
    if (factory)
        view_ = factory->create(settings, webHolder_);
    if (!view_) {
        showError(webViewUnavailableText(currentLocalizations()));
        return;
    }
    webHolder_->layout()->addWidget(view_->widget());
    view_->widget()->show(); // now, not on a later turn: it may take the focus at once
    timing("webview-created");
    const QUrl base(webBaseUrl());
    const QString origin = base.scheme() + QStringLiteral("://") + base.host() +
                           (base.port() > 0 ? QStringLiteral(":") + QString::number(base.port()) : QString());
    view_->exposeScriptHandlersToPage();
    view_->addUserScript({QStringLiteral("window.__vlBridgeCaps=['vlOpenMail'];"),
                          services::ScriptInjectionTime::DocumentStart,
                          services::ScriptWorld::Main,
                          true,
                          {}});
    // Set at document start, before the page's own scripts run, and listed for the web host's
    // origin. The handlers below compare what a call carries with this same nonce_.
    view_->addUserScript({QStringLiteral("window.__vlBridgeNonce='") + nonce_ + QStringLiteral("';"),
                          services::ScriptInjectionTime::DocumentStart,
                          services::ScriptWorld::Main,
                          true,
                          {origin}});
    // Captured by the handlers below, which test it before they touch the screen: a script call
    // can be waiting on a refresh when the screen closes.
    const kit::LifeToken alive = guard_.token();
    view_->addScriptHandler(
        QStringLiteral("vlRefreshToken"), [alive, this](services::ScriptMessage message) -> QCoro::Task<QVariant> {
            if (!alive || !view_)
                co_return QVariant();
            const QUrl current = view_->url();
            // Stays empty while the view has no address; the bridge check refuses a call without a
            // host.
            std::optional<QString> host;
            if (!current.isEmpty())
                host = current.host();
            const QString nonce = nonce_;
            // A separate coroutine, so the refresh starts only after handleRefreshTokenBridge has
            // accepted the nonce and host.
            auto refresher = [alive, this]() -> QCoro::Task<QVariant> {
                if (!alive)
                    co_return QVariant();
                auto run = refreshForPage();
                QVariant answer = co_await std::move(run);
                co_return answer;
            };
            auto answer = handleRefreshTokenBridge(message.arguments, nonce, host, refresher, webBaseUrl());
            QVariant value = co_await std::move(answer);
            co_return value;
        });
    view_->addScriptHandler(
        QStringLiteral("vlOpenMail"), [alive, this](services::ScriptMessage message) -> QCoro::Task<QVariant> {
            if (!alive || !view_)
                co_return QVariant();
            const QUrl current = view_->url();
            std::optional<QString> host;
            if (!current.isEmpty())
                host = current.host();
            auto launcher = [](QUrl url) -> QCoro::Task<bool> {
                services::UrlLauncher* launcher = PlatformServices::urlLauncher();
                if (!launcher)
                    co_return false;
                auto launch = launcher->launch(url);
                const bool opened = co_await std::move(launch);
                co_return opened;
            };
            auto answer = handleOpenMailPageBridge(message.arguments, nonce_, host, launcher, webBaseUrl());
            QVariantMap value = co_await std::move(answer);
            co_return value;
        });
    // Requests of subframes and empty addresses pass without a check, so embedded frames may show
    // other hosts. For the main frame, an address that opens outside is also cancelled here, and
    // the page stays where it was.
    view_->setNavigationDelegate([alive, this](const services::NavigationRequest& request) {
        if (!request.isMainFrame || request.url.isEmpty())
            return services::NavigationDecision::Allow;
        switch (pageNavigationFor(request, webBaseUrl())) {
        case PageNavigation::load:
            // Before it loads: a link the web host sends on to its sign-in page never shows its own address.
            if (alive)
                notePage(request.url);
            return services::NavigationDecision::Allow;
        case PageNavigation::openOutside:
            openOutside(request.url);
            return services::NavigationDecision::Cancel;
        case PageNavigation::refuse:
            break;
        }
        return services::NavigationDecision::Cancel;
    });
    view_->setLoadStartedHandler([this](const QUrl&) { timing("load-start"); });
    view_->setLoadProgressHandler([this](int percent) {
        // Lifts the cover at 100 percent without waiting for the finished callback. The test of
        // loading_ keeps further reports of 100 from calling present() again.
        if (percent > 99 && loading_) {
            loading_ = false;
            present();
        }
    });
    // Separates three outcomes. A failed load with status 500 or above shows the server error, one
    // with status 0 and an error text never got an HTTP answer and shows the offline error, and
    // the rest, such as a 404, leaves the web host's own answer on screen.
    view_->setLoadFinishedHandler([this](const services::LoadResult& result) {
        timing("load-stop");
        loading_ = false;
        // After a bounce reload, a good load of a page other than sign-in starts the settle timer.
        // If no further bounce stops it, the count returns to 0.
        if (result.ok && bounceReloads_ > 0 && !isEmbedLoginBounce(view_->url(), webBaseUrl()))
            bounceSettle_->start();
        if (!result.ok && result.httpStatus > 499) {
            showError(currentLocalizations().pageWebServerDown(QString::number(result.httpStatus)));
            return;
        }
        if (!result.ok && result.httpStatus == 0 && !result.errorString.isEmpty()) {
            qWarning("[WEBERR] %s", qPrintable(result.errorString));
            showError(currentLocalizations().pageWebOffline());
            return;
        }
        present();
    });
    view_->setConsoleMessageHandler([](const services::ConsoleMessage& message) {
        const char* level = message.level == services::ConsoleMessage::Level::Error     ? "error"
                            : message.level == services::ConsoleMessage::Level::Warning ? "warning"
                                                                                        : "log";
        qInfo("[WEBCONSOLE] %s: %s", level, qPrintable(message.text));
    });
    view_->setUrlChangedHandler([alive, this](const QUrl& url) {
        if (!alive || url.isEmpty())
            return;
        notePage(url); // the page's own moves (history.pushState) ask no navigation
        kit::startDetached("page_web", onHistoryUpdate(url));
    });
    if (first.isValid())
        view_->loadUrl(first);
    else if (embedUrl_)
        view_->loadUrl(QUrl(*embedUrl_));
}

// Answers the page with the new token as a string, with "ended" when the refresh was refused, with
// "network" when offline, or with an invalid value for other exceptions, so nothing is thrown into
// the bridge.
QCoro::Task<QVariant> PageWebViewScreen::refreshForPage() {
    const kit::LifeToken alive = guard_.token();
    try {
        auto refresh = refreshAccessToken();
        const bool ok = co_await std::move(refresh);
        if (ok) {
            const auto token = TokenStorage::instance().accessToken();
            co_return token ? QVariant(*token) : QVariant();
        }
        if (alive) {
            auto ending = endSession();
            co_await std::move(ending);
        } else {
            // Once the screen has gone the session is not ended from here; the waiting reason is
            // dropped so that it does not turn up at a later logout.
            appGlobals().pendingLogoutReason.reset();
        }
        co_return bridgeAnswer("ended");
    } catch (const NetworkUnavailableException&) {
        co_return bridgeAnswer("network");
    } catch (...) {
        co_return QVariant();
    }
}

// Runs on each reported address change: it stores whether the view can go back, for handleBack(),
// and starts the bounce handling when the new address is a sign-in page.
QCoro::Task<void> PageWebViewScreen::onHistoryUpdate(QUrl url) {
    const kit::LifeToken alive = guard_.token();
    if (!view_)
        co_return;
    const bool back = view_->canGoBack();
    if (back != canGoBack_)
        canGoBack_ = back;
    if (alive && isEmbedLoginBounce(url, webBaseUrl())) {
        auto bounce = loginBounce();
        co_await std::move(bounce);
    }
}

// The first bounce refreshes the token and reloads in a new view. A second one before the settle
// timer has reset the count, or a refresh that brings no token, ends the session, which keeps the
// screen from reloading in a circle.
QCoro::Task<void> PageWebViewScreen::loginBounce() {
    const kit::LifeToken alive = guard_.token();
    // Stopped before anything is awaited; otherwise the timer could set the count back to 0 in the
    // middle of this bounce.
    bounceSettle_->stop();
    if (bounceReloads_ == 0) {
        bounceReloads_ = 1;
        bool refreshed = false;
        try {
            auto refresh = refreshAccessToken();
            refreshed = co_await std::move(refresh);
        } catch (const NetworkUnavailableException&) {
            // A refresh that failed for lack of network does not use up the one attempt.
            bounceReloads_ = 0;
            if (alive)
                showError(currentLocalizations().pageWebOffline());
            co_return;
        }
        if (!alive)
            co_return;
        const auto token = TokenStorage::instance().accessToken();
        if (refreshed && token) {
            auto cookie = setTokenCookie(*token);
            co_await std::move(cookie);
            if (!alive || !view_)
                co_return;
            loading_ = true;
            canGoBack_ = false;
            // In a view of its own (the cookie store is the profile's, shared): the old view's history holds the
            // sign-in page, and going back to it would be a new bounce, which ends the session.
            QWidget* oldWidget = view_->widget();
            const QWidget* focused = window()->focusWidget();
            // Read before the views are swapped: the focus may sit on the web widget itself or on
            // a child inside it.
            const bool focusInPage = focused && (focused == oldWidget || oldWidget->isAncestorOf(focused));
            // Moving view_ out leaves it null, which makes createView() build a new view instead
            // of returning early. The old one stays alive in this local until retire() takes it.
            std::unique_ptr<services::WebView> old = std::move(view_);
            createView(bounceReloadUrl(webBaseUrl(), pageId_, path_, lastPage_,
                                       kit::theme::ThemeManager::instance().isDark()));
            // The member was in the page (a link pressed in it): the new page takes the focus before the old one
            // hides, which would hand it to the window's next control.
            if (view_ && focusInPage)
                view_->widget()->setFocus(Qt::OtherFocusReason);
            retire(std::move(old));
            present();
            co_return;
        }
    }
    auto ending = endSessionFromBounce(container_);
    co_await std::move(ending);
    // The wait for the sign-out may outlast the screen, so the life token is tested before the
    // members are read.
    if (alive && canPop_ && canPop_() && pop_)
        pop_();
}

QCoro::Task<void> PageWebViewScreen::endSessionFromBounce(kit::ProviderContainer& container) {
    // The web application refused the session: the sign-in screen says so, whatever the refresh left.
    std::optional<QString> reason = std::exchange(appGlobals().pendingLogoutReason, std::nullopt);
    if (!reason)
        reason = QStringLiteral("SESSION_ENDED");
    // The one sign-out path: what the member started hands over first, and the service ends its side too.
    auto ending = container.notifier(authControllerProvider).endSession(std::move(reason));
    co_await std::move(ending);
}

// Remembers the latest page of the web host that is not a sign-in page. After a bounce,
// bounceReloadUrl brings the member back there and not to the page the screen opened with.
void PageWebViewScreen::notePage(const QUrl& url) {
    if (url.host() == hostOf(webBaseUrl()) && !isEmbedLoginBounce(url, webBaseUrl()))
        lastPage_ = url;
}

// Drops the view along with showing the text, so the failed page cannot report anything more;
// retry() then starts without a view, and a new one is made.
void PageWebViewScreen::showError(const QString& text) {
    error_ = text;
    loading_ = false;
    canGoBack_ = false;
    retireView();
    present();
}

void PageWebViewScreen::retireView() {
    if (view_)
        retire(std::move(view_));
}

// Takes ownership and deletes the view on a later event loop turn. The handlers are cleared first
// because the view lives on until then and could still call into the screen.
void PageWebViewScreen::retire(std::unique_ptr<services::WebView> view) {
    // Often called from the view's own load callback: it goes once that has returned.
    services::WebView* old = view.release();
    old->setLoadStartedHandler(nullptr);
    old->setLoadProgressHandler(nullptr);
    old->setLoadFinishedHandler(nullptr);
    old->setUrlChangedHandler(nullptr);
    old->setConsoleMessageHandler(nullptr);
    old->setNavigationDelegate(nullptr);
    old->widget()->hide();
    // The timer has no context object, so the deletion takes place even if the screen is destroyed
    // before that turn.
    QTimer::singleShot(0, [old] { delete old; });
}

// Puts the load state back to that of a new screen and runs initialize() again. embedUrl_ must be
// empty, or the view made for the cookie would load before the cookie is set.
void PageWebViewScreen::retry() {
    bounceSettle_->stop();
    error_.reset();
    embedUrl_.reset();
    lastPage_.reset();
    canGoBack_ = false;
    loading_ = true;
    bounceReloads_ = 0;
    present();
    kit::startDetached("page_web", initialize());
}

// Goes back inside the page first and leaves the screen when the page has no history. canGoBack_
// is a stored value, so the view is asked again before goBack().
void PageWebViewScreen::handleBack() {
    if (canGoBack_ && view_ && view_->canGoBack()) {
        view_->goBack();
        return;
    }
    if (canPop_ && canPop_() && pop_)
        pop_();
}

void PageWebViewScreen::themeOrLanguageChanged() {
    // With no address yet, or with the error face up, there is no loaded page to reload.
    if (!embedUrl_ || error_)
        return;
    const QString next = buildEmbedUrl(webBaseUrl(), pageId_, path_, kit::theme::ThemeManager::instance().isDark());
    // A change that leaves the query as it was, such as a new theme that is also dark, does not
    // reload the page.
    if (next == *embedUrl_)
        return;
    embedUrl_ = next;
    // A reload the member caused is a new attempt: its own bounce gets a refresh again.
    bounceSettle_->stop();
    bounceReloads_ = 0;
    if (view_)
        kit::startDetached("page_web", loadWithFreshCookie(next));
    present();
}

QCoro::Task<void> PageWebViewScreen::loadWithFreshCookie(QString url) {
    // The cookie lives 300 s: every load carries a fresh one, else a later reload goes out signed out.
    const kit::LifeToken alive = guard_.token();
    if (const auto token = TokenStorage::instance().accessToken()) {
        auto cookie = setTokenCookie(*token);
        co_await std::move(cookie);
    }
    // The view may have been retired or an error shown while the cookie was being set, so all
    // three are checked after the wait.
    if (!alive || !view_ || error_)
        co_return;
    loading_ = true;
    present();
    view_->loadUrl(QUrl(url));
}

// The one place that sets which face is seen. An error hides the others; without one the web
// holder is shown, with the cover above it while there is no address or a load is running. Call it
// after changing error_, embedUrl_ or loading_.
void PageWebViewScreen::present() {
    if (error_) {
        errorLabel_->setText(*error_);
        stack_->setCurrentWidget(errorFace_);
        errorFace_->raise();
        webHolder_->hide();
        cover_->hide();
        return;
    }
    errorFace_->hide();
    webHolder_->show();
    const bool covered = !embedUrl_ || loading_;
    cover_->setVisible(covered);
    if (covered)
        cover_->raise();
}

} // namespace vl

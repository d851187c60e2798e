/*
 * Opening the screen starts load(), which fetches the run, builds a press runner for it and hands
 * its document to a web view made on demand. Page messages travel through onPageMessage() to the
 * runner, and replies and view results go back into the page through post(). present() picks the
 * loading, error or web pane from loadFailed_, engineMissing_ and run_, so those are set before it
 * is called. The member coroutines take a life token before they first suspend and check it after
 * each await, because the screen can be destroyed while a request or a sheet is open.
 */
#include "app/screens/home/tools/tool_run_screen.h"

#include "app/api/torvel_tool_api.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/home/tools/tool_bridge.h"
#include "app/screens/home/tools/tool_press_runner.h"
#include "app/screens/home/tools/tool_ack_sheet.h"
#include "app/tools/torvel_tools_controller.h"
#include "app/theme/bind_style.h"
#include "app/writes/create_doubts.h"
#include "app/widgets/progress_ring.h"
#include "app/widgets/web_view_unavailable.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"
#include "velmora/services/webview.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

// Builds the whole widget tree but requests nothing: run_ is still empty, so the closing present()
// shows the loading pane, and the fetch waits for the first showEvent().
ToolRunScreen::ToolRunScreen(kit::ProviderContainer& container, RouterSlot router, QString toolId,
                             std::optional<QString> title, QWidget* parent)
    : QWidget(parent),
      container_(container),
      router_(std::move(router)),
      toolId_(std::move(toolId)),
      title_(std::move(title)) {
    setObjectName(QStringLiteral("ToolRunScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolRunBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 4, 12, 4);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("toolRunBack"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(24, 24));
    kit::ui::drawFocusRing(back);
    bindTexts(back, [back](const AppLocalizations& l) {
        back->setToolTip(l.toolRunBack());
        back->setAccessibleName(l.toolRunBack());
    });
    connect(back, &QToolButton::clicked, this, [this] {
        // The slot may be empty or hold no router yet, so both levels are tested; without a router
        // the button does nothing.
        if (router_ && *router_)
            (*router_)->pop();
    });
    barRow->addWidget(back);
    titleLabel_ = new QLabel(bar);
    titleLabel_->setObjectName(QStringLiteral("toolRunTitle"));
    // A tool's name comes from outside the client. Plain text shows any markup in it literally,
    // where QLabel's default would guess at rich text.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setProperty("textRole", "titleLarge");
    // With an ignored width hint a long name cannot force the window wider; the label takes what
    // the stretch leaves it and is cut off there.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(titleLabel_, 1);
    column->addWidget(bar);
    bindStyle(bar, [bar, back](const kit::theme::ThemeData& theme) {
        // An app bar colour of 0 counts as unset and falls back to the scaffold background. name()
        // writes #rrggbb, so alpha does not reach the style sheet.
        bar->setStyleSheet(
            QStringLiteral("QWidget#toolRunBar { background: %1; border-bottom: 1px solid %2; }")
                .arg(QColor::fromRgba(theme.appBar.background ? theme.appBar.background : theme.scaffoldBackground)
                         .name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
        back->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("arrow-left"),
                                                         QColor::fromRgba(theme.colors.onSurface), 24));
    });

    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    column->addWidget(body, 1);

    loadingPane_ = new QWidget(body);
    auto* loadingBox = new QVBoxLayout(loadingPane_);
    auto* ring = new ProgressRing(32, 3, loadingPane_);
    ring->setObjectName(QStringLiteral("toolRunProgress"));
    bindTexts(ring, [ring](const AppLocalizations& l) { ring->setAccessibleName(l.toolRunLoading()); });
    loadingBox->addStretch();
    loadingBox->addWidget(ring, 0, Qt::AlignCenter);
    loadingBox->addStretch();
    stack_->addWidget(loadingPane_);

    errorPane_ = new QWidget(body);
    auto* errorBox = new QVBoxLayout(errorPane_);
    auto* errorLabel = new QLabel(errorPane_);
    errorLabel->setObjectName(QStringLiteral("toolRunError"));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setWordWrap(true);
    bindText(errorLabel, [this](const AppLocalizations& l) { return errorText(l); });
    errorText_ = errorLabel;
    retryButton_ = new QPushButton(errorPane_);
    retryButton_->setObjectName(QStringLiteral("toolRunRetry"));
    retryButton_->setProperty("variant", "text");
    kit::ui::drawFocusRing(retryButton_);
    bindText(retryButton_, [](const AppLocalizations& l) { return l.toolRunTryAgain(); });
    connect(retryButton_, &QPushButton::clicked, this, [this] { retry(); });
    errorBox->addStretch();
    errorBox->addWidget(errorLabel);
    errorBox->addWidget(retryButton_, 0, Qt::AlignCenter);
    errorBox->addStretch();
    stack_->addWidget(errorPane_);

    // Stays empty until createView() adds the web view's widget to its layout.
    viewPane_ = new QWidget(body);
    auto* viewBox = new QVBoxLayout(viewPane_);
    viewBox->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(viewPane_);

    present();
}

// guard_ is destroyed only after this body has run, so the tokens held by the callbacks do not yet
// stop them here. That is why the runner is disposed and the handlers are taken off by hand.
ToolRunScreen::~ToolRunScreen() {
    if (runner_)
        runner_->dispose();
    // The view goes first, its callbacks before it: nothing of the page reaches a half-destroyed screen.
    if (view_) {
        view_->setLoadFinishedHandler(nullptr);
        view_->setNavigationDelegate(nullptr);
        view_->removeScriptHandler(QString::fromLatin1(kToolBridgeHandler));
    }
    view_.reset();
}

// The fetched name wins over the title passed in by the opener, which only bridges the time until
// the run arrives. With neither, the title is empty.
QString ToolRunScreen::titleText() const {
    if (run_)
        return run_->name;
    return title_.value_or(QString());
}

// A missing web engine adds a second line with the reason; a failed fetch gives the first line
// alone.
QString ToolRunScreen::errorText(const AppLocalizations& l) const {
    if (engineMissing_)
        return l.toolRunOpenFailed() + QLatin1Char('\n') + webViewUnavailableText(l);
    return l.toolRunOpenFailed();
}

// Holds no state of its own, so it can be called after any change. Errors are tested before the
// missing run: after a failed first fetch run_ is empty too, and the other order would show the
// loading pane for good.
void ToolRunScreen::present() {
    const QString title = titleText();
    titleLabel_->setText(title);
    titleLabel_->setAccessibleName(title);
    if (loadFailed_ || engineMissing_) {
        // The wording depends on engineMissing_, which can change without a change of language, so
        // it is written here as well as by the binding made in the constructor.
        errorText_->setText(errorText(currentLocalizations()));
        stack_->setCurrentWidget(errorPane_);
    } else if (!run_)
        stack_->setCurrentWidget(loadingPane_);
    else
        stack_->setCurrentWidget(viewPane_);
}

// Qt sends a show event each time the screen becomes visible again; loadStarted_ lets only the
// first one fetch.
void ToolRunScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadStarted_)
        return;
    loadStarted_ = true;
    kit::startDetached("tools", load());
}

// Goes past loadStarted_, which gates only the automatic first load.
void ToolRunScreen::retry() { kit::startDetached("tools", load()); }

// Nothing suspends between building the runner and storing api_ and run_, so other methods on this
// thread cannot meet a new runner with an old run. A std::exception thrown by any step in the try
// block, not just by the request, ends as loadFailed_.
QCoro::Task<void> ToolRunScreen::load() {
    const kit::LifeToken alive = guard_.token();
    // Cleared and presented before the request, so a retry after a failed first fetch swaps the
    // error pane for the loading pane.
    loadFailed_ = false;
    present();
    try {
        std::shared_ptr<TorvelToolApi> api = container_.read(torvelToolApiProvider);
        const bool dark = kit::theme::ThemeManager::instance().isDark();
        const QString toolId = toolId_;
        auto fetching = api->runTool(toolId, dark);
        TorvelToolRun run = co_await std::move(fetching);
        if (!alive)
            co_return;
        // The old runner goes only once the new run is here. A fetch that fails leaves the
        // previous run and its runner in place.
        if (runner_)
            runner_->dispose();
        ToolPressRunner::Options options;
        // A copy, because the same run is moved into run_ further down.
        options.run = run;
        options.doubts = createDoubts(container_);
        const QString runId = run.id;
        // Captures the API and the run's id by value and not the screen, so a press under way does
        // not need the screen to exist.
        options.press = [api, runId](QString actionId, QString key, boost::json::object inputs,
                                     std::optional<TorvelToolFix> fix, std::optional<QByteArray> photo,
                                     std::chrono::milliseconds timeout) -> QCoro::Task<TorvelToolPressed> {
            TorvelToolApi::PressOptions press;
            press.key = std::move(key);
            press.inputs = std::move(inputs);
            press.fix = fix;
            press.photo = std::move(photo);
            press.timeout = timeout;
            // Captures live in the closure, not in the coroutine's frame. The id is copied into a
            // local, and nothing captured is read after the await.
            const QString tool = runId;
            auto sending = api->press(tool, std::move(actionId), std::move(press));
            TorvelToolPressed pressed = co_await std::move(sending);
            co_return pressed;
        };
        options.location = locationSourceForTesting ? locationSourceForTesting()
                                                    : std::make_shared<DeviceLocationSource>(std::chrono::seconds(15));
        // The sheet's parent is asked for at the time of use and comes back null once the screen
        // is gone, where a stored pointer would dangle.
        options.photo =
            photoSourceForTesting
                ? photoSourceForTesting()
                : std::make_shared<SheetPhotoSource>([alive, this]() -> QWidget* { return alive ? this : nullptr; });
        options.texts = ToolPressTexts::of(currentLocalizations());
        // The runner is shared and its work runs detached, so it may call these two hooks after
        // the screen has gone; the token turns such calls into nothing.
        options.askAgain = [alive, this] {
            if (alive)
                kit::startDetached("tools", askAckAgain());
        };
        options.reloadViews = [alive, this] {
            if (alive)
                kit::startDetached("tools", loadViews());
        };
        runner_ = ToolPressRunner::create(std::move(options));
        api_ = std::move(api);
        run_ = std::move(run);
        // Comes after run_ is stored, because it reads the document from there. It also sets
        // engineMissing_, which the present() at the end needs.
        showRun();
    } catch (const std::exception& error) {
        if (!alive)
            co_return;
        qWarning().noquote() << "[tools] run load failure:" << error.what();
        loadFailed_ = true;
    }
    if (alive)
        present();
}

// An existing view is kept and only gets the new document, so its script, handlers and delegate
// are installed once.
void ToolRunScreen::showRun() {
    if (!view_)
        createView();
    // Without a web engine the run cannot be shown: the error face says why instead of a blank pane.
    engineMissing_ = !view_;
    if (!view_ || !run_)
        return;
    // A new document counts as a first load again for the data: address it arrives by.
    firstLoadStopped_ = false;
    // The flag above is reset first, because the navigation delegate reads it and may be asked
    // about this very load. With about:blank as base, relative addresses in the document have no
    // site to resolve against.
    view_->loadHtml(run_->document, QUrl(QStringLiteral("about:blank")));
}

// Leaves view_ null when there is no factory or the factory yields nothing, and showRun() turns
// that into engineMissing_. Script and handlers go in before any document is loaded, so the first
// page already finds them.
void ToolRunScreen::createView() {
    services::WebViewFactory* factory = PlatformServices::webViewFactory();
    if (!factory)
        return;
    services::WebViewSettings settings;
    settings.zoomEnabled = false;
    settings.transparentBackground = false;
    settings.profile = QStringLiteral("torvel-tool");
    view_ = factory->create(settings, viewPane_);
    if (!view_)
        return;
    view_->widget()->setObjectName(QStringLiteral("toolRunWebView"));
    viewPane_->layout()->addWidget(view_->widget());
    // Injected at document start, the listener is in place before the page's own scripts run. In
    // the isolated world it shares the DOM with the page but not its JavaScript variables.
    view_->addUserScript({toolBridgeListenerScript(),
                          services::ScriptInjectionTime::DocumentStart,
                          services::ScriptWorld::Isolated,
                          true,
                          {}});
    const kit::LifeToken alive = guard_.token();
    // Messages from embedded frames are dropped. The value returned to the page is always empty,
    // since real answers travel later through post().
    view_->addScriptHandler(QString::fromLatin1(kToolBridgeHandler),
                            [alive, this](services::ScriptMessage message) -> QCoro::Task<QVariant> {
                                if (alive && message.isMainFrame)
                                    onPageMessage(message.arguments);
                                co_return QVariant();
                            });
    // The decision belongs to toolNavigationFor(); this only tells it whether the first load has
    // ended and whether a new window is asked for. Any verdict other than Allow cancels the
    // navigation.
    view_->setNavigationDelegate([alive, this](const services::NavigationRequest& request) {
        const bool stopped = alive && firstLoadStopped_;
        return toolNavigationFor(request.url, stopped, request.newWindow) == ToolNavigation::Allow
                   ? services::NavigationDecision::Allow
                   : services::NavigationDecision::Cancel;
    });
    // The load result is not looked at, so a failed load also ends the first-load phase.
    // viewsLoaded_ lets one finished load start the queries; later rounds come from the runner's
    // reloadViews.
    view_->setLoadFinishedHandler([alive, this](const services::LoadResult&) {
        if (!alive)
            return;
        firstLoadStopped_ = true;
        if (!viewsLoaded_) {
            viewsLoaded_ = true;
            kit::startDetached("tools", loadViews());
        }
    });
}

// Accepts a string as first argument and ignores the rest: a list holding the number 42 is
// dropped, as is text that does not parse or that arrives before there is a runner. Drops are
// silent.
void ToolRunScreen::onPageMessage(const QVariantList& arguments) {
    if (arguments.isEmpty() || arguments.first().typeId() != QMetaType::QString)
        return;
    const std::optional<ToolFrameMessage> message = parseFrameMessageText(arguments.first().toString());
    if (!message || !runner_)
        return;
    kit::startDetached("tools",
                       runner_->handle(*message, [alive = guard_.token(), this](const boost::json::object& reply) {
                           if (alive)
                               post(reply);
                       }));
}

void ToolRunScreen::post(const boost::json::object& message) {
    if (!view_)
        return;
    // Sits after the view check, so a test sees just the messages that really go to a view.
    if (postedForTesting)
        postedForTesting(message);
    // View and script are parameters, not captures: parameters are copied into the coroutine's
    // frame, while this temporary closure dies at the end of the statement. The view is used only
    // before the await.
    kit::startDetached("tools", [](services::WebView* view, QString script) -> QCoro::Task<void> {
        auto run = view->evaluateScript(std::move(script));
        co_await std::move(run);
    }(view_.get(), hostMessageScript(message)));
}

// Queries one view after another and posts each result as it comes. A failing view is logged and
// skipped: if the second of three throws, the first and third still reach the page.
QCoro::Task<void> ToolRunScreen::loadViews() {
    const kit::LifeToken alive = guard_.token();
    if (!run_ || !api_)
        co_return;
    // API, id and view list are copied because a new load() can replace run_ and api_ while a
    // query is awaited.
    const std::shared_ptr<TorvelToolApi> api = api_;
    const QString runId = run_->id;
    const QList<TorvelToolViewRef> views = run_->views;
    for (const TorvelToolViewRef& ref : views) {
        try {
            const QString viewId = ref.id;
            auto querying = api->view(runId, viewId);
            const TorvelToolViewData data = co_await std::move(querying);
            if (!alive)
                co_return;
            post(hostViewResult(data.viewId, data.result));
        } catch (const std::exception& error) {
            if (!alive)
                co_return;
            qWarning().noquote() << "[tools] view query failure:" << error.what();
        }
    }
}

// Shows the acknowledgement sheet again and records the answer. What the tool collects is taken
// from the tools list and, when the tool is not found there, worked out from the run's actions.
QCoro::Task<void> ToolRunScreen::askAckAgain() {
    const kit::LifeToken alive = guard_.token();
    if (!run_)
        co_return;
    // A copy, so the id acknowledged at the end is that of the tool named on the sheet even if
    // run_ is replaced meanwhile.
    const TorvelToolRun run = *run_;
    // Unset means the tool was not found. An empty list means it was found and collects nothing,
    // and that is not worked out again.
    std::optional<QStringList> collects;
    const auto tools = container_.read(torvelToolsProvider);
    if (const auto* list = tools.valueOrNull())
        for (const TorvelToolItem& item : *list)
            if (item.id == run.id) {
                collects = item.collects;
                break;
            }
    if (!collects) {
        collects = QStringList();
        // Each break keeps an entry single: three actions that use a location and one that takes a
        // photo give "location", "photo".
        for (const TorvelToolAction& action : run.actions)
            if (action.location != QLatin1String("none")) {
                collects->append(QStringLiteral("location"));
                break;
            }
        for (const TorvelToolAction& action : run.actions)
            if (action.photo != QLatin1String("none")) {
                collects->append(QStringLiteral("photo"));
                break;
            }
    }
    auto asking = showToolAckSheet(this, *collects, run.name);
    const bool confirmed = co_await std::move(asking);
    // Declining ends here without a message, and nothing is recorded.
    if (!alive || !confirmed)
        co_return;
    auto acknowledging = container_.notifier(torvelToolsProvider).acknowledge(run.id);
    const bool saved = co_await std::move(acknowledging);
    if (!alive)
        co_return;
    if (!saved)
        kit::ui::showSnackBar(this, kit::ui::SnackBarOptions{currentLocalizations().toolsAckFailed()});
}

} // namespace vl

/*
 * Shows an author's HTML document in a web view and lets its script reach the app. The first show
 * builds the services and the bridge and loads the kit; then the frame is made, its relay script
 * and handler are set, and the document is loaded. Envelopes from the page arrive in onMessage(),
 * which answers a hello, lays native widgets over reported slots, or passes a call to the bridge.
 * Replies and change events go back through post() as scripts, a reply under its call's id. A
 * LifeToken or a QPointer is tested wherever work may resume after the view is gone.
 */
#include "app/screens/page/web/torvel_html_view.h"

#include "app/board/board_config.h"
#include "app/board/table_write_access.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_chrome.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_layout_scope.h"
#include "app/screens/page/widget_card.h"
#include "app/auth/auth_controller.h"
#include "app/widgets/web_view_unavailable.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar_host.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

#include <boost/json/parse.hpp>

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

boost::json::string viewJsonText(const QString& s) { return boost::json::string(s.toStdString()); }

// The web view hands calls over as variants; the bridge reads JSON.
boost::json::object toJson(const QVariantMap& map) {
    // Goes through compact JSON text, since Qt and Boost share no value type. Text that does not
    // parse, or whose top value is not an object, becomes an empty object, so the caller needs no
    // error path of its own.
    const QByteArray text = QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text.toStdString(), error);
    return !error && value.is_object() ? value.get_object() : boost::json::object{};
}

} // namespace

// The view's services for its bridge; they outlive the view, so each checks that it is still there.
class TorvelHtmlViewServices : public TorvelHtmlServices {
public:
    explicit TorvelHtmlViewServices(TorvelHtmlView* view) : view_(view) {}

    // Read afresh at each call, so a permission that arrives after the view was built counts.
    // Without a container `allowed` stays empty, and boardCanEdit() decides from the widget's
    // properties and that unknown.
    bool canWrite() override {
        if (!view_)
            return false;
        const auto& widget = view_->context_.widget;
        std::optional<bool> allowed;
        if (auto* container = view_->context_.host.container)
            allowed = readTableWriteAllowed(*container, widget.dataTableId);
        return boardCanEdit(widget.properties, allowed);
    }

    // Gives none while the sign-in state is loading, failed or without a user; a read that throws
    // ends the same way, so the page sees "no user" and not a failed call.
    std::optional<boost::json::object> user() override {
        if (!view_ || !view_->context_.host.container)
            return std::nullopt;
        try {
            const auto value = view_->context_.host.container->read(authControllerProvider);
            const AuthState* state = value.hasError() ? nullptr : value.valueOrNull();
            if (!state || !state->user)
                return std::nullopt;
            return boost::json::object{{"id", state->user->id}, {"name", viewJsonText(state->user->name)}};
        } catch (...) {
            return std::nullopt;
        }
    }

    // Works by changing slot keys: a refresh of slot "a" turns its key from slot-a-0-0 into
    // slot-a-0-1, and one without an id turns it into slot-a-1-0. rebuildSlots() finds no host
    // under the new key, builds a fresh one and deletes the old. While the view is hidden the
    // request is dropped, not kept for later.
    void refresh(std::optional<QString> slotId) override {
        if (!view_ || !view_->isVisible())
            return;
        if (slotId)
            ++view_->slotRefresh_[*slotId];
        else
            ++view_->allSlotsRefresh_;
        view_->rebuildSlots();
    }

    // The answer tells whether the page is in the loaded list. The path is opened only if the view
    // is also visible and the host gave an open callback, so true does not by itself mean that the
    // page changed.
    bool navigate(const QString& pageId) override {
        if (!view_ || !view_->context_.host.container)
            return false;
        const auto pages = view_->context_.host.container->read(pageControllerProvider);
        const auto* list = pages.hasError() ? nullptr : pages.valueOrNull();
        if (!list || !pageById(list, pageId))
            return false;
        if (view_->isVisible() && view_->context_.host.open)
            view_->context_.host.open(QStringLiteral("/page/") + pageId);
        return true;
    }

    void toast(const QString& text, const QString& kind) override {
        if (!view_ || !view_->isVisible() || text.isEmpty())
            return;
        kit::ui::SnackBarOptions options;
        options.text = text;
        options.durationMs = 4000;
        // Any kind other than "error", an unknown one included, gets the standard tone.
        options.tone = kind == QLatin1String("error") ? kit::ui::SnackBarTone::Error : kit::ui::SnackBarTone::Standard;
        kit::ui::showSnackBar(view_.data(), options);
    }

    // A hidden or destroyed view answers false, the same as a member who declines, so the caller
    // needs no third outcome.
    QCoro::Task<bool> confirm(QString message, std::optional<QString> label, bool destructive) override {
        if (!view_ || !view_->isVisible())
            co_return false;
        const AppLocalizations& l10n = currentLocalizations();
        kit::ui::ConfirmDialogOptions options;
        options.message = message;
        options.cancelLabel = l10n.torvelHtmlCancel();
        options.confirmLabel = label.value_or(l10n.torvelHtmlConfirm());
        options.destructive = destructive;
        auto shown = kit::ui::showConfirmDialog(view_, options);
        const bool answer = co_await std::move(shown);
        co_return answer;
    }

    // Each way out answers {"reason": "closed"}: an unknown dialog id, a hidden view, or a sheet
    // that was shown and closed. The answer is made first because the view may be gone when the
    // sheet ends; nothing after the wait touches view_.
    QCoro::Task<boost::json::value> openDialog(QString dialogId) override {
        boost::json::value closed = boost::json::object{{"reason", "closed"}};
        if (!view_ || !view_->props_ || !view_->isVisible())
            co_return closed;
        // Points into the view's own props_, so it is used only before the wait below.
        const TorvelHtmlDialog* dialog = nullptr;
        for (const auto& d : view_->props_->dialogs)
            if (d.id == dialogId) {
                dialog = &d;
                break;
            }
        if (!dialog)
            co_return closed;
        const WidgetConfigDto config = resolveTorvelWidget(dialog->widget, PageLayoutScope::of(view_),
                                                           view_->context_.widget.id, dialog->widgetId);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        if (!dialog->title.isEmpty()) {
            auto* title = new QLabel(dialog->title, content);
            title->setObjectName(QStringLiteral("torvelDialogTitle"));
            title->setProperty("textRole", QStringLiteral("titleMedium"));
            column->addWidget(title);
        }
        column->addWidget(view_->slotWidget(config));
        // The title and the widget sit at the top of a sheet taller than they are.
        column->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("torvelDialogScroll"));
        // Lets the content grow to the size of the sheet; without this the stretch above would
        // have no spare height to take up.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus); // Tab reaches the widget's controls themselves
        scroll->setWidget(content);
        // Built on the window, not on the view, whose height follows the document and may be far
        // smaller than a dialog needs.
        auto* sheet = new kit::ui::BottomSheet(view_->window(), scroll);
        sheet->setDragSizes({0.25, 0.85, 0.95});
        kit::ui::SheetDragHandle* handle = sheet->dragHandle();
        bindText(
            handle, [](const AppLocalizations& l) { return l.torvelHtmlDialogHeight(); },
            [handle](const QString& name) { handle->setAccessibleName(name); });
        auto shown = sheet->exec();
        co_await std::move(shown);
        co_return closed;
    }

    // An event answers no call, so it gets an id made from the clock: at 5 ms it would be "e5000".
    // Unlike refresh() and toast() it is also sent while the view is hidden, so the page's data
    // does not fall behind.
    void emitChange(std::int64_t tableId) override {
        if (!view_)
            return;
        view_->post(QStringLiteral("e") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000),
                    QStringLiteral("event"), boost::json::object{{"name", "change"}, {"tableId", tableId}});
    }

private:
    // Becomes null by itself when the view is destroyed, while a running call may still hold this
    // object through the bridge.
    QPointer<TorvelHtmlView> view_;
};

TorvelHtmlView::TorvelHtmlView(PageWidgetContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("torvelHtmlView"));
    // Asked as the view is built, so the answer is there when the document's first write comes: a write
    // to a read-only table is then refused here instead of reaching the service.
    if (auto* container = context_.host.container)
        watchTableWriteAllowed(*container, context_.widget.dataTableId, writeAccess_, [](std::optional<bool>) {});
    // Empty when the properties cannot be read. The notice is then all the view shows, without a
    // fixed height, and start() does nothing because it tests props_ again.
    props_ = TorvelHtmlProps::parse(context_.widget.properties);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!props_) {
        auto* card = new NoticeCard(
            QStringLiteral("circle-alert"), [](const AppLocalizations& l) { return l.torvelHtmlUnreadable(); },
            QStringLiteral("torvel-html-unreadable"), this);
        layout->addWidget(card);
        return;
    }
    // Holds the starting height until the document reports its own in a slots message.
    setFixedHeight(static_cast<int>(height_));
    placeholder_ = makePageLoadingFace(this);
    layout->addWidget(placeholder_);
}

TorvelHtmlView::~TorvelHtmlView() {
    // Slot hosts are children of this widget; the frame's widget is too, and goes with its view.
    for (auto& host : slotHosts_)
        delete host.data();
    // Taken out of the child list first, so that QWidget's clean-up of children, which runs after
    // this body, does not reach a widget that the frame deals with itself.
    if (frame_ && frame_->widget())
        frame_->widget()->setParent(nullptr);
    frame_.reset();
}

// Loading waits for the first show, so a view that is never shown makes no frame and no bridge.
// Later shows find started_ set and keep the document as it is.
void TorvelHtmlView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        start();
    }
}

// The bridge gets its own copy of the props and shared pointers to the rest, so a call under way
// does not depend on the view's members. Without a container data and api stay null, and the
// bridge is made all the same.
void TorvelHtmlView::start() {
    if (!props_)
        return;
    services_ = std::make_shared<TorvelHtmlViewServices>(this);
    std::shared_ptr<BoardDataSource> data;
    std::shared_ptr<BoardViewsApi> api;
    if (auto* container = context_.host.container) {
        data = container->read(boardDataSourceProvider);
        api = container->read(boardViewsApiProvider);
    }
    bridge_ = std::make_shared<TorvelHtmlBridge>(services_, *props_, data, api);
    const kit::LifeToken alive = guard_.token();
    // The view and its token are passed as parameters, not captured: parameters are copied into
    // the coroutine's frame, while captures live in the lambda object, a temporary that is gone
    // once the coroutine first waits.
    kit::startDetached("torvel_html", [](TorvelHtmlView* self, kit::LifeToken alive) -> QCoro::Task<void> {
        auto load = TorvelHtmlKit::load();
        const auto kit = co_await std::move(load);
        if (!alive || !kit)
            co_return; // a kit that cannot be read leaves the spinner
        self->showFrame(*kit);
    }(this, alive));
}

// Narrows the app's locale to the two codes handed to the document: "ko_KR" gives "ko", while
// "ja", or no scope at all, gives "en".
QString TorvelHtmlView::languageCode() const {
    auto* scope = LocalizationScope::current();
    return scope && scope->localeCode().startsWith(QLatin1String("ko")) ? QStringLiteral("ko") : QStringLiteral("en");
}

void TorvelHtmlView::showFrame(const TorvelHtmlKit& kit) {
    services::WebViewFactory* factory = PlatformServices::webViewFactory();
    services::WebViewSettings settings;
    settings.transparentBackground = true;
    // Scrolling is off because the widget itself takes the height the document reports. It also
    // keeps the slot hosts in place, as their rectangles are used without any scroll offset.
    settings.scrollEnabled = false;
    settings.zoomEnabled = false;
    settings.profile = QStringLiteral("torvel-html");
    if (factory)
        frame_ = factory->create(settings, this);
    if (placeholder_) {
        // Hidden at once because deleteLater() waits for the event loop; until then the loading
        // face would share the layout with the frame or the notice.
        placeholder_->hide();
        placeholder_->deleteLater();
        placeholder_ = nullptr;
    }
    // Returning here leaves posterReady_ false and kit_ empty, so post() and reloadDocument() do
    // nothing from then on.
    if (!frame_) {
        // Without a web engine the widget says why, never an endless spinner.
        layout()->addWidget(new NoticeCard(
            QStringLiteral("circle-alert"), [](const AppLocalizations& l) { return webViewUnavailableText(l); },
            QStringLiteral("torvel-html-no-engine"), this));
        return;
    }
    layout()->addWidget(frame_->widget());
    // The script, the handler and the navigation delegate are all set before reloadDocument()
    // loads anything. A script meant for the document's start would miss a document already
    // loading.
    frame_->addUserScript({torvelHtmlRelayScript(),
                           services::ScriptInjectionTime::DocumentStart,
                           services::ScriptWorld::Isolated,
                           true,
                           {}});
    frame_->addScriptHandler(QStringLiteral("vl"),
                             [alive = guard_.token(), this](services::ScriptMessage message) -> QCoro::Task<QVariant> {
                                 // Only the document's own window holds the relay's port, and only the main frame
                                 // reaches handlers.
                                 if (alive && message.isMainFrame && !message.arguments.isEmpty() &&
                                     message.arguments.first().typeId() == QMetaType::QVariantMap)
                                     onMessage(toJson(message.arguments.first().toMap()));
                                 // The handler's own answer is empty on purpose: a reply may take
                                 // long, so it is sent later by post() under the id of the
                                 // envelope.
                                 co_return QVariant();
                             });
    // The frame follows a navigation only on Allow. OpenOutside is cancelled here as well and its
    // address handed to the platform's launcher; where there is no launcher, nothing opens.
    frame_->setNavigationDelegate([](const services::NavigationRequest& request) {
        const TorvelNavigation decision = torvelNavigationFor(request.url, request.isMainFrame,
                                                              request.kind == services::NavigationRequest::Kind::Link,
                                                              request.userGesture, request.newWindow);
        if (decision == TorvelNavigation::Allow)
            return services::NavigationDecision::Allow;
        if (decision == TorvelNavigation::OpenOutside)
            if (auto* launcher = PlatformServices::urlLauncher())
                kit::startDetached("torvel_html", launcher->launch(request.url));
        return services::NavigationDecision::Cancel;
    });
    // Set before the document is loaded, since post() drops everything until then and the page's
    // hello would get no "ready".
    posterReady_ = true;
    // Kept because each change of theme or language builds the document anew from it.
    kit_ = kit;
    reloadDocument();
    connect(&kit::theme::ThemeManager::instance(), &kit::theme::ThemeManager::themeChanged, this,
            [this] { reloadDocument(); });
    if (auto* scope = LocalizationScope::current())
        connect(scope, &LocalizationScope::localeChanged, this, [this] { reloadDocument(); });
}

// A reload throws away the state of the page's script, so it is skipped when the new text equals
// the loaded one. A switch from "ja" to "en", for example, gives the code "en" both times and
// changes nothing in what the document is built from.
void TorvelHtmlView::reloadDocument() {
    if (!frame_ || !kit_ || !props_)
        return;
    const bool dark = kit::theme::ThemeManager::instance().isDark();
    QString document = torvelHtmlDocument(*props_, *kit_, dark, languageCode());
    if (document == loadedDocument_)
        return;
    loadedDocument_ = std::move(document);
    frame_->loadHtml(loadedDocument_, QUrl());
}

void TorvelHtmlView::post(const QString& id, const QString& type, const boost::json::value& payload) {
    if (!posterReady_ || !frame_)
        return;
    const QString script = postEnvelopeScript(id, type, payload);
    if (postedForTesting)
        postedForTesting(script);
    // The frame pointer is used once, before the wait; what the script returns is not looked at.
    kit::startDetached("torvel_html", [](services::WebView* frame, QString script) -> QCoro::Task<void> {
        auto run = frame->evaluateScript(std::move(script));
        co_await std::move(run);
    }(frame_.get(), script));
}

// An envelope that fromJson() rejects is dropped without a reply. A hello is answered at once, a
// slots report gets no answer, and whatever is left is taken as a call for the bridge.
void TorvelHtmlView::onMessage(const boost::json::object& envelope) {
    if (receivedForTesting)
        receivedForTesting(envelope);
    auto message = TorvelHtmlMessage::fromJson(envelope);
    if (!message)
        return;
    const QString& id = message->id;
    if (message->kind == TorvelHtmlMessage::Kind::Hello) {
        // Used when the window has no height yet, so that the page does not start with a viewport
        // of zero.
        int viewport = 800;
        if (QWidget* top = window(); top && top->height() > 0)
            viewport = top->height();
        post(id, QStringLiteral("ready"),
             boost::json::object{
                 {"pageId", viewJsonText(context_.pageId)},
                 {"mode", "view"},
                 {"theme", kit::theme::ThemeManager::instance().isDark() ? "dark" : "light"},
                 {"locale", viewJsonText(languageCode())},
                 {"viewportHeight", viewport},
             });
        return;
    }
    if (message->kind == TorvelHtmlMessage::Kind::Slots) {
        // The whole report is ignored while the view is hidden, its height included; the last
        // known height and slots stay in force.
        if (!isVisible())
            return;
        if (message->documentHeight) {
            // Held between 1 and 20000, then rounded up so that the last part of a pixel is not
            // cut off: 412.3 gives 413, 0 gives 1 and 50000 gives 20000.
            height_ = std::clamp(*message->documentHeight, 1.0, 20000.0);
            setFixedHeight(static_cast<int>(std::ceil(height_)));
        }
        // Stored and not just passed on, because refresh() rebuilds from the last report without
        // asking the page for a new one.
        slotRects_ = message->slotRects;
        rebuildSlots();
        return;
    }
    // Each call runs on its own and the next envelope does not wait for it. A later call may
    // therefore be answered first, and the page has to match answers by id.
    kit::startDetached("torvel_html", answerCall(id, message->method, std::move(message->args)));
}

QCoro::Task<void> TorvelHtmlView::answerCall(QString id, QString method, boost::json::array args) {
    const kit::LifeToken alive = guard_.token();
    // This local pointer keeps the bridge alive until the call ends, even if the view is destroyed
    // meanwhile.
    std::shared_ptr<TorvelHtmlBridge> bridge = bridge_;
    if (!bridge)
        co_return;
    boost::json::object result;
    try {
        auto call = bridge->call(method, std::move(args));
        boost::json::value answer = co_await std::move(call);
        result = {{"ok", true}, {"value", std::move(answer)}};
    } catch (const BridgeError& error) {
        // A refusal is still a "result" envelope, with ok false and the error's JSON in place of a
        // value, so the page learns of it under the same id.
        result = {{"ok", false}, {"error", error.toJson()}};
    }
    // Tested after the wait: with the view gone there is no frame to post to, and the result is
    // let go though the call itself has run.
    if (alive)
        post(id, QStringLiteral("result"), result);
}

QStringList TorvelHtmlView::slotKeys() const {
    QStringList keys;
    for (auto it = slotHosts_.constBegin(); it != slotHosts_.constEnd(); ++it)
        if (it.value())
            keys << it.key();
    // QHash has no fixed order, so the keys are sorted to give the same list for the same slots.
    keys.sort();
    return keys;
}

// Access level and page title are asked for as the widget is built. The depth is one more than
// this view's, so a view at depth 2 builds its slot and dialog widgets at depth 3.
QWidget* TorvelHtmlView::slotWidget(const WidgetConfigDto& config) {
    return buildPageWidget(context_.host, config, context_.currentAccessLevel(), context_.pageId,
                           context_.currentPageTitle(), context_.depth + 1);
}

// Brings the hosts in line with slotRects_. Hosts still wanted move from slotHosts_ to `kept` and
// hold their state; those left behind are deleted at the end. A slot reported as invisible thus
// loses its host and gets a new one when it returns.
void TorvelHtmlView::rebuildSlots() {
    if (!props_)
        return;
    QHash<QString, QPointer<QWidget>> kept;
    const QList<WidgetConfigDto> pageWidgets = PageLayoutScope::of(this);
    for (const SlotRect& rect : slotRects_) {
        // Written as "not greater than zero" so that a size that is not a number is skipped too.
        if (!rect.visible || !(rect.width > 0) || !(rect.height > 0))
            continue;
        const TorvelHtmlSlot* slot = nullptr;
        for (const auto& s : props_->declaredSlots)
            if (s.id == rect.id) {
                slot = &s;
                break;
            }
        // A document can place only slots declared in its properties; other ids are passed over.
        if (!slot)
            continue;
        // The id with both refresh counters: slot "chart" after one refresh of all slots and two
        // of its own has the key slot-chart-1-2.
        const QString key =
            QStringLiteral("slot-%1-%2-%3").arg(rect.id).arg(allSlotsRefresh_).arg(slotRefresh_.value(rect.id, 0));
        // A slot reported twice keeps one host, at the later rectangle: a second host would load the same data.
        QPointer<QWidget> host = kept.value(key);
        // take() removes the host from slotHosts_, which is what saves it from the deletion below.
        // A host destroyed elsewhere comes back as null and is built again.
        if (!host)
            host = slotHosts_.take(key);
        if (!host) {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(key);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(
                slotWidget(resolveTorvelWidget(slot->widget, pageWidgets, context_.widget.id, slot->widgetId)));
            host = scroll;
        }
        // Document coordinates serve as widget coordinates because the frame fills the view
        // without margins. Fractions are cut off, so an x of 10.7 becomes 10.
        host->setGeometry(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                          static_cast<int>(rect.height));
        // A child added to a visible parent stays hidden until shown. Raising it puts it above the
        // web view, and above the hosts of slots earlier in the report.
        host->show();
        host->raise();
        kept.insert(key, host);
    }
    for (auto& stale : slotHosts_)
        delete stale.data();
    slotHosts_ = kept;
}

} // namespace vl

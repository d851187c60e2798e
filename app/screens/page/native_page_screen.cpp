/*
 * Shows one page as a scrolling column of widget views built from its stored layout. The first
 * show starts load(), which fetches the layout, orders its widgets, passes the full list to the
 * layout scope and rebuilds the column; present() then picks the loading, error or content face
 * from what is known so far. Title and access level take a separate path: they come from the page
 * list, are written into a shared PageFacts and follow later changes of list and language. The
 * facts are ready before the first load, because the views are built with them.
 */
#include "app/screens/page/native_page_screen.h"

#include "app/board/page_content_controller.h"
#include "app/l10n/bind_text.h"
#include "app/page_list/favorite_pages.h"
#include "app/screens/page/page_chrome.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_layout_scope.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/accessible_role.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// A missing property, one that is not a string and an empty string all mean an ordinary widget.
bool isHtmlShadow(const WidgetConfigDto& widget) {
    const auto* parent = widget.properties.if_contains("__torvelHtmlParent");
    return parent && parent->is_string() && !parent->get_string().empty();
}

// All four must be present. The sort in orderedPageWidgets() dereferences startX and startY
// unchecked and relies on this test.
bool hasGridCoords(const WidgetConfigDto& widget) {
    return widget.startX && widget.startY && widget.width && widget.height;
}

QCoro::Task<PageLayoutContentDto> loadLayout(PageContentController& controller, QString pageId) {
    auto loading = controller.loadLayout(std::move(pageId));
    co_return co_await std::move(loading);
}

} // namespace

// Leaves out design widgets and shadows, then lists placed widgets by row and column and the
// others after them. With A at x 2, y 1, B at x 1, y 2, C without coordinates and D at x 1, y 1,
// the result is D, A, B, C.
QList<WidgetConfigDto> orderedPageWidgets(const QList<WidgetConfigDto>& widgets) {
    QList<WidgetConfigDto> placed;
    QList<WidgetConfigDto> rest;
    for (const WidgetConfigDto& widget : widgets) {
        if (widget.type == QLatin1String("sidebarDesign") || widget.type == QLatin1String("headerIconDesign") ||
            isHtmlShadow(widget))
            continue;
        (hasGridCoords(widget) ? placed : rest).append(widget);
    }
    // Stable, so widgets that start in the same cell keep the order of the layout.
    std::stable_sort(placed.begin(), placed.end(), [](const WidgetConfigDto& a, const WidgetConfigDto& b) {
        return *a.startY != *b.startY ? *a.startY < *b.startY : *a.startX < *b.startX;
    });
    placed.append(rest);
    return placed;
}

// A null list stands for pages not loaded or failed. The result is a copy, so it stays valid when
// the list is replaced.
std::optional<PageDto> pageById(const QList<PageDto>* pages, const QString& pageId) {
    if (!pages)
        return std::nullopt;
    for (const PageDto& page : *pages)
        if (page.id == pageId)
            return page;
    return std::nullopt;
}

// An empty name counts as missing, which lets the caller put its fallback title there instead of a
// blank one.
std::optional<QString> pageTitleFor(const QList<PageDto>* pages, const QString& pageId) {
    const auto page = pageById(pages, pageId);
    if (!page || page->name.isEmpty())
        return std::nullopt;
    return page->name;
}

namespace {

void applyPageFacts(kit::ProviderContainer& container, const QString& pageId, PageFacts* facts) {
    const auto pages = container.read(pageControllerProvider);
    // A state with an error is treated as having no list, so the fallback title and no access
    // level are set.
    const QList<PageDto>* list = pages.hasError() ? nullptr : pages.valueOrNull();
    const auto page = pageById(list, pageId);
    facts->set(pageTitleFor(list, pageId).value_or(currentLocalizations().pageFallbackTitle()),
               page ? page->accessLevel : std::nullopt);
}

} // namespace

// The caller must keep the returned subscription for as long as the facts should follow the page
// list. The container is captured by reference and has to outlive it.
kit::Subscription followPageFacts(kit::ProviderContainer& container, const QString& pageId, PageFacts* facts) {
    // The subscription belongs to the caller and may outlast the facts; the guarded pointer turns
    // a late call into a no-op.
    const QPointer<PageFacts> target(facts);
    auto apply = [&container, pageId, target] {
        if (target)
            applyPageFacts(container, pageId, target);
    };
    bindTexts(facts, [apply](const AppLocalizations&) { apply(); });
    apply();
    return container.watch(pageControllerProvider, [apply](const auto&) { apply(); });
}

NativePageScreen::NativePageScreen(kit::ProviderContainer& container, QString pageId, PageWidgetHost host,
                                   std::function<void()> back, QWidget* parent)
    : QWidget(parent), container_(container), pageId_(std::move(pageId)), host_(std::move(host)) {
    setObjectName(QStringLiteral("nativePageScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    topBar_ = new PageTopBar(std::move(back), this);
    outer->addWidget(topBar_);

    scope_ = new PageLayoutScope(this);
    outer->addWidget(scope_, 1);
    facts_ = new PageFacts(this);
    // Filled in before any view is built, since fillViews() passes host_ to each of them.
    host_.facts = facts_;
    host_.container = &container_;

    faces_ = new QStackedLayout(scope_);
    loadingFace_ = makePageLoadingFace(scope_);
    faces_->addWidget(loadingFace_);

    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("pageScroll"));
    // The page body takes focus to scroll by keyboard: tools read it as the page's document.
    kit::ui::announceAs(area, QAccessible::Document);
    area->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the viewport, which is why the horizontal scroll bar can stay
    // off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("pageContent"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(16, 16, 16, 16);
    columnLayout_->setSpacing(12);
    area->setWidget(column_);
    pull_ = new PullToRefresh(
        area, [this]() { return load(); }, scope_);
    faces_->addWidget(pull_);

    bindStyle(this, [this, area](const kit::theme::ThemeData& theme) {
        const QString background = QColor::fromRgba(theme.scaffoldBackground).name();
        // Selecting by object name keeps the background from spreading to the views inside the
        // page.
        setStyleSheet(QStringLiteral("QWidget#nativePageScreen { background: %1; }").arg(background));
        area->setStyleSheet(
            QStringLiteral("QScrollArea#pageScroll, QWidget#pageContent { background: %1; }").arg(background));
    });

    pagesWatch_ = container_.watch(pageControllerProvider, [this](const auto&) { applyFacts(); });
    bindTexts(this, [this](const AppLocalizations&) { applyFacts(); });
    applyFacts();
    present();
}

NativePageScreen::~NativePageScreen() = default;

QString NativePageScreen::title() const { return topBar_->title(); }

void NativePageScreen::applyFacts() {
    // The facts come first, as the top bar and the accessible name read the title back from them.
    applyPageFacts(container_, pageId_, facts_);
    topBar_->setTitle(facts_->title());
    // The page body is named after the page.
    if (auto* body = findChild<QWidget*>(QStringLiteral("pageScroll")))
        body->setAccessibleName(facts_->title());
}

// Runs on every show, also when the screen comes back; the two flags limit loading and recording
// to the first one.
void NativePageScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        kit::startDetached("pages", load());
    }
    if (!recorded_) {
        // Set before the timer fires, so showing the screen twice in a row queues one visit. The
        // timer is bound to this object and does not fire once it is destroyed.
        recorded_ = true;
        // After the first frame, and only while the page is still shown.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                return;
            kit::startDetached("pages", recordRecentPage(container_, pageId_));
            emit recordedVisit();
        });
    }
}

// Runs for the first show, a pull and the retry button. A failed request leaves ordered_
// untouched, and present() relies on that to keep the earlier page up.
QCoro::Task<void> NativePageScreen::load() {
    const kit::LifeToken alive = guard_.token();
    loading_ = true;
    error_ = nullptr;
    present();
    auto& controller = container_.notifier(pageContentControllerProvider);
    try {
        auto loading = loadLayout(controller, pageId_);
        const PageLayoutContentDto layout = co_await std::move(loading);
        if (!alive)
            co_return;
        ordered_ = orderedPageWidgets(layout.widgets);
        ++reloads_;
        loading_ = false;
        // The scope gets the whole layout, including the widgets orderedPageWidgets() left out,
        // and gets it before the views are built, so a view that consults it finds this load's
        // data.
        scope_->setWidgets(std::make_shared<const QList<WidgetConfigDto>>(layout.widgets));
        fillViews();
    } catch (...) {
        // The screen may have been destroyed during the wait, so the failure path needs the same
        // check as the success path.
        if (!alive)
            co_return;
        error_ = std::current_exception();
        loading_ = false;
    }
    present();
}

void NativePageScreen::fillViews() {
    // takeAt() hands over the layout item but not its widget, so both are disposed of here; a
    // stretch has no widget. The old view is hidden at once because deleteLater() removes it only
    // when control returns to the event loop.
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Also reached when the layout had widgets but all were left out. The notice sits centred
    // between two stretches and carries no "viewKey", so views() is empty.
    if (ordered_.isEmpty()) {
        auto* notice = makePageNotice(
            QStringLiteral("pageNoContent"), [](const AppLocalizations& l) { return l.pageNoContent(); }, column_);
        columnLayout_->addStretch(1);
        columnLayout_->addWidget(notice);
        columnLayout_->addStretch(1);
        return;
    }
    for (const WidgetConfigDto& widget : ordered_) {
        QWidget* view = buildPageWidget(host_, widget, facts_->accessLevel(), pageId_, facts_->title());
        // The load counter makes the key differ between loads: widget 7 gets "2-7" when reloads_
        // is 2 and "3-7" after the next load.
        view->setProperty("viewKey", QStringLiteral("%1-%2").arg(reloads_).arg(widget.id));
        columnLayout_->addWidget(view);
    }
    columnLayout_->addStretch(1);
}

// Goes by the property, which passes over the stretch and the notice for an empty page.
QList<QWidget*> NativePageScreen::views() const {
    QList<QWidget*> out;
    for (int i = 0; i < columnLayout_->count(); ++i)
        if (QWidget* w = columnLayout_->itemAt(i)->widget(); w && w->property("viewKey").isValid())
            out.append(w);
    return out;
}

// The loading and error faces need an empty ordered_. A page that loaded without widgets therefore
// shows the loading face again on a reload, while one with widgets stays visible.
void NativePageScreen::present() {
    if (loading_ && ordered_.isEmpty()) {
        faces_->setCurrentWidget(loadingFace_);
        return;
    }
    if (error_ && ordered_.isEmpty()) {
        // The error face is built for one failure, so a new failure needs a new face; the old one
        // leaves the stack first.
        if (errorFace_) {
            faces_->removeWidget(errorFace_);
            errorFace_->hide();
            errorFace_->deleteLater();
        }
        errorFace_ = makePageErrorFace([](const AppLocalizations& l) { return l.pageLoadFailed(); }, error_,
                                       [this] { kit::startDetached("pages", load()); }, scope_);
        faces_->addWidget(errorFace_);
        faces_->setCurrentWidget(errorFace_);
        return;
    }
    // Widgets of an earlier load stay while a reload runs, and when it fails.
    faces_->setCurrentWidget(pull_);
}

// Adds no behaviour of its own: the page fills it without margins and receives all the arguments.
AdaptivePageScreen::AdaptivePageScreen(kit::ProviderContainer& container, QString pageId, PageWidgetHost host,
                                       std::function<void()> back, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("adaptivePageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new NativePageScreen(container, std::move(pageId), std::move(host), std::move(back), this);
    layout->addWidget(page_);
}

} // namespace vl

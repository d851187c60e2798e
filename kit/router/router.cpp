/*
 * Turns a location into pages on screen. The matcher resolves it to a chain of routes, apply()
 * converts the chain into page entries, and those go to the root navigator or, for a match inside
 * a shell, to the navigator of its branch. push and pushOnCurrent instead add one page on top and
 * wait for its completion. The shell sits in the root navigator as a single page under a fixed
 * key, and finding that key on top is how the router decides that a branch, not the root, is what
 * the user sees.
 */
#include "kit/router/router.h"

#include "kit/router/stateful_navigation_shell.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vl::kit::router {

namespace {

// Route pages get their key from RouteState::pageKey(), which contains a '|', so none of them can
// be mistaken for the shell page.
constexpr auto kShellKey = "@shell";

QWidget* defaultErrorPage(const RouteState& state) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("routerErrorPage"));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QObject::tr("Page not found"), page);
    title->setObjectName(QStringLiteral("routerErrorTitle"));
    // The location came from outside; never let it render as markup.
    auto* detail = new QLabel(state.error, page);
    detail->setObjectName(QStringLiteral("routerErrorDetail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(detail, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

// The matcher keeps a pointer to the member config_, not to the argument, so config_ must stay
// declared before matcher_. The constructor ends by navigating, so the first locationChanged fires
// before anyone can be connected to it.
Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), matcher_(&config_), root_(new Navigator) {
    root_->setObjectName(QStringLiteral("rootNavigator"));
    if (!config_.rootNavigatorKey) {
        config_.rootNavigatorKey = std::make_shared<NavigatorKey>();
    }
    config_.rootNavigatorKey->attach(root_.data());
    // With this default in place showError can call the builder without testing it.
    if (!config_.errorBuilder) {
        config_.errorBuilder = defaultErrorPage;
    }
    go(config_.initialLocation);
}

// root_ is a QPointer and reads null once the widget tree has deleted the navigator, so it is not
// deleted twice.
Router::~Router() {
    // The navigator belongs to whatever widget tree it was placed in; delete it only if unplaced.
    if (root_ && !root_->parent()) {
        delete root_;
    }
}

PageEntry Router::entryFor(const MatchedRoute& matched) const {
    PageEntry entry;
    entry.key = matched.state.pageKey();
    entry.location = matched.state.location.toString();
    entry.transition = matched.route->transition;
    // The lambda captures copies, so the entry can still build its page after the RouteMatch it
    // came from is gone.
    const PageBuilder builder = matched.route->builder;
    const RouteState state = matched.state;
    entry.build = [builder, state] { return builder ? builder(state) : nullptr; };
    return entry;
}

std::vector<PageEntry> Router::pagesFor(const RouteMatch& match) const {
    std::vector<PageEntry> pages;
    for (std::size_t i = 0; i < match.chain.size(); ++i) {
        const MatchedRoute& matched = match.chain[i];
        if (!matched.route->builder) {
            continue;
        }
        PageEntry entry = entryFor(matched);
        // A parent page shows its own part of the location, the deepest one the whole location.
        if (i + 1 < match.chain.size()) {
            // For "/list/7?tab=1", a parent that matched "/list" gets "/list", while the last
            // route keeps "/list/7?tab=1".
            entry.location = matched.state.matchedLocation;
        }
        pages.push_back(std::move(entry));
    }
    return pages;
}

// Reuses the shell only while it is alive, belongs to the same route and is still the bottom page
// of the root. Otherwise a new shell replaces all root pages and its branches start empty.
StatefulNavigationShell* Router::ensureShell(const StatefulShellRoute* route) {
    if (shell_ && shell_->route() == route && root_->keyAt(0) == QLatin1String(kShellKey)) {
        if (root_->count() > 1) {
            // Keep the shell (and every branch stack) and drop what was pushed over it.
            std::vector<PageEntry> pages(1);
            // The entry has a key but no build function: it relies on the navigator keeping the
            // widget of a page whose key is unchanged.
            pages[0].key = QLatin1String(kShellKey);
            root_->setPages(std::move(pages));
        }
        return shell_;
    }
    auto* shell = new StatefulNavigationShell(this, route);
    // Set before setPages so that a frame builder asking the router for shell() gets the new one.
    shell_ = shell;
    PageEntry entry;
    entry.key = QLatin1String(kShellKey);
    entry.build = [shell, route]() -> QWidget* {
        if (route->builder) {
            // The route may wrap the shell in a frame of its own; a null frame falls back to the
            // bare shell.
            if (QWidget* frame = route->builder(shell)) {
                return frame;
            }
        }
        return shell;
    };
    std::vector<PageEntry> pages;
    pages.push_back(std::move(entry));
    root_->setPages(std::move(pages));
    return shell;
}

void Router::apply(const RouteMatch& match) {
    if (match.isError()) {
        showError(match);
        return;
    }
    std::vector<PageEntry> pages = pagesFor(match);
    // Focus on a page this replaces goes to the page shown in the end, not to the first one built on the way.
    const QPointer<QWidget> focused = root_->window()->focusWidget();
    const bool routed = focused && root_->isAncestorOf(focused);
    if (match.shell) {
        StatefulNavigationShell* shell = ensureShell(match.shell);
        Navigator* navigator = shell->ensureBranch(match.branch);
        // The branch gets its pages before it is shown, so slots on currentIndexChanged find them
        // in place.
        navigator->setPages(std::move(pages));
        shell->showBranch(match.branch);
    } else {
        root_->setPages(std::move(pages));
    }
    // The QPointer turns null if setPages deleted the focused widget. Focus that was outside the
    // router's pages is left alone.
    if (routed && (!focused || !focused->isVisible()))
        visibleNavigator()->focusTop();
    notifyLocation();
}

// The error page replaces the shell page too, so the next match inside a shell builds a new one.
void Router::showError(const RouteMatch& match) {
    qWarning().noquote() << "[router] navigate failure:" << match.error;
    PageEntry entry;
    entry.key = QStringLiteral("@error|") + match.location.toString();
    entry.location = match.location.toString();
    const RouteState state = match.errorState();
    const ErrorBuilder builder = config_.errorBuilder;
    entry.build = [builder, state] { return builder(state); };
    std::vector<PageEntry> pages;
    pages.push_back(std::move(entry));
    root_->setPages(std::move(pages));
    notifyLocation();
}

void Router::go(const QString& location, std::any extra) { apply(matcher_.resolve(location, std::move(extra))); }

std::optional<PageEntry> Router::pushedEntry(const RouteMatch& match) {
    if (match.isError()) {
        showError(match);
        return std::nullopt;
    }
    if (match.chain.empty() || !match.chain.back().route->builder) {
        return std::nullopt;
    }
    PageEntry entry = entryFor(match.chain.back());
    // The suffix keeps a pushed page apart from the same page reached by go(), as in
    // "/page/:id|/page/42#pushed".
    entry.key += QStringLiteral("#pushed");
    return entry;
}

// The location reference is read only before the co_await, and nothing after it touches the
// router, so both may be gone by the time the page closes.
QCoro::Task<std::any> Router::push(const QString& location, std::any extra) {
    const RouteMatch match = matcher_.resolve(location, std::move(extra));
    std::optional<PageEntry> entry = pushedEntry(match);
    if (!entry) {
        co_return std::any{};
    }
    Navigator* target = root_;
    // A branch route pushed while the shell is on top stays inside its branch.
    if (match.shell && shell_ && shell_->route() == match.shell && visibleNavigator() != root_) {
        target = shell_->ensureBranch(match.branch);
        // An empty branch has nothing to push onto, so the whole chain is applied and the task
        // completes at once with an empty result.
        if (target->count() == 0) {
            apply(match);
            co_return std::any{};
        }
        shell_->showBranch(match.branch);
    }
    Completion completion = target->push(std::move(*entry));
    notifyLocation();
    const std::any result = co_await completion;
    co_return result;
}

QCoro::Task<std::any> Router::pushOnCurrent(const QString& location, std::any extra) {
    const RouteMatch match = matcher_.resolve(location, std::move(extra));
    std::optional<PageEntry> entry = pushedEntry(match);
    if (!entry) {
        co_return std::any{};
    }
    Completion completion = visibleNavigator()->push(std::move(*entry));
    notifyLocation();
    const std::any result = co_await completion;
    co_return result;
}

// Before any branch is shown the current index is -1, branchNavigator returns null and the root is
// used.
Navigator* Router::visibleNavigator() const {
    if (shell_ && root_->count() > 0 && root_->topEntry()->key == QLatin1String(kShellKey)) {
        if (Navigator* branch = shell_->branchNavigator(shell_->currentIndex())) {
            return branch;
        }
    }
    return root_;
}

bool Router::canPop() const { return visibleNavigator()->canPop() || root_->canPop(); }

// A branch that cannot pop hands the request to the root, which may have a page lying over other
// pages.
bool Router::pop(std::any result) {
    Navigator* navigator = visibleNavigator();
    if (!navigator->canPop()) {
        navigator = root_;
    }
    if (!navigator->pop(std::move(result))) {
        return false;
    }
    notifyLocation();
    return true;
}

QString Router::currentLocation() const { return visibleNavigator()->topLocation(); }

void Router::refresh() {
    // Applying a match can emit signals that lead back here; the flag stops that recursion.
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    const QString current = currentLocation();
    const RouteMatch match = matcher_.resolve(current);
    // The stacks are touched only if the redirects now lead elsewhere. Both sides go through
    // Location, so they are compared in the same written form.
    if (match.isError() || match.location.toString() != Location::parse(current).toString()) {
        apply(match);
    }
    refreshing_ = false;
}

void Router::restoreBranch(StatefulNavigationShell* shell, int index) {
    Navigator* navigator = shell->branchNavigator(index);
    if (!navigator || navigator->count() == 0) {
        // Passing true makes goBranch navigate to the initial location instead of calling back
        // here.
        shell->goBranch(index, true);
        return;
    }
    const QString location = navigator->topLocation();
    const RouteMatch match = matcher_.resolve(location);
    if (match.isError() || match.location.toString() != Location::parse(location).toString()) {
        apply(match);
        return;
    }
    shell->showBranch(index);
    notifyLocation();
}

void Router::notifyLocation() {
    const QString location = currentLocation();
    if (location != lastLocation_) {
        // Stored before emitting, so a slot that navigates again compares against the current
        // value.
        lastLocation_ = location;
        emit locationChanged(location);
    }
}

} // namespace vl::kit::router

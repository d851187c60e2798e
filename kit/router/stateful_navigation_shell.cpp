/*
 * Holds one navigator per branch in a stacked layout and switches between them. goBranch does not
 * switch by itself: it goes through the router, which runs the redirects and then calls back into
 * ensureBranch and showBranch.
 */
#include "kit/router/stateful_navigation_shell.h"

#include "kit/router/router.h"

#include <QStackedLayout>

namespace vl::kit::router {

// Starts with a null slot for each branch, so branchCount() is right before any navigator exists.
StatefulNavigationShell::StatefulNavigationShell(Router* router, const StatefulShellRoute* route, QWidget* parent)
    : QWidget(parent),
      router_(router),
      route_(route),
      stack_(new QStackedLayout(this)),
      navigators_(route->branches.size(), nullptr) {
    setObjectName(QStringLiteral("navigationShell"));
    stack_->setContentsMargins(0, 0, 0, 0);
}

bool StatefulNavigationShell::isBranchBuilt(int index) const {
    return index >= 0 && index < branchCount() && navigators_[index];
}

Navigator* StatefulNavigationShell::branchNavigator(int index) const {
    return isBranchBuilt(index) ? navigators_[index] : nullptr;
}

Navigator* StatefulNavigationShell::ensureBranch(int index) {
    if (index < 0 || index >= branchCount()) {
        return nullptr;
    }
    if (!navigators_[index]) {
        auto* navigator = new Navigator(this);
        navigator->setObjectName(QStringLiteral("branchNavigator%1").arg(index));
        stack_->addWidget(navigator);
        navigators_[index] = navigator;
        // The key can only be attached now, because the navigator did not exist earlier.
        if (const auto& key = route_->branches[index].navigatorKey) {
            key->attach(navigator);
        }
    }
    return navigators_[index];
}

void StatefulNavigationShell::showBranch(int index) {
    Navigator* navigator = ensureBranch(index);
    if (!navigator) {
        return;
    }
    stack_->setCurrentWidget(navigator);
    // Showing the current branch again emits nothing. The index is updated first, so slots read
    // the new value.
    if (current_ != index) {
        current_ = index;
        emit currentIndexChanged(index);
    }
}

void StatefulNavigationShell::goBranch(int index, bool initialLocation) {
    if (index < 0 || index >= branchCount()) {
        return;
    }
    Navigator* navigator = branchNavigator(index);
    if (!navigator || navigator->count() == 0 || initialLocation) {
        const ShellBranch& branch = route_->branches[index];
        QString target = branch.initialLocation;
        // A branch without an initial location starts at the path of its first route.
        if (target.isEmpty() && !branch.routes.empty()) {
            target = branch.routes.front().path;
        }
        router_->go(target);
        return;
    }
    router_->restoreBranch(this, index);
}

} // namespace vl::kit::router

#include "kit/router/stateful_navigation_shell.h"

#include "kit/router/router.h"

#include <QStackedLayout>

namespace vl::kit::router {

StatefulNavigationShell::StatefulNavigationShell(Router* router, const StatefulShellRoute* route, QWidget* parent)
    : QWidget(parent), m_router(router), m_route(route), m_stack(new QStackedLayout(this)),
      m_navigators(route->branches.size(), nullptr) {
    setObjectName(QStringLiteral("navigationShell"));
    m_stack->setContentsMargins(0, 0, 0, 0);
}

bool StatefulNavigationShell::isBranchBuilt(int index) const {
    return index >= 0 && index < branchCount() && m_navigators[index];
}

Navigator* StatefulNavigationShell::branchNavigator(int index) const {
    return isBranchBuilt(index) ? m_navigators[index] : nullptr;
}

Navigator* StatefulNavigationShell::ensureBranch(int index) {
    if (index < 0 || index >= branchCount()) {
        return nullptr;
    }
    if (!m_navigators[index]) {
        auto* navigator = new Navigator(this);
        navigator->setObjectName(QStringLiteral("branchNavigator%1").arg(index));
        m_stack->addWidget(navigator);
        m_navigators[index] = navigator;
        if (const auto& key = m_route->branches[index].navigatorKey) {
            key->attach(navigator);
        }
    }
    return m_navigators[index];
}

void StatefulNavigationShell::showBranch(int index) {
    Navigator* navigator = ensureBranch(index);
    if (!navigator) {
        return;
    }
    m_stack->setCurrentWidget(navigator);
    if (m_current != index) {
        m_current = index;
        emit currentIndexChanged(index);
    }
}

void StatefulNavigationShell::goBranch(int index, bool initialLocation) {
    if (index < 0 || index >= branchCount()) {
        return;
    }
    Navigator* navigator = branchNavigator(index);
    if (!navigator || navigator->count() == 0 || initialLocation) {
        const ShellBranch& branch = m_route->branches[index];
        QString target = branch.initialLocation;
        if (target.isEmpty() && !branch.routes.empty()) {
            target = branch.routes.front().path;
        }
        m_router->go(target);
        return;
    }
    m_router->restoreBranch(this, index);
}

} // namespace vl::kit::router

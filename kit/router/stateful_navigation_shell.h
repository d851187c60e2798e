#pragma once

#include "kit/router/navigator.h"

#include <QWidget>

#include <vector>

class QStackedLayout;

namespace vl::kit::router {

class Router;

// The body of a stateful shell: one navigator per branch, built the first time the branch is
// shown and kept (with its stack) while another branch is on screen.
class StatefulNavigationShell : public QWidget {
    Q_OBJECT
public:
    StatefulNavigationShell(Router* router, const StatefulShellRoute* route, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    int branchCount() const { return int(navigators_.size()); }
    bool isBranchBuilt(int index) const;
    Navigator* branchNavigator(int index) const;
    const StatefulShellRoute* route() const { return route_; }
    Router* router() const { return router_; }

    // Shows branch `index`: its stack as it was left, or its initial location when asked
    // (what tapping the tab of the branch already shown does).
    void goBranch(int index, bool initialLocation = false);

    // Used by the router.
    Navigator* ensureBranch(int index);
    void showBranch(int index);

signals:
    void currentIndexChanged(int index);

private:
    Router* router_;
    const StatefulShellRoute* route_;
    QStackedLayout* stack_;
    std::vector<Navigator*> navigators_;
    int current_ = -1;
};

} // namespace vl::kit::router

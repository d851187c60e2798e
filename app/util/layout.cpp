/*
 * Judges width by the top-level window, not the widget passed in, and keeps one navigator key for
 * the process. A window 839 wide is narrow, 840 wide.
 */
#include "app/util/layout.h"

#include <QWidget>

#include <memory>

namespace vl {

bool isWideLayout(const QWidget* context) {
    if (!context)
        return false;
    const QWidget* window = context->window();
    if (!window || window->width() <= 0)
        return false;
    return window->width() >= kWideBreakpoint;
}

const kit::router::NavigatorKeyPtr& rootNavigatorKey() {
    static const kit::router::NavigatorKeyPtr key = std::make_shared<kit::router::NavigatorKey>();
    return key;
}

} // namespace vl

#pragma once

#include "kit/router/navigator_key.h"

class QWidget;

namespace vl {

// The app-wide layout breakpoint, in logical pixels.
inline constexpr int kWideBreakpoint = 840;

// A window at least kWideBreakpoint wide; false without a context.
bool isWideLayout(const QWidget* context);

// The root navigator, for dialogs shown from outside the screen tree; its state is empty before the
// router built it.
const kit::router::NavigatorKeyPtr& rootNavigatorKey();

} // namespace vl

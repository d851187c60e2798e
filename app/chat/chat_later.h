#pragma once

#include "kit/async/life_guard.h"

#include <functional>

namespace vl {

// Runs `work` on the event loop's next turn unless the token's owner is gone by then; at once when
// there is no application (plain unit tests), so a notifier's first load never waits on a loop.
void chatLater(kit::LifeToken token, std::function<void()> work);

} // namespace vl

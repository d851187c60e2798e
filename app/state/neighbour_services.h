#pragma once
// Stand-ins for the providers the shell and the root use from the home/inbox area. They keep the
// interfaces that area exposes and do nothing on their own; the area replaces them with its real
// controllers.

#include "kit/async/async_value.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QString>

#include <cstdint>

namespace vl {

// Tells apart the values of one placeholder's successive builds, so a reset can be seen.
std::uint64_t nextPlaceholderBuild();

// The value of a session-scoped placeholder controller.
struct SessionScopedPlaceholder {
    std::uint64_t build = 0;
    friend bool operator==(const SessionScopedPlaceholder&, const SessionScopedPlaceholder&) = default;
};

class SessionScopedPlaceholderController : public kit::AsyncNotifier<SessionScopedPlaceholder> {
public:
    QCoro::Task<SessionScopedPlaceholder> build() override;
};

} // namespace vl

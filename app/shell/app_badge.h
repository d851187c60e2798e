// Sends the unread total to the desktop host, which shows it on the window's taskbar entry.
#ifndef VELMORA_APP_APP_BADGE_H_
#define VELMORA_APP_APP_BADGE_H_

#include <qcoro/qcorotask.h>

#include <optional>

#include "velmora/engine.h"
#include "velmora/method_channel.h"

namespace vl {

class AppBadge {
public:
    static constexpr const char* kChannel = "velmora/app_badge";

    explicit AppBadge(VlMessengerRef messenger);

    // Sends only when the count differs from the last one asked for (the first call always sends).
    // Negative counts go out as 0. A host without the badge channel is ignored.
    QCoro::Task<> set(int count);

private:
    engine::MethodChannel channel_;
    std::optional<int> lastCount_;
};

} // namespace vl

#endif // VELMORA_APP_APP_BADGE_H_

#pragma once
// What the list's tests share: the app's themes without a transition, pending messages.

#include "app/chat/chat_messages.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"

namespace vl::test {

inline void useAppThemes() {
    auto& themes = kit::theme::ThemeManager::instance();
    themes.setTransitionMs(0);
    themes.setThemes(buildAppTheme(), buildDarkTheme());
}

// A text being sent, or one whose send failed.
inline PendingMessage pendingText(const QString& clientMsgId, const QString& text, bool failed = false) {
    PendingMessage p;
    p.clientMsgId = clientMsgId;
    p.kind = QStringLiteral("text");
    p.text = text;
    p.failed = failed;
    return p;
}

} // namespace vl::test

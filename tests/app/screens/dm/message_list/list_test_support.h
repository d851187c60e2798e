#pragma once
// What the list's tests share: the app's look, pending messages.

#include "app/chat/chat_messages.h"
#include "tests/support/app_look.h"

namespace vl::test {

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

#pragma once
// The app's settings kept on this computer, one declaration each: key, type and default. Stored files keep
// loading, so a key or its format never changes here. The desktop settings and the appearance choices are
// declared beside their controllers (app/state/).

#include "kit/prefs/pref.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vl {

// The recommended version the member chose to postpone.
inline const kit::prefs::Pref<std::optional<QString>> appUpdateDismissedVersionPref{"appUpdateDismissedVersion",
                                                                                    std::nullopt};
// The last chosen reactions, most recent first.
inline const kit::prefs::Pref<QStringList> recentReactionsPref{"chat.recentReactions", {}};
// True once the member accepted that a conversation is read to suggest to-dos.
inline const kit::prefs::MemberPref<bool> chatTodoConsentPref{"chat_todo_consent_v1", false};
// Suggestion ids whose "added" mark has not reached the service yet; order carries no meaning.
inline const kit::prefs::MemberPref<QStringList> chatTodoPendingPref{"chat_todo_added_pending_v1", {}};
// The local day ("2026-03-05") the daily digest was last asked for.
inline const kit::prefs::MemberPref<std::optional<QString>> dailyDigestDayPref{"daily_digest_day", std::nullopt};

} // namespace vl

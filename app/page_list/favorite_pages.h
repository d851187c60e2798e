#pragma once

#include "app/api/dto/page_dto.h"
#include "kit/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vl {

// A page the member opened, with when (none when the stored time is unreadable).
struct RecentPage {
    PageDto page;
    std::optional<QDateTime> viewedAt;
    friend bool operator==(const RecentPage&, const RecentPage&) = default;
};

// Keys of the member's server-side preferences.
inline constexpr auto kFavoritePagesKey = "favoritePages";
inline constexpr auto kRecentPagesKey = "recentPages";
inline constexpr int kMaxRecentPages = 15;

// The starred page ids in starring order; empty while the preferences are not loaded or unreadable.
extern const kit::Provider<QStringList> favoritePageIdsProvider;
// The starred pages that are listed, in page-list order.
extern const kit::Provider<QList<PageDto>> favoritePagesProvider;
// The listed pages among the recent visits, the latest first.
extern const kit::Provider<QList<RecentPage>> recentPagesProvider;
// Whether stars can be toggled: only once the preferences are loaded, since a toggle computed from no map
// would replace every stored favourite.
extern const kit::Provider<bool> favoritesEditableProvider;

// The preferences failed to load: stars stay off and the page list says why until a refresh loads them.
extern const kit::Provider<bool> favoritesUnavailableProvider;
// Loads the preferences again when their last load failed; the page list's refresh calls it.
void retryFailedPreferences(kit::ProviderContainer& container);

// The starred ids stored in a "favoritePages" value; empty for an absent or unreadable one.
QStringList decodeFavoritePageIds(const std::optional<QString>& stored);
// The "recentPages" value after a visit of `pageId` at `at`.
QString nextRecentPages(const std::optional<QString>& current, const QString& pageId, const QDateTime& at);

// Stars or unstars the page. Waits for the preferences; does nothing when they cannot be loaded.
QCoro::Task<void> toggleFavorite(kit::ProviderContainer& container, QString pageId);
// Records a visit now. Waits for the preferences; gives up silently when they cannot be loaded.
QCoro::Task<void> recordRecentPage(kit::ProviderContainer& container, QString pageId);

} // namespace vl

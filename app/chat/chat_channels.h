#pragma once

#include "app/api/dto/channel_dto.h"
#include "app/api/dto/user_list_item_dto.h"
#include "app/api/messenger_api.h"
#include "app/chat/messenger_realtime.h"
#include "kit/async/async_value.h"
#include "kit/async/subscription.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vl {

class AppLocalizations;

using ChatChannelList = QList<ChannelDto>;
using UserDirectory = QHash<std::int64_t, UserListItemDto>;

enum class ChannelsLoadError { forbidden, refresh };

// None gives none; an HTTP 403 answer gives forbidden; anything else refresh.
std::optional<ChannelsLoadError> channelsLoadErrorOf(const std::exception_ptr& error);

// Sum of unreadCount.
std::int64_t totalUnread(const ChatChannelList& channels);

// Newest activity first (last message, else the channel's creation); ties by id as text, ascending.
ChatChannelList sortedChannels(ChatChannelList channels);
// The server's copy of a channel merged with the local one: read marks and a newer last message that the
// service has not reflected yet are kept. Throws for message ids that are not decimal.
ChannelDto mergeChannel(const ChannelDto* local, const ChannelDto& server, const std::optional<QString>& userId);

// The signed-in member's channels, kept current from the live connection.
class ChatChannelsNotifier : public kit::Notifier<ChatChannelList> {
public:
    ChatChannelList build() override;

    // Reloads the whole list; the caller does not wait.
    void refresh();
    QCoro::Task<> refreshNow();
    void onEvent(const RealtimeEvent& event);
    void applyLocalRead(const QString& channelId, const QString& userId, const QString& messageId);
    void upsertFromServer(const ChannelDto& channel);

    int refreshCount() const { return refreshes_; }

private:
    // What events did to the list while a refresh was in flight, applied again over its answer.
    struct Overlay {
        QSet<QString> upserted;
        QSet<QString> removed;
    };

    void upsert(const ChannelDto& channel);
    void remove(const QString& channelId);
    // Asks that come while the channel's request is in flight join it: new messages are applied again over its
    // answer, and anything else the answer may predate asks once more after it.
    struct ChannelFetch {
        QList<MessageDto> messages;
        bool readBehind = false; // the member's own read mark is behind the last message
        bool again = false;
    };
    enum class FetchReason { changed, message, readBehind };

    void fetchOne(const QString& channelId, FetchReason reason = FetchReason::changed,
                  const MessageDto* message = nullptr);
    // Starts the fetch of a channel carrying `asks`, or adds them to the one in flight.
    void fetchWith(const QString& channelId, ChannelFetch asks);
    // The asks of fetches that failed, each tried once more.
    void retryFailedFetches();
    QCoro::Task<> fetchOneNow(QString channelId, kit::LifeToken token);
    void afterFetch(const QString& channelId, ChannelFetch joined);
    void applyRead(const QString& channelId, const QString& userId, const QString& messageId);
    void applyNewMessage(const MessageDto& message);
    const ChannelDto* find(const QString& channelId) const;
    ChatChannelList current() const { return hasState() ? state() : ChatChannelList(); }
    void reportError(std::exception_ptr error);

    std::shared_ptr<MessengerApi> api_;
    std::optional<QString> userId_;
    std::vector<std::shared_ptr<Overlay>> overlays_;
    QHash<QString, ChannelFetch> fetches_; // channels with a request in flight
    // The asks of fetches that failed, kept for the next event or connection.
    QHash<QString, ChannelFetch> failedFetches_;
    int refreshes_ = 0;
};

// The signed-in member's id as decimal text, or none.
extern const kit::Provider<std::optional<QString>> currentChatUserIdProvider;

class ChatChannelsErrorNotifier final : public kit::Notifier<std::optional<ChannelsLoadError>> {
public:
    std::optional<ChannelsLoadError> build() override { return std::nullopt; }
    void set(std::optional<ChannelsLoadError> error) { setState(error); }
};
inline const auto chatChannelsErrorProvider = kit::makeNotifierProvider<ChatChannelsErrorNotifier>(
    kit::sessionScoped(QStringLiteral("chatChannelsErrorProvider")));

inline const auto chatChannelsProvider =
    kit::makeNotifierProvider<ChatChannelsNotifier>(kit::sessionScoped(QStringLiteral("chatChannelsProvider")));

// Unread messages over all channels of the list.
inline const auto chatUnreadCountProvider =
    kit::makeProvider<int>([](kit::Ref ref) { return static_cast<int>(totalUnread(ref.watch(chatChannelsProvider))); },
                           kit::sessionScoped(QStringLiteral("chatUnreadCountProvider")));

// The company's members by integer id; loading while nobody is signed in.
class UserDirectoryNotifier final : public kit::Notifier<kit::AsyncValue<UserDirectory>> {
public:
    kit::AsyncValue<UserDirectory> build() override;
    void reload();

private:
    QCoro::Task<> load(kit::LifeToken token);
};
inline const auto userDirectoryProvider =
    kit::makeNotifierProvider<UserDirectoryNotifier>(kit::sessionScoped(QStringLiteral("userDirectoryProvider")));

namespace UserDirectoryLookup {
const UserListItemDto* findById(const kit::AsyncValue<UserDirectory>& directory, std::int64_t id);
const UserListItemDto* findByStringId(const kit::AsyncValue<UserDirectory>& directory, const QString& id);
} // namespace UserDirectoryLookup

// --- Display

QString memberDisplayName(const QString& userId, const UserDirectory* directory);
QString memberLabel(const AppLocalizations& l10n, const QString& userId, const UserDirectory* directory);
QString channelDisplayName(const ChannelDto& channel, const std::optional<QString>& userId,
                           const UserDirectory* directory, const AppLocalizations& l10n);
int unreadMemberCount(const ChannelDto& channel, const MessageDto& message);
QString lastMessagePreview(const AppLocalizations& l10n, const MessageDto* message);

} // namespace vl

#include "app/chat/chat_channels.h"

#include "app/api/user_api.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_later.h"
#include "app/auth/auth_controller.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "app/l10n/app_localizations.h"

#include <QtDebug>

#include <algorithm>

namespace vl {

namespace {

QDateTime activityOf(const ChannelDto& channel) {
    return channel.lastMessage ? channel.lastMessage->createdAt : channel.createdAt;
}

} // namespace

std::optional<ChannelsLoadError> channelsLoadErrorOf(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const kit::http::HttpError& http) {
        if (http.statusCode() == 403)
            return ChannelsLoadError::forbidden;
    } catch (...) {}
    return ChannelsLoadError::refresh;
}

std::int64_t totalUnread(const ChatChannelList& channels) {
    std::int64_t total = 0;
    for (const auto& channel : channels)
        total += channel.unreadCount;
    return total;
}

ChatChannelList sortedChannels(ChatChannelList channels) {
    std::stable_sort(channels.begin(), channels.end(), [](const ChannelDto& a, const ChannelDto& b) {
        const QDateTime ka = activityOf(a);
        const QDateTime kb = activityOf(b);
        if (ka != kb)
            return ka > kb;
        return a.id < b.id;
    });
    return channels;
}

ChannelDto mergeChannel(const ChannelDto* local, const ChannelDto& server, const std::optional<QString>& userId) {
    if (!local)
        return server;
    ChannelDto merged = server;
    for (auto& member : merged.members) {
        const auto held = std::find_if(local->members.begin(), local->members.end(),
                                       [&](const ChannelMemberDto& m) { return m.userId == member.userId; });
        if (held != local->members.end() && compareMessageIds(held->lastReadMessageId, member.lastReadMessageId) > 0)
            member.lastReadMessageId = held->lastReadMessageId;
    }
    if (local->lastMessage &&
        (!server.lastMessage || compareMessageIds(local->lastMessage->id, server.lastMessage->id) > 0)) {
        merged.lastMessage = local->lastMessage;
        merged.unreadCount = local->unreadCount;
    }
    if (userId && merged.lastMessage) {
        const auto me = std::find_if(merged.members.begin(), merged.members.end(),
                                     [&](const ChannelMemberDto& m) { return m.userId == *userId; });
        if (me != merged.members.end() && compareMessageIds(me->lastReadMessageId, merged.lastMessage->id) >= 0)
            merged.unreadCount = 0;
    }
    return merged;
}

// --- ChatChannelsNotifier

ChatChannelList ChatChannelsNotifier::build() {
    userId_ = ref().watch(currentChatUserIdProvider);
    overlays_.clear();
    fetches_.clear();
    failedFetches_.clear();
    api_.reset();
    if (!userId_)
        return {};
    api_ = ref().watch(messengerApiProvider);

    auto realtime = ref().read(messengerRealtimeProvider);
    auto events =
        std::make_shared<kit::Subscription>(realtime->events().add([this, token = alive()](const RealtimeEvent& event) {
            if (token)
                onEvent(event);
        }));
    ref().onDispose([events] { events->reset(); });
    ref().listen(chatConnectionEpochProvider, [this](const int*, const int&) { refresh(); });
    // After this build has published its empty list.
    chatLater(alive(), [this] { refresh(); });
    return {};
}

void ChatChannelsNotifier::refresh() {
    ++refreshes_;
    if (!userId_ || !alive())
        return;
    kit::startDetached("chat_channels", refreshNow());
    retryFailedFetches();
}

QCoro::Task<> ChatChannelsNotifier::refreshNow() {
    const kit::LifeToken token = alive();
    auto api = api_;
    // Nobody is signed in to the messenger: there is no list to fetch.
    if (!api)
        co_return;
    auto overlay = std::make_shared<Overlay>();
    overlays_.push_back(overlay);
    std::exception_ptr failure;
    try {
        auto task = api->listChannels();
        const QList<ChannelDto> server = co_await std::move(task);
        if (!token)
            co_return;
        std::erase(overlays_, overlay);
        const ChatChannelList local = current();
        ChatChannelList next;
        next.reserve(server.size());
        for (const auto& channel : server) {
            if (overlay->removed.contains(channel.id))
                continue;
            next.push_back(mergeChannel(find(channel.id), channel, userId_));
        }
        // Channels that events added while the answer was on its way, which it could not know of yet.
        for (const auto& channel : local) {
            if (overlay->upserted.contains(channel.id) &&
                std::none_of(next.begin(), next.end(), [&](const ChannelDto& c) { return c.id == channel.id; }))
                next.push_back(channel);
        }
        setState(sortedChannels(std::move(next)));
        reportError(nullptr);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (token)
        std::erase(overlays_, overlay);
    qWarning().noquote() << "[chat_channels] refresh failed: " + kit::exceptionText(failure);
    if (token)
        reportError(failure);
}

void ChatChannelsNotifier::reportError(std::exception_ptr error) {
    container().notifier(chatChannelsErrorProvider).set(channelsLoadErrorOf(error));
}

const ChannelDto* ChatChannelsNotifier::find(const QString& channelId) const {
    if (!hasState())
        return nullptr;
    const auto& list = state();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ChannelDto& c) { return c.id == channelId; });
    return it == list.end() ? nullptr : &*it;
}

void ChatChannelsNotifier::upsert(const ChannelDto& channel) {
    ChatChannelList next = current();
    next.removeIf([&](const ChannelDto& c) { return c.id == channel.id; });
    next.push_back(channel);
    for (const auto& overlay : overlays_) {
        overlay->upserted.insert(channel.id);
        overlay->removed.remove(channel.id);
    }
    setState(sortedChannels(std::move(next)));
}

void ChatChannelsNotifier::remove(const QString& channelId) {
    ChatChannelList next = current();
    next.removeIf([&](const ChannelDto& c) { return c.id == channelId; });
    for (const auto& overlay : overlays_) {
        overlay->removed.insert(channelId);
        overlay->upserted.remove(channelId);
    }
    setState(std::move(next));
}

void ChatChannelsNotifier::fetchOne(const QString& channelId, FetchReason reason, const MessageDto* message) {
    if (const auto joined = fetches_.find(channelId); joined != fetches_.end()) {
        if (message)
            joined->messages.append(*message);
        if (reason == FetchReason::readBehind)
            joined->readBehind = true;
        else if (reason == FetchReason::changed)
            joined->again = true;
        return;
    }
    ChannelFetch& fetch = fetches_[channelId];
    if (message)
        fetch.messages.append(*message);
    kit::startDetached("chat_channels", fetchOneNow(channelId, alive()));
}

void ChatChannelsNotifier::fetchWith(const QString& channelId, ChannelFetch asks) {
    const bool running = fetches_.contains(channelId);
    ChannelFetch& fetch = fetches_[channelId];
    fetch.messages.append(asks.messages);
    fetch.readBehind = fetch.readBehind || asks.readBehind;
    // A new request answers the changes it carries; one already on its way may predate them.
    fetch.again = fetch.again || running;
    if (!running)
        kit::startDetached("chat_channels", fetchOneNow(channelId, alive()));
}

void ChatChannelsNotifier::retryFailedFetches() {
    if (failedFetches_.isEmpty() || !alive())
        return;
    const QHash<QString, ChannelFetch> failed = std::exchange(failedFetches_, {});
    for (auto it = failed.begin(); it != failed.end(); ++it)
        fetchWith(it.key(), it.value());
}

QCoro::Task<> ChatChannelsNotifier::fetchOneNow(QString channelId, kit::LifeToken token) {
    auto api = api_;
    if (!api) {
        fetches_.remove(channelId);
        co_return;
    }
    std::optional<ChannelDto> answer;
    bool missing = false;
    try {
        auto task = api->getChannel(channelId);
        answer = co_await std::move(task);
    } catch (const kit::http::HttpError& error) {
        missing = error.statusCode() == 404;
        if (!missing)
            qWarning().noquote() << "[chat_channels] getChannel failed: " + QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_channels] getChannel failed: " + QString::fromUtf8(error.what());
    }
    // A later build starts afresh: its list and its requests are not this one's.
    if (!token)
        co_return;
    ChannelFetch joined = fetches_.take(channelId);
    if (missing)
        remove(channelId);
    if (!answer) {
        // Every ask that joined this request waits for the next event or connection, as it would have
        // asked again on its own; none is lost to one failure.
        if (!missing) {
            ChannelFetch& kept = failedFetches_[channelId];
            kept.messages.append(joined.messages);
            kept.readBehind = kept.readBehind || joined.readBehind;
        }
        co_return;
    }
    try {
        upsert(mergeChannel(find(channelId), *answer, userId_));
        afterFetch(channelId, std::move(joined));
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_channels] event failed: " + QString::fromUtf8(error.what());
    }
}

void ChatChannelsNotifier::afterFetch(const QString& channelId, ChannelFetch joined) {
    // Messages the answer may not count yet; those it already holds are skipped by their ids.
    for (const MessageDto& message : joined.messages)
        applyNewMessage(message);
    if (joined.again) {
        fetchOne(channelId);
        return;
    }
    if (!joined.readBehind || !userId_)
        return;
    const ChannelDto* channel = find(channelId);
    if (!channel || !channel->lastMessage)
        return;
    const auto me = std::find_if(channel->members.begin(), channel->members.end(),
                                 [&](const ChannelMemberDto& m) { return m.userId == *userId_; });
    if (me != channel->members.end() && !me->lastReadMessageId.isEmpty() &&
        compareMessageIds(me->lastReadMessageId, channel->lastMessage->id) < 0)
        fetchOne(channelId, FetchReason::readBehind);
}

void ChatChannelsNotifier::onEvent(const RealtimeEvent& event) {
    retryFailedFetches();
    try {
        if (const auto* read = std::get_if<ChannelReadEvent>(&event))
            applyRead(read->channelId, read->userId, read->messageId);
        else if (const auto* removed = std::get_if<ChannelRemovedEvent>(&event))
            remove(removed->channelId);
        else if (const auto* added = std::get_if<ChannelAddedEvent>(&event))
            fetchOne(added->channelId);
        else if (const auto* updated = std::get_if<ChannelUpdatedEvent>(&event))
            fetchOne(updated->channelId);
        else if (const auto* message = std::get_if<MessageNewEvent>(&event))
            applyNewMessage(message->message);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_channels] event failed: " + QString::fromUtf8(error.what());
    }
}

void ChatChannelsNotifier::applyLocalRead(const QString& channelId, const QString& userId, const QString& messageId) {
    if (!alive())
        return;
    onEvent(ChannelReadEvent{channelId, userId, messageId});
}

void ChatChannelsNotifier::upsertFromServer(const ChannelDto& channel) {
    if (!alive())
        return;
    upsert(mergeChannel(find(channel.id), channel, userId_));
}

void ChatChannelsNotifier::applyRead(const QString& channelId, const QString& userId, const QString& messageId) {
    const ChannelDto* channel = find(channelId);
    if (!channel)
        return;
    std::int64_t unread = channel->unreadCount;
    bool refetch = false;
    if (userId_ && userId == *userId_) {
        if (!channel->lastMessage || compareMessageIds(messageId, channel->lastMessage->id) >= 0)
            unread = 0;
        else
            refetch = true;
    }
    QList<ChannelMemberDto> members = channel->members;
    for (auto& member : members) {
        if (member.userId == userId)
            member.lastReadMessageId = messageId;
    }
    upsert(channel->copyWith(members, std::nullopt, unread));
    if (refetch)
        fetchOne(channelId, FetchReason::readBehind);
}

void ChatChannelsNotifier::applyNewMessage(const MessageDto& message) {
    const ChannelDto* channel = find(message.channelId);
    if (!channel) {
        fetchOne(message.channelId, FetchReason::message, &message);
        return;
    }
    if (channel->lastMessage && compareMessageIds(message.id, channel->lastMessage->id) <= 0)
        return;
    QList<ChannelMemberDto> members = channel->members;
    std::int64_t unread = channel->unreadCount + 1;
    if (userId_ && message.senderId == userId_) {
        unread = 0;
        for (auto& member : members) {
            if (member.userId == *userId_)
                member.lastReadMessageId = message.id;
        }
    }
    upsert(channel->copyWith(members, message, unread));
}

// --- the member's id and the directory

const kit::Provider<std::optional<QString>> currentChatUserIdProvider = kit::makeProvider<std::optional<QString>>(
    [](kit::Ref ref) -> std::optional<QString> {
        const auto auth = ref.watch(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        if (!state || !state->user)
            return std::nullopt;
        return QString::number(state->user->id);
    },
    {QStringLiteral("currentChatUserIdProvider")});

kit::AsyncValue<UserDirectory> UserDirectoryNotifier::build() {
    const auto userId = ref().watch(currentChatUserIdProvider);
    if (userId)
        chatLater(alive(), [this, token = alive()] { kit::startDetached("chat_directory", load(token)); });
    return kit::AsyncValue<UserDirectory>::loading();
}

void UserDirectoryNotifier::reload() {
    if (!alive() || !ref().read(currentChatUserIdProvider))
        return;
    setState(state().toLoading());
    kit::startDetached("chat_directory", load(alive()));
}

QCoro::Task<> UserDirectoryNotifier::load(kit::LifeToken token) {
    std::exception_ptr failure;
    try {
        auto api = userApi();
        auto task = api->getUserList();
        const GetUsersResponseDto answer = co_await std::move(task);
        if (!token)
            co_return;
        UserDirectory directory;
        for (const auto& user : answer.users)
            directory.insert(user.id, user);
        setState(kit::AsyncValue<UserDirectory>::data(std::move(directory)));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (token)
        setState(kit::AsyncValue<UserDirectory>::error(failure));
}

namespace UserDirectoryLookup {

const UserListItemDto* findById(const kit::AsyncValue<UserDirectory>& directory, std::int64_t id) {
    if (directory.isLoading() || directory.hasError())
        return nullptr;
    const UserDirectory* map = directory.valueOrNull();
    if (!map)
        return nullptr;
    const auto it = map->constFind(id);
    return it == map->constEnd() ? nullptr : &*it;
}

const UserListItemDto* findByStringId(const kit::AsyncValue<UserDirectory>& directory, const QString& id) {
    bool ok = false;
    const std::int64_t value = id.toLongLong(&ok);
    return ok ? findById(directory, value) : nullptr;
}

} // namespace UserDirectoryLookup

// --- display

namespace {

const UserListItemDto* entryOf(const QString& userId, const UserDirectory* directory) {
    if (!directory)
        return nullptr;
    bool ok = false;
    const std::int64_t id = userId.toLongLong(&ok);
    if (!ok)
        return nullptr;
    const auto it = directory->constFind(id);
    return it == directory->constEnd() ? nullptr : &*it;
}

} // namespace

QString memberDisplayName(const QString& userId, const UserDirectory* directory) {
    const UserListItemDto* entry = entryOf(userId, directory);
    return entry && !entry->name.isEmpty() ? entry->name : userId;
}

QString memberLabel(const AppLocalizations& l10n, const QString& userId, const UserDirectory* directory) {
    const UserListItemDto* entry = entryOf(userId, directory);
    QString label = memberDisplayName(userId, directory);
    if (entry && entry->isDeleted)
        label += QLatin1Char('(') + l10n.chatRemovedMember() + QLatin1Char(')');
    return label;
}

QString channelDisplayName(const ChannelDto& channel, const std::optional<QString>& userId,
                           const UserDirectory* directory, const AppLocalizations& l10n) {
    if (channel.isGroup()) {
        if (channel.name && !channel.name->isEmpty())
            return *channel.name;
        QStringList names;
        for (const auto& member : channel.members)
            names << memberDisplayName(member.userId, directory);
        if (names.size() <= 3)
            return names.join(QStringLiteral(", "));
        return names.mid(0, 3).join(QStringLiteral(", ")) + QLatin1Char(' ') + l10n.chatOthersCount(names.size() - 3);
    }
    if (channel.members.isEmpty())
        return channel.name.value_or(QString());
    const auto other = std::find_if(channel.members.begin(), channel.members.end(),
                                    [&](const ChannelMemberDto& m) { return !userId || m.userId != *userId; });
    const ChannelMemberDto& shown = other != channel.members.end() ? *other : channel.members.front();
    return memberDisplayName(shown.userId, directory);
}

int unreadMemberCount(const ChannelDto& channel, const MessageDto& message) {
    int count = 0;
    for (const auto& member : channel.members) {
        if (message.senderId && member.userId == *message.senderId)
            continue;
        if (compareMessageIds(member.lastReadMessageId, message.id) < 0)
            ++count;
    }
    return count;
}

QString lastMessagePreview(const AppLocalizations& l10n, const MessageDto* message) {
    if (!message)
        return {};
    if (message->isFile()) {
        if (!message->file)
            return {};
        if (message->file->mime.startsWith(QLatin1String("image/")))
            return l10n.chatPreviewPhoto();
        if (message->file->mime.startsWith(QLatin1String("video/")))
            return l10n.chatPreviewVideo();
        return message->file->name;
    }
    if (message->isSticker())
        return l10n.chatPreviewSticker();
    return message->text.value_or(QString());
}

} // namespace vl

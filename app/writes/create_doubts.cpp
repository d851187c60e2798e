/*
 * Publishes the keys of the signed-in member's creates in doubt, and builds such keys. The
 * notifier looks the member's shared set up on its first build, then listens to it and republishes
 * the keys when it changes; the destructor takes the listener off, since the set can outlive the
 * notifier. Except for grid rows, the key builders depend on their input alone, so a repeated
 * create finds its doubt.
 */
#include "app/writes/create_doubts.h"

#include "app/auth/auth_controller.h"

#include <QUuid>

#include <algorithm>

namespace vl {

std::shared_ptr<CreateDoubts> MemberCreateDoubts::of(std::int64_t member) {
    std::shared_ptr<CreateDoubts>& doubts = byMember_[member];
    if (!doubts)
        doubts = std::make_shared<CreateDoubts>();
    return doubts;
}

CreateDoubtsNotifier::~CreateDoubtsNotifier() {
    // A create still running after the sign-in ended keeps the member's doubts and tells nobody here.
    if (doubts_)
        doubts_->setChanged({});
}

QSet<QString> CreateDoubtsNotifier::build() {
    if (!doubts_) {
        const auto auth = ref().read(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        doubts_ = state && state->user ? ref().read(memberCreateDoubtsProvider)->of(state->user->id)
                                       : std::make_shared<CreateDoubts>();
    }
    doubts_->setChanged([this, alive = alive()] {
        if (alive)
            setState(doubts_->keys());
    });
    return doubts_->keys();
}

std::shared_ptr<CreateDoubts> createDoubts(kit::ProviderContainer& container) {
    return container.notifier(createDoubtsProvider).doubts();
}

QString announcementCreateKey(const QString& channelId, const QString& text) {
    return createKey(QStringLiteral("announcement"), {channelId, text});
}

QString groupChannelCreateKey(QList<std::int64_t> members) {
    // Order and repeats must not matter: {7, 3, 7} and {3, 7} both yield the parts 3 and 7. The
    // list came by value, so the caller's stays as it was.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    QStringList parts;
    for (const std::int64_t id : members)
        parts.append(QString::number(id));
    return createKey(QStringLiteral("group-channel"), parts);
}

QString todoRowCreateKey(const QString& suggestionId) { return createKey(QStringLiteral("todo-row"), {suggestionId}); }

QString toolPressCreateKey(const QString& toolId, const QString& key) {
    return createKey(QStringLiteral("tool-press"), {toolId, key});
}

QString gridRowAddKey(std::int64_t tableId) {
    return createKey(QStringLiteral("grid-row"),
                     {QString::number(tableId), QUuid::createUuid().toString(QUuid::WithoutBraces)});
}

// Builds the key with an empty last part and uses it as a prefix, which works as long as createKey
// keeps the parts in order and adds nothing after the last.
bool isGridRowAddOf(const QString& key, std::int64_t tableId) {
    return key.startsWith(createKey(QStringLiteral("grid-row"), {QString::number(tableId), QString()}));
}

} // namespace vl

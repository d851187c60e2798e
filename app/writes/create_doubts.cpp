#include "app/writes/create_doubts.h"

#include <algorithm>

namespace vl {

CreateDoubtsNotifier::~CreateDoubtsNotifier() {
    // A create still running after the sign-in ended tells nobody.
    doubts_->setChanged({});
}

QSet<QString> CreateDoubtsNotifier::build() {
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

QString tableRowCreateKey(std::int64_t tableId) {
    return createKey(QStringLiteral("table-row"), {QString::number(tableId)});
}

} // namespace vl

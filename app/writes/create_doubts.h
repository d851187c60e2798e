#pragma once
// The signed-in member's creates in doubt, below every screen that creates: a screen closed and opened
// again asks here before it sends, and a list shows the doubt where the item would be listed.

#include "app/api/create_in_doubt.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QSet>
#include <QString>

#include <memory>

namespace vl {

// Its state is the keys in doubt, for lists that mark them.
class CreateDoubtsNotifier final : public kit::Notifier<QSet<QString>> {
public:
    ~CreateDoubtsNotifier() override;
    QSet<QString> build() override;
    const std::shared_ptr<CreateDoubts>& doubts() const { return doubts_; }

private:
    std::shared_ptr<CreateDoubts> doubts_ = std::make_shared<CreateDoubts>();
};

// Session-scoped: the doubts are the member's and end with the sign-in; a create still running then holds
// the discarded set and reaches the next member's in no way.
inline const auto createDoubtsProvider =
    kit::makeNotifierProvider<CreateDoubtsNotifier>(kit::sessionScoped(QStringLiteral("createDoubtsProvider")));

// The current member's creates in doubt.
std::shared_ptr<CreateDoubts> createDoubts(kit::ProviderContainer& container);

// Keys of the creates a screen makes, one place for each, so that every screen asks with the same key.
QString announcementCreateKey(const QString& channelId, const QString& text);
QString groupChannelCreateKey(QList<std::int64_t> members);
QString todoRowCreateKey(const QString& suggestionId);
QString toolPressCreateKey(const QString& toolId, const QString& key);
QString tableRowCreateKey(std::int64_t tableId);

} // namespace vl

#pragma once
// The signed-in member's creates in doubt, below every screen that creates: a screen closed and opened
// again asks here before it sends, and a list shows the doubt where the item would be listed.

#include "app/api/create_in_doubt.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QSet>
#include <QString>

#include <map>
#include <memory>

namespace vl {

// Every member's creates in doubt in this process, by member. A create in doubt belongs to the member who
// sent it, not to a sign-in: a sign-out keeps it for that member's next sign-in, and another member's
// sign-in never sees it.
class MemberCreateDoubts {
public:
    std::shared_ptr<CreateDoubts> of(std::int64_t member);

private:
    std::map<std::int64_t, std::shared_ptr<CreateDoubts>> byMember_;
};

// App-scoped: it outlives every sign-in.
inline const auto memberCreateDoubtsProvider = kit::makeProvider<std::shared_ptr<MemberCreateDoubts>>(
    [](kit::Ref) { return std::make_shared<MemberCreateDoubts>(); }, {QStringLiteral("memberCreateDoubtsProvider")});

// Its state is the keys in doubt, for lists that mark them.
class CreateDoubtsNotifier final : public kit::Notifier<QSet<QString>> {
public:
    ~CreateDoubtsNotifier() override;
    QSet<QString> build() override;
    const std::shared_ptr<CreateDoubts>& doubts() const { return doubts_; }

private:
    std::shared_ptr<CreateDoubts> doubts_;
};

// Session-scoped: the notifier is the sign-in's and publishes the signed-in member's doubts; the doubts
// themselves stay with the member (above). Without a signed-in member they are a set of this sign-in only.
inline const auto createDoubtsProvider =
    kit::makeNotifierProvider<CreateDoubtsNotifier>(kit::sessionScoped(QStringLiteral("createDoubtsProvider")));

// The current member's creates in doubt.
std::shared_ptr<CreateDoubts> createDoubts(kit::ProviderContainer& container);

// Keys of the creates a screen makes, one place for each, so that every screen asks with the same key.
QString announcementCreateKey(const QString& channelId, const QString& text);
QString groupChannelCreateKey(QList<std::int64_t> members);
QString todoRowCreateKey(const QString& suggestionId);
QString toolPressCreateKey(const QString& toolId, const QString& key);
// One press of a grid's Add row: every press is an add of its own.
QString gridRowAddKey(std::int64_t tableId);
// Whether `key` is a grid row add of `tableId`.
bool isGridRowAddOf(const QString& key, std::int64_t tableId);

} // namespace vl

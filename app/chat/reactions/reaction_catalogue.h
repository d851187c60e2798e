#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vl {

namespace kit::prefs {
class PrefsStore;
} // namespace kit::prefs

struct ReactionEmoji {
    QString emoji;
    QString keywords; // Korean words, then English words, space-separated
};

// The 48 reaction emojis in picker order.
const std::vector<ReactionEmoji>& reactionCatalogue();
bool isCatalogueReaction(const QString& emoji);

// The catalogue entries whose emoji equals the trimmed, lower-cased query or whose keywords contain it;
// the whole catalogue for a blank query.
std::vector<ReactionEmoji> searchReactionEmojis(const QString& query);

// A picker result no emoji can equal: starting a reply instead of reacting.
QString reactionReplyChoice();

// The member's last chosen reactions, most recent first, kept under "chat.recentReactions".
class RecentReactions {
public:
    static constexpr int kMax = 5;
    static const QString kKey;

    using StoreOpener = std::shared_ptr<kit::prefs::PrefsStore> (*)();
    explicit RecentReactions(StoreOpener open = nullptr) : open_(open) {}

    // Catalogue emojis only, at most five; any failure reads as none.
    QStringList load() const;
    // Moves the emoji to the front; failures are ignored.
    void remember(const QString& emoji) const;

private:
    std::shared_ptr<kit::prefs::PrefsStore> store() const;
    StoreOpener open_;
};

} // namespace vl

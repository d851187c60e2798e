/*
 * Holds the fixed list of reaction emojis, searches it by keyword and keeps a short list of recent
 * choices in the preferences store. The catalogue is the reference for the rest: search returns
 * its entries, and RecentReactions::load drops stored emojis it does not contain. Storage is
 * optional, so a missing or failing store leaves the recent list empty and does not disturb the
 * caller.
 */
#include "app/chat/reactions/reaction_catalogue.h"

#include "app/storage/local_prefs.h"
#include "kit/prefs/prefs_store.h"

namespace vl {

const QString RecentReactions::kKey = recentReactionsPref.key();

// Built once on the first call; later calls return the same vector, so references to its entries
// stay valid.
const std::vector<ReactionEmoji>& reactionCatalogue() {
    static const std::vector<ReactionEmoji> catalogue = [] {
        // Row order is the order shown and searched. Removing a row also hides that emoji from the
        // recent list of anyone who had used it.
        const char* rows[][2] = {
            {"\u2764\uFE0F", "하트 사랑 좋아 heart love"},
            {"\U0001F44D", "좋아요 엄지 최고 like thumbs up"},
            {"\u2705", "확인 체크 완료 check done"},
            {"\U0001F604", "웃음 기쁨 smile happy"},
            {"\U0001F62E", "놀람 헉 wow surprised"},
            {"\U0001F622", "슬픔 눈물 sad"},
            {"\U0001F60D", "반함 하트눈 love eyes"},
            {"\U0001F606", "빵터짐 웃음 laugh"},
            {"\U0001F970", "사랑 행복 love"},
            {"\U0001F917", "포옹 안아줘 hug"},
            {"\U0001F602", "웃겨 눈물 ㅋㅋ joy lol"},
            {"\U0001F914", "생각 고민 음 think hmm"},
            {"\U0001F60E", "멋짐 선글라스 cool"},
            {"\U0001F929", "반짝 대박 star"},
            {"\U0001F621", "화남 분노 angry"},
            {"\U0001F607", "천사 착함 angel"},
            {"\U0001F44F", "박수 짝짝 clap"},
            {"\U0001F64F", "부탁 감사 기도 please thanks"},
            {"\U0001F44C", "오케이 좋아 ok"},
            {"\U0001F64C", "만세 야호 hooray"},
            {"\U0001F4AA", "힘 화이팅 strong"},
            {"\U0001F525", "불 열정 대박 fire"},
            {"\U0001F389", "축하 파티 congrats party"},
            {"\U0001F4AF", "백점 완벽 perfect"},
            {"\U0001F440", "눈 보는중 eyes look"},
            {"\U0001F605", "땀 머쓱 sweat"},
            {"\U0001F62D", "엉엉 울음 cry"},
            {"\U0001F631", "공포 깜짝 scream"},
            {"\U0001F973", "축하 파티 party"},
            {"\U0001F634", "졸림 잠 sleep"},
            {"\U0001F91D", "악수 협력 deal"},
            {"\u2728", "반짝 빛 sparkle"},
            {"\U0001F499", "파란하트 하트 blue heart"},
            {"\U0001F4A1", "아이디어 전구 idea"},
            {"\U0001F4CC", "고정 핀 중요 pin"},
            {"\u2B50", "별 중요 star"},
            {"\U0001F44E", "싫어요 별로 dislike"},
            {"\U0001F647", "죄송 사과 꾸벅 bow sorry"},
            {"\U0001F60B", "맛있어 냠 yum"},
            {"\U0001F624", "흥 씩씩 huff"},
            {"\U0001F923", "데굴데굴 웃음 rofl"},
            {"\U0001F60A", "미소 기분좋음 smile"},
            {"\U0001F633", "당황 부끄 flushed"},
            {"\U0001FAE1", "경례 알겠습니다 salute"},
            {"\u2615", "커피 휴식 coffee"},
            {"\U0001F340", "행운 네잎클로버 luck"},
            {"\u23F0", "시간 알람 마감 alarm"},
            {"\U0001F680", "로켓 출발 빠름 rocket"},
        };
        std::vector<ReactionEmoji> out;
        for (const auto& row : rows)
            out.push_back({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        return out;
    }();
    return catalogue;
}

// Compares the exact characters: the heart is listed with its variation selector U+FE0F, so a bare
// U+2764 is not found.
bool isCatalogueReaction(const QString& emoji) {
    for (const auto& entry : reactionCatalogue())
        if (entry.emoji == emoji)
            return true;
    return false;
}

std::vector<ReactionEmoji> searchReactionEmojis(const QString& query) {
    // " Love " becomes "love" and finds three entries. Keywords match on any part, so "par" finds
    // both "party" and "sparkle".
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return reactionCatalogue();
    std::vector<ReactionEmoji> out;
    for (const auto& entry : reactionCatalogue())
        if (entry.emoji == q || entry.keywords.toLower().contains(q))
            out.push_back(entry);
    return out;
}

// The leading NUL is an ordinary character in a QString and does not end it; no catalogue emoji
// begins with one.
QString reactionReplyChoice() { return QString(QChar(0)) + QStringLiteral("reply"); }

// An opener given to the constructor wins over the shared store. The result may be null, which
// both callers check.
std::shared_ptr<kit::prefs::PrefsStore> RecentReactions::store() const {
    return open_ ? open_() : kit::prefs::PrefsStore::shared();
}

QStringList RecentReactions::load() const {
    QStringList out;
    try {
        auto s = store();
        if (!s)
            return out;
        for (const QString& emoji : recentReactionsPref.read(*s)) {
            // Unknown and repeated entries are skipped before counting, so they do not use up any
            // of the kMax places.
            if (isCatalogueReaction(emoji) && !out.contains(emoji))
                out << emoji;
            if (out.size() == kMax)
                break;
        }
    } catch (...) {
        // A failure midway discards what was gathered so far.
        return {};
    }
    return out;
}

void RecentReactions::remember(const QString& emoji) const {
    try {
        auto s = store();
        if (!s)
            return;
        QStringList stored = recentReactionsPref.read(*s);
        // Removing first keeps the emoji from appearing twice. With A B C D E stored, choosing C
        // gives C A B D E, and choosing F gives F A B C D. The emoji is not checked against the
        // catalogue here; load() does that.
        stored.removeAll(emoji);
        stored.prepend(emoji);
        recentReactionsPref.write(*s, stored.mid(0, kMax));
    } catch (...) {
        // The picker works without a memory of recent choices.
    }
}

} // namespace vl

/*
 * Turns one chat state into a flat list of display rows and feeds those rows to a Qt list view
 * with as few change signals as it can. The builder gathers messages, pending messages, senders
 * and extras into one shared immutable source, and a row reaches its data through indexes into it,
 * so the accessors do bounds checks and fall back to empty values. The model then matches new rows
 * to old ones by key: it removes, inserts and finally compares looks. Its rows, revisions and key
 * index describe the same positions, so code that moves rows must move revisions with them and
 * then reindex.
 */
#include "app/screens/dm/message_list/message_rows.h"

#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/l10n/app_localizations.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace vl {

// The kind is checked before the index because a pending row's index counts into a different list;
// index 2 of a pending row must not fetch message 2. The static empty message lets callers hold a
// reference even when the row has no source.
const MessageDto& MessageRow::message() const {
    static const MessageDto none;
    const bool loaded = kind != MessageRowKind::Pending && kind != MessageRowKind::Loading;
    return loaded && source && index >= 0 && index < source->messages.size() ? source->messages[index] : none;
}

const PendingMessage& MessageRow::pending() const {
    static const PendingMessage none;
    const bool sending = kind == MessageRowKind::Pending;
    return sending && source && index >= 0 && index < source->pending.size() ? source->pending[index] : none;
}

// Needs both the extras' reply and the message's own replyTo, so a row whose builder stored no
// quote, such as an admin row, gives no id even if its message carries one.
std::optional<QString> MessageRow::replyToId() const {
    const auto& replyTo = message().replyTo;
    return reply() && replyTo ? std::optional<QString>(replyTo->id) : std::nullopt;
}

// The prefixes keep the kinds apart: a message with id 42 is "42" as text and "file_42" as a file,
// so a change between the two counts as a removal and an insertion. Admin rows share the bare id
// form with text rows.
QString MessageRow::key() const {
    switch (kind) {
    case MessageRowKind::Loading:
        return QStringLiteral("loading");
    case MessageRowKind::Pending:
        return QStringLiteral("pending_") + pending().clientMsgId;
    case MessageRowKind::File:
        return QStringLiteral("file_") + message().id;
    default:
        return message().id;
    }
}

QString MessageRow::timeText() const { return messageTimeText(message().createdAt); }

// Null for admin, pending and loading rows, whose senderIndex stays -1. The sign test comes before
// the cast because -1 as a size_t would be a huge number. The pointer is into the source, so it
// lasts only while something holds that source.
const MessageRowSender* MessageRow::sender() const {
    return source && senderIndex >= 0 && std::size_t(senderIndex) < source->senders.size()
               ? &source->senders[std::size_t(senderIndex)]
               : nullptr;
}

const QString& MessageRow::senderName() const {
    static const QString none;
    const Sender* s = sender();
    return s ? s->name : none;
}

const std::optional<QString>& MessageRow::roleName() const {
    static const std::optional<QString> none;
    const Sender* s = sender();
    return s ? s->role : none;
}

const std::optional<QString>& MessageRow::avatar() const {
    static const std::optional<QString> none;
    const Sender* s = sender();
    return s ? s->avatar : none;
}

const MessageRowExtras* MessageRow::extras() const {
    return source && extrasIndex >= 0 && std::size_t(extrasIndex) < source->extras.size()
               ? &source->extras[std::size_t(extrasIndex)]
               : nullptr;
}

const MessageRowReply* MessageRow::reply() const {
    const Extras* e = extras();
    return e && e->reply ? &*e->reply : nullptr;
}

const QString& MessageRow::filePrefix() const {
    static const QString none;
    const Extras* e = extras();
    return e ? e->filePrefix : none;
}

const std::optional<QString>& MessageRow::link() const {
    static const std::optional<QString> none;
    const Extras* e = extras();
    return e ? e->link : none;
}

namespace {

// Two absent records match, and two present ones match by value. Comparing pointers alone would
// not do, since each build creates a new source with its own records.
template <typename T>
bool sameRecord(const T* a, const T* b) {
    return a == b || (a && b && *a == *b);
}

} // namespace

// Compares what the indexes lead to, not the indexes themselves: when older messages are put in
// front, a row's index may go from 3 to 53 while it still looks the same. Something new that
// affects a row's look has to be added here, or the model will swap the row without telling the
// view.
bool MessageRow::sameLook(const MessageRow& o) const {
    return kind == o.kind && key() == o.key() && message() == o.message() && pending() == o.pending() &&
           mine == o.mine && sameRecord(sender(), o.sender()) && unread == o.unread && divider == o.divider &&
           sameRecord(extras(), o.extras());
}

// Converts to local time first, so 08:05 UTC reads "09:05" in a zone one hour ahead. An invalid
// time gives an empty text.
QString messageTimeText(const QDateTime& createdAt) {
    return createdAt.isValid() ? createdAt.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

std::vector<MessageRow> buildMessageRows(const ChatMessagesState& state, const UserDirectory* directory,
                                         const QString& userId, const ChannelDto* channel,
                                         const std::optional<QString>& dividerAnchor, const AppLocalizations& l10n) {
    std::vector<MessageRow> rows;
    rows.reserve(std::size_t(state.messages.size() + state.pending.size() + 1));
    // With nothing loaded and nothing pending there are no rows at all, not even the loading row,
    // whatever isLoading says.
    if (state.messages.isEmpty() && state.pending.isEmpty())
        return rows;
    if (state.isLoading) {
        MessageRow loading;
        loading.kind = MessageRowKind::Loading;
        rows.push_back(std::move(loading));
    }
    // Shares the state's lists (no copy while the state holds them too).
    MessageRowSource built{state.messages, state.pending, {}, {}};
    // The lookup takes an async value, so a missing directory is passed as one still loading.
    kit::AsyncValue<UserDirectory> lookupDirectory =
        directory ? kit::AsyncValue<UserDirectory>::data(*directory) : kit::AsyncValue<UserDirectory>::loading();
    QHash<QString, int> senders;
    // Returns the index of the sender's record, making it at the first message of that sender. For
    // senders A, B, A the indexes are 0, 1, 0 and two records are stored. An index stays right
    // when the vector grows, where a pointer would not.
    auto senderOf = [&](const QString& id) {
        auto found = senders.constFind(id);
        if (found != senders.constEnd())
            return *found;
        MessageRowSender s;
        s.name = memberDisplayName(id, directory);
        if (const UserListItemDto* entry = UserDirectoryLookup::findByStringId(lookupDirectory, id)) {
            s.role = entry->roleName;
            s.avatar = entry->profileImage;
        }
        built.senders.push_back(std::move(s));
        const int at = int(built.senders.size()) - 1;
        senders.insert(id, at);
        return at;
    };
    // One label per quoted sender, shared by every quote of them.
    QHash<QString, QString> replyLabels;
    auto replyLabelOf = [&](const QString& id) {
        auto found = replyLabels.constFind(id);
        if (found != replyLabels.constEnd())
            return *found;
        return *replyLabels.insert(id, l10n.mlReplyTo(memberDisplayName(id, directory)));
    };
    // This is 1 when a loading row was pushed and 0 otherwise; the loop at the end uses it to
    // leave that row without a source.
    const std::size_t firstLoaded = rows.size();
    for (int i = 0; i < built.messages.size(); ++i) {
        // Read through a const view: a write access would detach the list shared with the state.
        const MessageDto& m = std::as_const(built.messages)[i];
        MessageRow row;
        row.index = i;
        const QString sender = m.senderId.value_or(QString());
        row.divider = dividerAnchor && *dividerAnchor == m.id;
        // Admin rows stop here, so they have no sender, extras or unread count, and they drop the
        // divider even if the anchor names them.
        if (m.type == QLatin1String("admin")) {
            row.kind = MessageRowKind::Admin;
            row.divider = false;
            rows.push_back(std::move(row));
            continue;
        }
        row.kind = m.isFile() ? MessageRowKind::File : MessageRowKind::Message;
        // The empty test keeps a message without a sender from counting as the user's own when
        // userId is empty too.
        row.mine = !sender.isEmpty() && sender == userId;
        row.senderIndex = senderOf(sender);
        row.unread = row.mine && channel ? unreadMemberCount(*channel, m) : 0;
        MessageRowExtras extras;
        if (m.replyTo)
            extras.reply = MessageRowReply{replyLabelOf(m.replyTo->senderId.value_or(QString())),
                                           messageReplyPreviewText(l10n, *m.replyTo)};
        if (row.kind == MessageRowKind::File)
            extras.filePrefix = inferMimePrefix(m);
        else if (!m.isSticker())
            extras.link = firstLinkIn(m.text.value_or(QString()));
        // A record is stored only if it has something in it. If just the third of three messages
        // has a link, its extrasIndex is 0 and the other two keep -1.
        if (extras.reply || !extras.filePrefix.isEmpty() || extras.link) {
            built.extras.push_back(std::move(extras));
            row.extrasIndex = int(built.extras.size()) - 1;
        }
        rows.push_back(std::move(row));
    }
    for (int i = 0; i < built.pending.size(); ++i) {
        MessageRow row;
        row.kind = MessageRowKind::Pending;
        row.index = i;
        row.mine = true;
        rows.push_back(std::move(row));
    }
    // Trimmed now because the lists become const in the next step and stay in memory as long as
    // any row refers to them.
    built.senders.shrink_to_fit();
    built.extras.shrink_to_fit();
    // The source is handed out last, once its lists are complete. Until then the accessors of the
    // new rows return their empty values.
    auto source = std::make_shared<const MessageRowSource>(std::move(built));
    for (std::size_t i = firstLoaded; i < rows.size(); ++i)
        rows[i].source = source;
    return rows;
}

int MessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// The display and accessible texts are the same, for example "Ann: hello 09:05". Admin rows have
// no sender name, so their text starts without the colon, and pending rows show just their text or
// file name.
QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    const MessageRow* row = rowAt(index.row());
    if (!row)
        return {};
    if (role == KeyRole)
        return row->key();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (row->kind) {
        case MessageRowKind::Loading:
            return QString();
        case MessageRowKind::Pending:
            return row->pending().kind == QLatin1String("file") ? row->pending().fileName.value_or(QString())
                                                                : row->pending().text.value_or(QString());
        case MessageRowKind::File:
            return row->senderName() + QStringLiteral(": ") +
                   (row->message().file ? row->message().file->name : QString()) + QLatin1Char(' ') + row->timeText();
        default:
            return (row->senderName().isEmpty() ? QString() : row->senderName() + QStringLiteral(": ")) +
                   row->message().text.value_or(QString()) + QLatin1Char(' ') + row->timeText();
        }
    }
    return {};
}

const MessageRow* MessageListModel::rowAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? &rows_[std::size_t(row)] : nullptr;
}

int MessageListModel::rowOfKey(const QString& key) const {
    const size_t hash = qHash(key);
    // Row numbers start at 0, so pairing the hash with -1 lands on the first entry with that hash.
    // Different keys can share a hash, so the loop compares the real key of each candidate.
    auto at = std::lower_bound(byKey_.begin(), byKey_.end(), std::pair<size_t, int>{hash, -1});
    for (; at != byKey_.end() && at->first == hash; ++at)
        // Between a change to the rows and the next reindex an entry may point past them.
        if (std::size_t(at->second) < rows_.size() && rows_[std::size_t(at->second)].key() == key)
            return at->second;
    return -1;
}

// Tries the bare id used by text and admin rows, then the file form. Pending rows are not found
// this way, as their keys are built from the client id.
int MessageListModel::rowOfMessage(const QString& messageId) const {
    const int plain = rowOfKey(messageId);
    return plain >= 0 ? plain : rowOfKey(QStringLiteral("file_") + messageId);
}

void MessageListModel::reindex() {
    byKey_.clear();
    byKey_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        byKey_.emplace_back(qHash(rows_[i].key()), int(i));
    std::sort(byKey_.begin(), byKey_.end());
}

// Can be const because revisions_ is mutable. The revision numbers stay as they are; only the
// measures return to width -1.
void MessageListModel::forgetMeasures() const {
    for (auto& r : revisions_)
        r.measure = {};
}

// Expects an index that matches the current rows, since it looks up keys before changing anything.
// An empty `next` clears the list through the ordinary removal run.
void MessageListModel::setRows(std::vector<MessageRow> next) {
    if (rows_.empty()) {
        // The first rows of a room: one insertion, with no key sets to compare and no copy of the rows.
        if (next.empty())
            return;
        beginInsertRows({}, 0, int(next.size()) - 1);
        rows_ = std::move(next);
        revisions_.clear();
        revisions_.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            revisions_.push_back(freshRevision());
        reindex();
        endInsertRows();
        return;
    }
    // Keys keep their relative order between states (ids ascend, pending rows keep their order), so the
    // change is a run of removals, then a run of insertions, then changed rows.
    QSet<QString> nextKeys;
    nextKeys.reserve(qsizetype(next.size()));
    for (const auto& row : next)
        nextKeys.insert(row.key());
    std::vector<QString> kept;
    for (const auto& row : rows_)
        if (nextKeys.contains(row.key()))
            kept.push_back(row.key());
    std::vector<QString> nextCommon;
    for (const auto& row : next)
        if (rowOfKey(row.key()) >= 0)
            nextCommon.push_back(row.key());
    // The two lists hold the common keys in old and in new order. If they differ, some row has
    // moved, which removals and insertions alone cannot express, so the model resets and gives all
    // rows fresh revisions.
    if (kept != nextCommon) {
        beginResetModel();
        rows_ = std::move(next);
        revisions_.clear();
        revisions_.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            revisions_.push_back(freshRevision());
        reindex();
        endResetModel();
        return;
    }
    // Removals, from the bottom so the indexes above stay valid.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (nextKeys.contains(rows_[std::size_t(i)].key())) {
            --i;
            continue;
        }
        // Extends the run upwards so neighbours go in one removal. From A B C D E to A D, row 4 is
        // removed first, then rows 1 to 2.
        int first = i;
        while (first > 0 && !nextKeys.contains(rows_[std::size_t(first - 1)].key()))
            --first;
        beginRemoveRows({}, first, i);
        // Both vectors shrink between the begin and end calls, because a view may ask for a row's
        // revision as soon as the removal ends.
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        revisions_.erase(revisions_.begin() + first, revisions_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    reindex();
    // What is left are the kept rows; the index moves while rows go in, so membership is asked of these.
    const QSet<QString> current(kept.begin(), kept.end());
    // Insertions in order: walk the next rows, keeping `at` as the position in the current rows.
    std::size_t at = 0;
    for (std::size_t n = 0; n < next.size();) {
        if (at < rows_.size() && rows_[at].key() == next[n].key()) {
            ++at;
            ++n;
            continue;
        }
        // Collects new rows up to the next kept one. With A D on hand and A B C D F wanted, B and
        // C go in at 1, D is matched at 3, and F goes in at 4.
        std::size_t end = n;
        while (end < next.size() && !current.contains(next[end].key()))
            ++end;
        const int count = int(end - n);
        beginInsertRows({}, int(at), int(at) + count - 1);
        // Copies the rows rather than moving them, because the last pass still compares against
        // `next` and takes from it.
        rows_.insert(rows_.begin() + qsizetype(at), next.begin() + qsizetype(n), next.begin() + qsizetype(end));
        std::vector<Revision> fresh;
        fresh.reserve(std::size_t(count));
        for (int k = 0; k < count; ++k)
            fresh.push_back(freshRevision());
        revisions_.insert(revisions_.begin() + qsizetype(at), fresh.begin(), fresh.end());
        endInsertRows();
        at += std::size_t(count);
        n = end;
    }
    reindex();
    // Changes.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Has to be worked out before the move below empties next[i]. By now both lists have the
        // same keys in the same order, so equal positions mean the same row, and rows just
        // inserted compare as unchanged.
        const bool same = rows_[i].sameLook(next[i]);
        // Taken even when it looks the same, so no row keeps an older state's lists alive.
        rows_[i] = std::move(next[i]);
        if (same)
            continue;
        // The fresh revision also clears the stored measure, and it is set before the signals so
        // that listeners already see the new number.
        revisions_[i] = freshRevision();
        const QModelIndex index = this->index(int(i));
        emit dataChanged(index, index);
        emit rowLookChanged(rows_[i].key());
    }
}

} // namespace vl

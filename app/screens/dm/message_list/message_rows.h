#pragma once

#include "app/chat/chat_read_mark.h"
#include "app/api/dto/channel_dto.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_messages.h"

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vl {

class AppLocalizations;

enum class MessageRowKind { Loading, Message, Admin, File, Pending };

// Who sent a message: one record per sender, shared by all the sender's rows.
struct MessageRowSender {
    QString name;
    std::optional<QString> role;
    std::optional<QString> avatar;
    bool operator==(const MessageRowSender&) const = default;
};

// Who is quoted and the quote's one line.
struct MessageRowReply {
    QString label;
    QString preview;
    bool operator==(const MessageRowReply&) const = default;
};

// What only rows with a quote, a file or a link have.
struct MessageRowExtras {
    std::optional<MessageRowReply> reply;
    QString filePrefix;          // file rows
    std::optional<QString> link; // first link of a text
    bool operator==(const MessageRowExtras&) const = default;
};

// The lists of the state the rows were built from, held once for all of them, with the senders and extras
// the rows share: a row points into them by index instead of carrying copies.
struct MessageRowSource {
    QList<MessageDto> messages;
    QList<PendingMessage> pending;
    std::vector<MessageRowSender> senders;
    std::vector<MessageRowExtras> extras;
};

// One row of the conversation with everything its bubble shows, computed once per state change. Rows are
// many and mostly alike, so a row is a few indexes into its source.
struct MessageRow {
    using Sender = MessageRowSender;
    using Reply = MessageRowReply;
    using Extras = MessageRowExtras;

    MessageRowKind kind = MessageRowKind::Message;
    bool mine = false;
    bool divider = false; // the read divider sits above this message
    int index = -1;       // into the source's messages (loaded rows) or pending messages (pending rows)
    int unread = 0;
    int senderIndex = -1; // into the source's senders
    int extrasIndex = -1; // into the source's extras
    std::shared_ptr<const MessageRowSource> source;
    // An empty message or pending message where the row has none.
    const MessageDto& message() const;
    const PendingMessage& pending() const;
    // Message id, "file_" + id, "pending_" + client id, "loading": made from the source when asked.
    QString key() const;
    // Made when painted: a text of five characters per row costs more than its formatting.
    QString timeText() const;

    const Sender* sender() const;
    const QString& senderName() const;
    const std::optional<QString>& roleName() const;
    const std::optional<QString>& avatar() const;

    const Extras* extras() const;
    const Reply* reply() const;
    std::optional<QString> replyToId() const;
    const QString& filePrefix() const;
    const std::optional<QString>& link() const;

    bool sameLook(const MessageRow& other) const;
};

// The 24-hour local time of a message, "09:05".
QString messageTimeText(const QDateTime& createdAt);

// The rows of a state: the older-page indicator while loading, the loaded messages, then the pending ones.
std::vector<MessageRow> buildMessageRows(const ChatMessagesState& state, const UserDirectory* directory,
                                         const QString& userId, const ChannelDto* channel,
                                         const std::optional<QString>& dividerAnchor, const AppLocalizations& l10n);

// Rows published to the view by key: inserts, removals and changes, never a reset for a new state.
class MessageListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRows(std::vector<MessageRow> rows);
    const MessageRow* rowAt(int row) const;
    int rowOfKey(const QString& key) const;
    int rowOfMessage(const QString& messageId) const;
    const std::vector<MessageRow>& rows() const { return rows_; }
    // Bumped for a row whose look changed; the delegate keys its height cache on it.
    quint64 revisionOf(int row) const { return revisions_[std::size_t(row)].revision; }

    // The view's measured height of a row, kept beside the row so it moves with it and costs no lookup
    // by key. Valid while its width matches: a new revision starts with no measure.
    struct Measure {
        int width = -1;
        int height = 0;
    };
    Measure& measureOf(int row) const { return revisions_[std::size_t(row)].measure; }
    // Every row measures again (fonts, texts or options changed).
    void forgetMeasures() const;

signals:
    void rowLookChanged(const QString& key);

private:
    void reindex();

    struct Revision {
        quint64 revision = 0;
        Measure measure;
    };
    Revision freshRevision() { return Revision{nextRevision_++, {}}; }

    std::vector<MessageRow> rows_;
    mutable std::vector<Revision> revisions_;
    // Rows by the hash of their key, sorted: no copy of every key beside the rows.
    std::vector<std::pair<size_t, int>> byKey_;
    quint64 nextRevision_ = 1;
};

} // namespace vl

#pragma once

#include "app/chat/chat_read_mark.h"
#include "app/api/dto/channel_dto.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_messages.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

namespace vl {

class AppLocalizations;

enum class MessageRowKind { Loading, Message, Admin, File, Pending };

// One row of the conversation with everything its bubble shows, computed once per state change.
struct MessageRow {
    MessageRowKind kind = MessageRowKind::Message;
    QString key; // message id, "file_" + id, "pending_" + client id, "loading"
    MessageDto message;
    PendingMessage pending;
    bool mine = false;
    QString senderName;
    std::optional<QString> roleName;
    std::optional<QString> avatar;
    int unread = 0;
    QString timeText;
    bool divider = false; // the read divider sits above this message
    std::optional<QString> replyLabel;
    std::optional<QString> replyPreview;
    std::optional<QString> replyToId;
    QString filePrefix;          // file rows
    std::optional<QString> link; // first link of a text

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
    quint64 revisionOf(int row) const { return revisions_[std::size_t(row)]; }

signals:
    void rowLookChanged(const QString& key);

private:
    void reindex();

    std::vector<MessageRow> rows_;
    std::vector<quint64> revisions_;
    QHash<QString, int> byKey_;
    quint64 nextRevision_ = 1;
};

} // namespace vl

#pragma once

#include "app/api/dto/notification_item_dto.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QStyledItemDelegate>
#include <QTimeZone>

namespace vl {

// One row of the inbox list: a group caption, a notification, or the space after the last one.
struct InboxRow {
    enum class Kind { today, earlier, item, tail };
    Kind kind = Kind::item;
    NotificationItemDto item;
    friend bool operator==(const InboxRow&, const InboxRow&) = default;
};

// Today (at or after local midnight of `now` in `zone`) and Earlier, each keeping list order. A createdAt
// with a zone is converted; one without is taken as written in `zone`; an unreadable one is Earlier.
QList<InboxRow> groupInboxRows(const QList<NotificationItemDto>& items, const QDateTime& now, const QTimeZone& zone);

// The inbox's rows, keyed by notification id (captions and the tail by kind), so the current row and
// scroll survive a reload, one that brings new notifications included.
class InboxListModel : public kit::KeyedListModel<InboxRow, QString> {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole };
    explicit InboxListModel(QObject* parent = nullptr);

    void setRows(const QList<InboxRow>& rows) { setItems(std::vector<InboxRow>(rows.begin(), rows.end())); }
    const InboxRow& row(int index) const { return item(index); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// Paints group captions and notification cells: the type's tinted icon circle, its label chip, the
// relative time, the unread dot and two lines of message.
class NotificationCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    kit::theme::ThemeData theme_;
};

} // namespace vl

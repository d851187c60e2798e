/*
 * Turns a flat list of notifications into rows for a list view and paints them. groupInboxRows()
 * sorts the items into today and earlier, puts a caption row before each group and a blank tail at
 * the end. InboxListModel gives each row a key and answers the roles. NotificationCellDelegate
 * takes the height from KindRole but paints from the row itself, so it needs an InboxListModel
 * directly behind the index, with no proxy between.
 */
#include "app/screens/home/inbox/inbox_list.h"

#include "app/l10n/bind_text.h"
#include "app/notifications/notification_types.h"
#include "app/util/relative_time.h"
#include "app/theme/theme_colors.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/focus_ring.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace vl {

namespace {
constexpr int kCaptionHeight = 36;
// paint() starts the message 38 px below the row's top, so this height leaves 46 px for its two
// lines. Change it together with the offsets there.
constexpr int kCellHeight = 84;
constexpr int kTailHeight = 40;
constexpr int kSide = 16;

} // namespace

// "Today" starts at midnight in the given zone, not in UTC. With a zone of UTC+2 and now at Monday
// 23:30 UTC, it is already Tuesday there and midnight falls on Monday 22:00 UTC: an item from
// 22:10 UTC is today, one from 21:50 is earlier. Items keep their incoming order within each
// group.
QList<InboxRow> groupInboxRows(const QList<NotificationItemDto>& items, const QDateTime& now, const QTimeZone& zone) {
    const QDateTime midnight(now.toTimeZone(zone).date(), QTime(0, 0), zone);
    QList<InboxRow> today;
    QList<InboxRow> earlier;
    for (const NotificationItemDto& item : items) {
        QDateTime at = parseIsoDateTime(item.createdAt);
        // A time in local spec is read as the same clock time in zone, without conversion: 09:00
        // stays 09:00. Times with another spec keep their instant.
        if (at.isValid() && at.timeSpec() == Qt::LocalTime)
            at = QDateTime(at.date(), at.time(), zone);
        InboxRow row{InboxRow::Kind::item, item};
        // There is no upper bound, so a time ahead of now counts as today; a time that can't be
        // parsed goes to earlier.
        if (at.isValid() && at >= midnight)
            today.append(row);
        else
            earlier.append(row);
    }
    QList<InboxRow> rows;
    if (!today.isEmpty()) {
        rows.append(InboxRow{InboxRow::Kind::today, {}});
        rows.append(today);
    }
    if (!earlier.isEmpty()) {
        rows.append(InboxRow{InboxRow::Kind::earlier, {}});
        rows.append(earlier);
    }
    // No items give no rows at all, not even a tail, so an empty result means an empty inbox.
    if (!rows.isEmpty())
        rows.append(InboxRow{InboxRow::Kind::tail, {}});
    return rows;
}

namespace {

// Captions and tail occur at most once each, and their words can't equal a number, so keys are
// unique as long as the item ids are.
QString inboxRowKey(const InboxRow& row) {
    switch (row.kind) {
    case InboxRow::Kind::today:
        return QStringLiteral("today");
    case InboxRow::Kind::earlier:
        return QStringLiteral("earlier");
    case InboxRow::Kind::tail:
        return QStringLiteral("tail");
    case InboxRow::Kind::item:
        break;
    }
    return QString::number(row.item.id);
}

QVariant inboxRowData(const InboxRow& row, int role) {
    const AppLocalizations& l = currentLocalizations();
    switch (role) {
    case InboxListModel::KindRole:
        return static_cast<int>(row.kind);
    case InboxListModel::IdRole:
        return QVariant::fromValue<qlonglong>(row.item.id);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (row.kind == InboxRow::Kind::today)
            return l.inboxToday();
        if (row.kind == InboxRow::Kind::earlier)
            return l.inboxEarlier();
        // A type without a label is read out by its raw name. The tail falls through to an empty
        // value.
        if (row.kind == InboxRow::Kind::item)
            return labelForType(l, row.item.type).value_or(row.item.type) + QStringLiteral(": ") +
                   notificationMessage(l, row.item);
        return {};
    default:
        return {};
    }
}

} // namespace

InboxListModel::InboxListModel(QObject* parent)
    : kit::KeyedListModel<InboxRow, QString>(inboxRowKey, inboxRowData, {}, parent) {}

Qt::ItemFlags InboxListModel::flags(const QModelIndex& index) const {
    // The tail is blank room under the last row: nothing to select, so assistive tools skip it.
    if (index.isValid() && index.row() < count() && row(index.row()).kind == InboxRow::Kind::tail)
        return Qt::NoItemFlags;
    return KeyedListModelBase::flags(index);
}

QSize NotificationCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = static_cast<InboxRow::Kind>(index.data(InboxListModel::KindRole).toInt());
    // An option whose rect has no width yet gets 360 as a stand-by width.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    switch (kind) {
    case InboxRow::Kind::today:
    case InboxRow::Kind::earlier:
        return {width, kCaptionHeight};
    case InboxRow::Kind::tail:
        return {width, kTailHeight};
    case InboxRow::Kind::item:
        break;
    }
    return {width, kCellHeight};
}

// The model check comes before save(), so that exit needs no restore(); each later exit must call
// restore() itself.
void NotificationCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const InboxListModel*>(index.model());
    if (!model)
        return;
    const InboxRow& row = model->row(index.row());
    const auto& colors = theme_.colors;
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const AppLocalizations& l = currentLocalizations();

    if (row.kind == InboxRow::Kind::today || row.kind == InboxRow::Kind::earlier) {
        QFont font = theme_.font(kit::theme::TextRole::LabelMedium, option.font);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        p->setFont(font);
        p->setPen(QColor::fromRgba(colors.outline));
        const QString caption = row.kind == InboxRow::Kind::today ? l.inboxToday() : l.inboxEarlier();
        // The 12 px taken off the top push the caption towards the items below it: its centre lies
        // at 24 of the 36 px.
        p->drawText(r.adjusted(kSide, 12, -kSide, 0), Qt::AlignLeft | Qt::AlignVCenter, caption.toUpper());
        p->restore();
        return;
    }
    if (row.kind == InboxRow::Kind::tail) {
        p->restore();
        return;
    }

    const NotificationItemDto& item = row.item;
    const auto meta = metaForType(item.type);
    const QRgb accent = meta ? meta->color : colors.outline;
    // Any value other than 1 counts as unread.
    const bool unread = item.isRead != 1;
    p->fillRect(r, unread ? scaledAlpha(colors.surfaceContainerLowest, 0.6) : QColor::fromRgba(colors.surface));
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, scaledAlpha(colors.onSurface, 0.04));

    // Icon circle.
    const QRect circle(r.left() + kSide, r.top() + 14, 36, 36);
    p->setPen(Qt::NoPen);
    p->setBrush(scaledAlpha(accent, 0.1));
    p->drawEllipse(circle);
    const char* iconName = meta ? meta->icon : "bell";
    const QPixmap icon = kit::ui::IconFont::instance().pixmap(
        QString::fromLatin1(iconName), 18, QColor::fromRgba(accent), p->device()->devicePixelRatioF());
    if (!icon.isNull())
        p->drawPixmap(circle.center() - QPoint(9, 9), icon);

    // First line: label chip, time, unread dot.
    const int textLeft = circle.right() + 12;
    // right is the edge still free on the first line and moves left as parts are placed. In a row
    // 360 wide starting at 0 it begins at 343; the unread dot and its gap take 15, leaving 328 for
    // the time to end at.
    int right = r.right() - kSide;
    if (unread) {
        p->setBrush(QColor::fromRgba(colors.primary));
        p->drawEllipse(QRect(right - 7, r.top() + 20, 7, 7));
        right -= 15;
    }
    QFont small = theme_.font(kit::theme::TextRole::LabelSmall, option.font);
    p->setFont(small);
    const QString when = relativeTimeFromIso(l, item.createdAt);
    const QFontMetrics smallMetrics(small);
    const int whenWidth = smallMetrics.horizontalAdvance(when);
    p->setPen(QColor::fromRgba(colors.outline));
    p->drawText(QRect(right - whenWidth, r.top() + 12, whenWidth, 20), Qt::AlignRight | Qt::AlignVCenter, when);

    const QString label = labelForType(l, item.type).value_or(item.type);
    // The chip gets what the time leaves over. With right at 328, a time 50 wide and textLeft at
    // 63, that is 328 - 50 - 8 - 63 = 207, of which 12 is padding. The floor of 20 keeps the text
    // width positive in very narrow rows.
    const int chipMax = std::max(20, right - whenWidth - 8 - textLeft);
    const QString chipText = smallMetrics.elidedText(label, Qt::ElideRight, chipMax - 12);
    const QRect chip(textLeft, r.top() + 12, smallMetrics.horizontalAdvance(chipText) + 12, 20);
    p->setPen(Qt::NoPen);
    p->setBrush(scaledAlpha(accent, 0.1));
    p->drawRoundedRect(chip, 6, 6);
    p->setPen(QColor::fromRgba(accent));
    p->drawText(chip, Qt::AlignCenter, chipText);

    // Message: at most two lines, cut with an ellipsis.
    const QFont body = theme_.font(kit::theme::TextRole::BodyMedium, option.font);
    p->setFont(body);
    p->setPen(QColor::fromRgba(colors.onSurface));
    const QFontMetrics bodyMetrics(body);
    // Measured from the row's edge and not from right, since the message lies below the time and
    // the dot and can use the full width.
    const int width = r.right() - kSide - textLeft;
    const QString message = notificationMessage(l, item);
    // The layout only finds where lines break; the text itself is drawn with drawText() below.
    QTextLayout layout(message, body);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int y = r.top() + 38;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString rest = message.mid(line.textStart());
        // True when the second line ends before the message does. If it starts at 40 and holds 40
        // characters, 80 is less than a length of 90 and the text is cut; with a length of 75 it
        // holds 35, ends exactly there and is drawn whole.
        const bool last = n == 1 && line.textStart() + line.textLength() < message.size();
        // The cut line is given everything from its start to the message's end, because
        // elidedText() adds the ellipsis only to text that is too wide. simplified() turns line
        // breaks into spaces to keep it on one line.
        const QString text = last ? bodyMetrics.elidedText(rest.simplified(), Qt::ElideRight, width)
                                  : message.mid(line.textStart(), line.textLength()).trimmed();
        p->drawText(QRect(textLeft, y, width, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += bodyMetrics.height();
    }
    layout.endLayout();

    // Drawn last so that no fill covers the ring.
    if (option.state & QStyle::State_HasFocus)
        kit::ui::paintItemFocusRing(*p, r, QColor::fromRgba(colors.primary));
    p->restore();
}

} // namespace vl

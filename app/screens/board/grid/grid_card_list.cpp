/*
 * Shows table rows as a vertical list of cards, with headers and footers around groups, through a
 * Qt model, a delegate that measures and paints, and a list view. New entries are compared with
 * the old ones by key, so the view hears only of the runs that changed. The model keeps a measured
 * height beside each entry; the delegate fills it when asked for a size, and changes of content,
 * columns, language or theme mark it stale. In fit-content mode the view adds these heights up and
 * fixes its own height to the sum, leaving the scrolling to an enclosing scroll area. Mouse and
 * keyboard both end in one activation method, which turns the entry's kind into a signal.
 */
#include "app/screens/board/grid/grid_card_list.h"

#include "app/screens/board/cells/cell_value_view.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/accessible_role.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vl {

namespace {

// These two are whole item heights and include the kGap strip below the entry, which paint()
// leaves free.
constexpr int kHeaderHeight = 40;
constexpr int kFooterHeight = 48;
constexpr int kArrowSize = 20;
constexpr int kRingSize = 22;

using kit::theme::currentTheme;

// A group counts as empty when either its label or its value is empty, so a label that comes with
// an empty value is not shown.
QString groupTitle(const GridCardEntry& entry, const AppLocalizations& l10n) {
    return entry.group.label().isEmpty() || entry.group.value().isEmpty() ? l10n.gridEmptyGroup() : entry.group.label();
}

QString footerText(const GridCardEntry& entry, const AppLocalizations& l10n) {
    switch (entry.footer) {
    case GridCardEntry::Footer::retry:
        return l10n.gridRetry();
    case GridCardEntry::Footer::loadMore:
        return l10n.gridLoadMore(QString::number(entry.count));
    // A loading footer has no text; the delegate draws a ring in its place.
    case GridCardEntry::Footer::loading:
        break;
    }
    return {};
}

} // namespace

// --- model

GridCardListModel::GridCardListModel(QObject* parent) : QAbstractListModel(parent) {}

// Everything passed here can change how tall a card is, so a real change makes all measured
// heights stale. An equal context returns early, which keeps the heights and saves a new layout.
void GridCardListModel::setCardContext(QList<ViewerColumnDto> columns, std::int64_t tableId, int fieldLimit,
                                       bool hasSubTable) {
    if (columns == columns_ && tableId == tableId_ && fieldLimit == fieldLimit_ && hasSubTable == hasSubTable_)
        return;
    columns_ = std::move(columns);
    tableId_ = tableId;
    fieldLimit_ = fieldLimit;
    hasSubTable_ = hasSubTable;
    // A width of -1 marks a measure as stale: cachedHeight() compares widths, and sizeHint() never
    // asks for one below 120.
    for (auto& measure : measures_)
        measure.width = -1;
    // An empty model has no first and last index to report.
    if (!entries_.empty())
        emit dataChanged(index(0), index(int(entries_.size()) - 1));
}

// Turns the old list into the new one with dataChanged signals and at most one insertion or
// removal. Example: old keys A B C D and new keys A X D give head 1 and tail 1, so the middles
// hold 2 and 1 entries and common is 1. B is overwritten by X in row 1, then row 2 (C) is removed.
void GridCardListModel::setEntries(std::vector<GridCardEntry> next) {
    // Entries with the same key at both ends stay; the run between is replaced.
    const std::size_t oldSize = entries_.size();
    const std::size_t newSize = next.size();
    std::size_t head = 0;
    while (head < oldSize && head < newSize && entries_[head].key == next[head].key)
        ++head;
    // The tail may only use what the head left over, or an entry would count twice. Going from A
    // to A A gives head 1; a tail of 1 on top would make the unsigned oldMiddle, 1 - 1 - 1, wrap
    // around.
    std::size_t tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           entries_[oldSize - 1 - tail].key == next[newSize - 1 - tail].key)
        ++tail;

    // Kept entries whose content changed: repaint and measure again.
    auto changedRuns = [this](std::size_t from, std::size_t to, const std::vector<GridCardEntry>& source,
                              std::size_t sourceFrom) {
        // Compares kept entries with their new content and sends one dataChanged for each unbroken
        // run of differences, after the run is written, so that listeners read the new content.
        // The source has its own offset because the tail may sit elsewhere in the new list: with
        // sizes 5 and 7 and a tail of 2, old entry 3 is compared with new entry 5.
        std::size_t i = from;
        while (i < to) {
            if (entries_[i] == source[sourceFrom + (i - from)]) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < to && !(entries_[end] == source[sourceFrom + (end - from)])) {
                entries_[end] = source[sourceFrom + (end - from)];
                measures_[end].width = -1;
                ++end;
            }
            emit dataChanged(index(int(i)), index(int(end) - 1));
            i = end;
        }
    };
    // Both calls must come before rows are inserted or removed, as their positions are those of
    // the old list.
    changedRuns(0, head, next, 0);
    changedRuns(oldSize - tail, oldSize, next, newSize - tail);

    const std::size_t oldMiddle = oldSize - head - tail;
    const std::size_t newMiddle = newSize - head - tail;
    const std::size_t common = std::min(oldMiddle, newMiddle);
    // Entries replaced in place where both sides have one.
    if (common > 0) {
        // No row is added or removed here, so a persistent index, such as the view's current one,
        // stays on its position even though the key there is now another.
        for (std::size_t i = 0; i < common; ++i) {
            entries_[head + i] = std::move(next[head + i]);
            measures_[head + i].width = -1;
        }
        emit dataChanged(index(int(head)), index(int(head + common) - 1));
    }
    if (newMiddle > oldMiddle) {
        const int first = int(head + common);
        const int count = int(newMiddle - oldMiddle);
        // The last row is inclusive, hence the - 1. The same position serves both lists, since
        // everything before it already matches entry for entry.
        beginInsertRows({}, first, first + count - 1);
        entries_.insert(entries_.begin() + first, std::make_move_iterator(next.begin() + first),
                        std::make_move_iterator(next.begin() + first + count));
        // The measures must grow together with the entries and before endInsertRows(), because
        // that signal makes the view ask for the height of every row.
        measures_.insert(measures_.begin() + first, std::size_t(count), Measure{});
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        // The surplus old entries are those at the end of the middle, just before the kept tail.
        const int first = int(head + common);
        const int count = int(oldMiddle - newMiddle);
        beginRemoveRows({}, first, first + count - 1);
        entries_.erase(entries_.begin() + first, entries_.begin() + first + count);
        measures_.erase(measures_.begin() + first, measures_.begin() + first + count);
        endRemoveRows();
    }
}

// The card gets pointers to the model's own columns and row, so use it at once and don't keep it
// across setEntries() or setCardContext(). The row must be in range and is not checked here.
GridRowCard GridCardListModel::card(int row) const {
    const GridCardEntry& entry = entries_[std::size_t(row)];
    return GridRowCard(&columns_, &entry.row, tableId_, fieldLimit_, hasSubTable_, entry.unconfirmed, entry.mayBeAdd);
}

// Searches from the top, so the first entry wins if a key occurs twice; -1 means that no entry has
// the key.
int GridCardListModel::indexOfKey(const QString& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key)
            return int(i);
    }
    return -1;
}

// A height holds only for the width it was measured at, since text wraps differently at another;
// -1 tells the caller to measure.
int GridCardListModel::cachedHeight(int row, int width) const {
    const Measure& measure = measures_[std::size_t(row)];
    return measure.width == width ? measure.height : -1;
}

// Const because the delegate reaches the model through a const pointer while it answers a size
// request; only the cache changes, not the data.
void GridCardListModel::cacheHeight(int row, int width, int height) const {
    measures_[std::size_t(row)] = {width, height};
}

// A flat list: only the invisible root has rows, so a valid parent gets 0.
int GridCardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant GridCardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const GridCardEntry& e = entries_[std::size_t(index.row())];
    switch (role) {
    case KeyRole:
        return e.key;
    case KindRole:
        return int(e.kind);
    case RowNumRole:
        // Headers and footers answer with an invalid QVariant, so that callers can tell them from
        // a row whose number is 0.
        return e.kind == GridCardEntry::Kind::row ? QVariant(qint64(e.row.rowNum)) : QVariant();
    case GroupValueRole:
        return e.kind == GridCardEntry::Kind::row ? QVariant() : QVariant(e.group.value());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const AppLocalizations& l10n = currentLocalizations();
        if (e.kind == GridCardEntry::Kind::groupHeader)
            return groupTitle(e, l10n) + QStringLiteral(" (%1)").arg(e.count);
        if (e.kind == GridCardEntry::Kind::groupFooter)
            return footerText(e, l10n);
        // Made at the first request for a row's text and kept, so a list whose texts nobody asks
        // for does without it.
        if (!accessibleRenderer_)
            accessibleRenderer_ = std::make_unique<CellValueView>();
        return card(index.row()).accessibleText(*accessibleRenderer_);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> GridCardListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(RowNumRole, "rowNum");
    names.insert(GroupValueRole, "groupValue");
    return names;
}

// --- delegate

GridCardDelegate::GridCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent), renderer_(std::make_unique<CellValueView>()) {}

// Defined here, where CellValueView is a complete type, as the unique_ptr needs that to delete it.
GridCardDelegate::~GridCardDelegate() = default;

// Sizing and the view's hit tests go through this one layout, made with the same renderer that
// paints, so the sub-table link is clicked where it is drawn.
GridRowCardLayout GridCardDelegate::cardLayout(const GridCardListModel& model, int row, int width) const {
    return model.card(row).layout(width, *renderer_);
}

// Shared by painting and clicking, so that the two agree on the area. It expects the item's full
// rect, gap included, because it takes kGap off itself. A loading footer has no button and gets an
// empty rect.
QRect GridCardDelegate::footerButton(const GridCardEntry& entry, const QRect& rect) {
    if (entry.footer == GridCardEntry::Footer::loading)
        return {};
    const QFontMetrics metrics(currentTheme().font(kit::theme::TextRole::LabelLarge));
    const QString text = footerText(entry, currentLocalizations());
    // Leaves 16 pixels on each side of the text. A text 88 wide makes a button of 120, which in an
    // item 400 wide starts 140 from its left edge.
    const int width = metrics.horizontalAdvance(text) + 32;
    const int height = 36;
    return QRect(rect.left() + (rect.width() - width) / 2, rect.top() + (kFooterHeight - kGap - height) / 2, width,
                 height);
}

QSize GridCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const GridCardListModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport's width rather than the option's, so that fitHeight() and the view's layout ask
    // with the same width and share the cached height. The floor of 120 keeps a layout possible
    // before the view has a real size.
    const int width = std::max(view ? view->viewport()->width() : option.rect.width(), 120);
    if (!model)
        return {width, kHeaderHeight};
    const GridCardEntry& entry = model->entry(index.row());
    switch (entry.kind) {
    case GridCardEntry::Kind::groupHeader:
        return {width, kHeaderHeight};
    case GridCardEntry::Kind::groupFooter:
        return {width, kFooterHeight};
    case GridCardEntry::Kind::row:
        break;
    }
    int height = model->cachedHeight(index.row(), width);
    if (height < 0) {
        // The cached height includes the gap, as the view stacks items without spacing of its own.
        height = cardLayout(*model, index.row(), width).height + kGap;
        model->cacheHeight(index.row(), width, height);
    }
    return {width, height};
}

void GridCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const GridCardListModel*>(index.model());
    if (!model)
        return;
    const auto& t = currentTheme();
    const auto& colors = t.colors;
    const GridCardEntry& entry = model->entry(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    // Cuts off the gap that sizeHint() added, so that neighbouring entries don't touch.
    const QRect rect = option.rect.adjusted(0, 0, 0, -kGap);
    // Icons are rendered at the device's pixel ratio to stay sharp on scaled screens.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    auto& icons = kit::ui::IconFont::instance();
    const AppLocalizations& l10n = currentLocalizations();

    switch (entry.kind) {
    case GridCardEntry::Kind::row: {
        const GridRowCard card = model->card(index.row());
        // Only the height is cached, so the card is laid out again for each paint.
        const GridRowCardLayout layout = card.layout(option.rect.width(), *renderer_);
        GridRowCard::PaintState state;
        state.hovered = hovered;
        state.pressed = (option.state & QStyle::State_Sunken) != 0;
        state.focused = focused;
        state.subTableHovered = hoveredSubTable_ == index.row();
        card.paint(*painter, QRect(rect.topLeft(), QSize(rect.width(), layout.height)), layout, *renderer_, state);
        return;
    }
    case GridCardEntry::Kind::groupHeader: {
        painter->save();
        if (hovered || focused) {
            QColor shade = QColor::fromRgba(colors.onSurface);
            shade.setAlphaF(0.05);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(focused ? QPen(QColor::fromRgba(colors.primary), 2) : QPen(Qt::NoPen));
            painter->setBrush(shade);
            painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QString arrow = entry.expanded ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right");
        painter->drawPixmap(QPoint(rect.left() + 4, rect.center().y() - kArrowSize / 2 + 1),
                            icons.pixmap(arrow, kArrowSize, QColor::fromRgba(colors.onSurfaceVariant), dpr));
        const QFont title = t.font(kit::theme::TextRole::TitleMedium, option.font);
        const QString count = QStringLiteral("(%1)").arg(entry.count);
        const QFontMetrics titleMetrics(title);
        const QFont countFont = t.font(kit::theme::TextRole::BodyMedium, option.font);
        // The 2 extra pixels here and at the label keep rounding from clipping the last glyph.
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 2;
        const int left = rect.left() + 4 + kArrowSize + 8;
        // Room for the title once arrow, count and margins are taken off. In a rect from 0 with
        // width 300, right() is 299; with a count 30 wide and left at 32, the title gets 299 - 8 -
        // 30 - 6 - 32 = 223. A long title is elided, so the count stays visible, and a very narrow
        // list gives 0 instead of a negative width.
        const int available = std::max(rect.right() - 8 - countWidth - 6 - left, 0);
        const QString label = titleMetrics.elidedText(groupTitle(entry, l10n), Qt::ElideRight, available);
        const int labelWidth = std::min(titleMetrics.horizontalAdvance(label) + 2, available);
        painter->setFont(title);
        painter->setPen(QColor::fromRgba(colors.onSurface));
        painter->drawText(QRect(left, rect.top(), labelWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        painter->setFont(countFont);
        painter->setPen(QColor::fromRgba(colors.outline));
        painter->drawText(QRect(left + labelWidth + 6, rect.top(), countWidth, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
        return;
    }
    case GridCardEntry::Kind::groupFooter: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (entry.footer == GridCardEntry::Footer::loading) {
            // A still ring: the list repaints only on changes, and the footer disappears when the load ends.
            const QRectF ring(rect.center().x() - kRingSize / 2.0, rect.center().y() - kRingSize / 2.0, kRingSize,
                              kRingSize);
            painter->setPen(QPen(QColor::fromRgba(colors.primary), 2.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: from
            // twelve o'clock over three quarters to nine o'clock, leaving the upper left open.
            painter->drawArc(ring.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
        } else {
            // Passes the full item rect, not the one without the gap, since footerButton()
            // subtracts the gap itself.
            const QRect button = footerButton(entry, option.rect);
            const bool outlined = entry.footer == GridCardEntry::Footer::loadMore;
            if (hovered || focused) {
                QColor shade = QColor::fromRgba(colors.primary);
                shade.setAlphaF(0.08);
                painter->setPen(Qt::NoPen);
                painter->setBrush(shade);
                painter->drawRoundedRect(QRectF(button), 10, 10);
            }
            // The button for more rows has an outline at all times, the retry button only while
            // focused.
            if (outlined || focused) {
                painter->setPen(QPen(QColor::fromRgba(focused ? colors.primary : colors.outline), focused ? 2 : 1));
                painter->setBrush(Qt::NoBrush);
                // The half pixel puts a 1-pixel pen on pixel centres, which keeps the line crisp.
                painter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            }
            painter->setFont(t.font(kit::theme::TextRole::LabelLarge, option.font));
            painter->setPen(QColor::fromRgba(colors.primary));
            painter->drawText(button, Qt::AlignCenter, footerText(entry, l10n));
        }
        painter->restore();
        return;
    }
    }
}

// --- view

GridCardList::GridCardList(bool fitContent, QWidget* parent)
    : QListView(parent),
      model_(new GridCardListModel(this)),
      delegate_(new GridCardDelegate(this)),
      fitContent_(fitContent) {
    setObjectName(QStringLiteral("gridCardList"));
    kit::ui::announceRows(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cards differ in height, so the view must ask for each item's size.
    setUniformItemSizes(false);
    // A new width changes the card heights, so the items are laid out again on every resize.
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is down, and the link highlight and
    // cursor would not follow the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
    // Here the list neither scrolls nor stretches vertically; its height stays 0 until fitHeight()
    // sets it from the entries.
    if (fitContent_) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(0);
    }
    // Texts inside the cards follow the language and colours the theme: measure and paint again.
    auto remeasure = [this] {
        // Stores the stale mark of width -1, so that each card is measured again when next asked
        // for.
        for (int row = 0; row < model_->rowCount(); ++row)
            model_->cacheHeight(row, -1, 0);
        scheduleDelayedItemsLayout();
        viewport()->update();
    };
    bindTexts(this, [remeasure](const AppLocalizations&) { remeasure(); });
    bindStyle(this, [remeasure](const kit::theme::ThemeData&) { remeasure(); });
    // Added or removed rows change the height at once. Changed content only schedules a layout,
    // which reaches fitHeight() through updateGeometries(), so several changed runs in one update
    // cost one layout.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { fitHeight(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { fitHeight(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { scheduleDelayedItemsLayout(); });
}

QRect GridCardList::entryRect(const QString& key) const {
    const int row = model_->indexOfKey(key);
    return row < 0 ? QRect() : visualRect(model_->index(row));
}

QRect GridCardList::subTableRect(const QString& key) const {
    const int row = model_->indexOfKey(key);
    if (row < 0 || model_->entry(row).kind != GridCardEntry::Kind::row)
        return {};
    const QRect rect = visualRect(model_->index(row));
    // The layout's rects are relative to the card's corner and must be moved to the card's place
    // in the viewport.
    const QRect link = delegate_->cardLayout(*model_, row, rect.width()).subTable;
    return link.isEmpty() ? QRect() : link.translated(rect.topLeft());
}

QRect GridCardList::footerButtonRect(const QString& key) const {
    const int row = model_->indexOfKey(key);
    if (row < 0 || model_->entry(row).kind != GridCardEntry::Kind::groupFooter)
        return {};
    return GridCardDelegate::footerButton(model_->entry(row), visualRect(model_->index(row)));
}

// A null pos stands for the keyboard: a row then opens itself, never its sub-table, and a footer
// is triggered without a check against the button.
void GridCardList::activateAt(const QModelIndex& index, const QPoint& pos) {
    if (!index.isValid())
        return;
    // A copy, because a slot may replace the model's entries while the signal is still being
    // delivered.
    const GridCardEntry entry = model_->entry(index.row());
    switch (entry.kind) {
    case GridCardEntry::Kind::row: {
        const QRect rect = visualRect(index);
        if (model_->hasSubTable() && !pos.isNull()) {
            const QRect link = delegate_->cardLayout(*model_, index.row(), rect.width()).subTable;
            if (link.translated(rect.topLeft()).contains(pos)) {
                emit subTableTapped(entry.row.rowNum);
                return;
            }
        }
        emit rowTapped(entry.row.rowNum);
        return;
    }
    case GridCardEntry::Kind::groupHeader:
        emit groupTapped(entry.group.value());
        return;
    case GridCardEntry::Kind::groupFooter: {
        if (entry.footer == GridCardEntry::Footer::loading)
            return;
        const QRect button = GridCardDelegate::footerButton(entry, visualRect(index));
        if (pos.isNull() || button.contains(pos))
            emit groupMoreTapped(entry.group.value());
        return;
    }
    }
}

void GridCardList::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    // Kept as a persistent index, so that the press follows its row if the model changes before
    // the release: pressed on row 3 with a row inserted above, it matches a release on row 4.
    if (event->button() == Qt::LeftButton)
        pressed_ = indexAt(event->position().toPoint());
}

void GridCardList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A click counts only when press and release hit the same entry; dragging to another one does
    // nothing.
    const bool same = index.isValid() && index == QModelIndex(pressed_);
    // Cleared before activating, as the slots run inside that call and should not find an old
    // press.
    pressed_ = QPersistentModelIndex();
    viewport()->update();
    if (same)
        activateAt(index, pos);
}

void GridCardList::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // -1 means that no link is under the pointer; otherwise this is the row whose link paint()
    // highlights.
    int hovered = -1;
    if (index.isValid() && model_->hasSubTable() && model_->entry(index.row()).kind == GridCardEntry::Kind::row) {
        const QRect rect = visualRect(index);
        if (delegate_->cardLayout(*model_, index.row(), rect.width()).subTable.translated(rect.topLeft()).contains(pos))
            hovered = index.row();
    }
    delegate_->setHoveredSubTable(hovered);
    // The hand shows wherever a click could act on the entry, so not over empty space or a loading
    // footer.
    viewport()->setCursor(index.isValid() && (model_->entry(index.row()).kind != GridCardEntry::Kind::groupFooter ||
                                              model_->entry(index.row()).footer != GridCardEntry::Footer::loading)
                              ? Qt::PointingHandCursor
                              : Qt::ArrowCursor);
}

void GridCardList::leaveEvent(QEvent* event) {
    // No move event follows once the pointer has left, so the link would otherwise stay
    // highlighted.
    delegate_->setHoveredSubTable(-1);
    viewport()->update();
    QListView::leaveEvent(event);
}

void GridCardList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a current entry the key goes on to the base class.
        if (currentIndex().isValid()) {
            activateAt(currentIndex(), {});
            event->accept();
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab leaves the list for the next control; arrows move inside it.
        event->ignore();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void GridCardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fitHeight();
}

void GridCardList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Arrow keys move the current entry, possibly out of the part of the page that is on screen.
    showCurrentInPage();
}

void GridCardList::updateGeometries() {
    QListView::updateGeometries();
    // Qt calls this as part of laying out the items, so heights changed by new content reach the
    // list's own height here.
    fitHeight();
}

void GridCardList::fitHeight() {
    // setFixedHeight() below can trigger resizeEvent(), which calls this method again; the flag
    // ends that loop.
    if (!fitContent_ || fitting_)
        return;
    fitting_ = true;
    // The entries' own heights, not the view's layout, which lags one event behind.
    QStyleOptionViewItem option;
    // Sets the option's widget, from which sizeHint() takes the viewport width.
    initViewItemOption(&option);
    int height = 0;
    // Goes through all entries each time, but a card is laid out only if it has no height cached
    // for the present width.
    for (int row = 0; row < model_->rowCount(); ++row)
        height += delegate_->sizeHint(option, model_->index(row)).height();
    contentHeight_ = height;
    if (this->height() != height)
        setFixedHeight(height);
    fitting_ = false;
}

void GridCardList::showCurrentInPage() {
    if (!fitContent_ || !currentIndex().isValid())
        return;
    // The page scrolls, not the list: bring the current entry into the page's view.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            const QRect rect = visualRect(currentIndex());
            // ensureVisible() expects coordinates of the area's content widget, not of this list.
            const QPoint inArea = viewport()->mapTo(area->widget(), rect.center());
            // Aims at the entry's centre with half its height plus 8 as the vertical margin: a
            // card 100 high asks for 58 above and below, which is the whole card and 8 pixels
            // around it.
            area->ensureVisible(inArea.x(), inArea.y(), 0, rect.height() / 2 + 8);
            return;
        }
    }
}

} // namespace vl

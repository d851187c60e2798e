/*
 * Shows a table's rows as cards in foldable lanes and lets a member who may write move a card to
 * another lane. loadRows stores the service's answer in data_, and lanes() groups its cards afresh
 * on each call, by the lanes defined in the widget's properties or else by those of the service.
 * buildBody makes an empty body and fillBody fills it; after a reload updateBody has fillBody
 * refill the same body, reusing the widgets in laneParts_. A long press leads through move and its
 * sheet to moveTo, which saves and then reloads, so data_ is never edited locally. Lane keys tie
 * the parts together: laneParts_ and collapsed_ are both looked up by them.
 */
#include "app/screens/board/boards/kanban_board_view.h"

#include "app/api/error_messages.h"
#include "app/board/board_config.h"
#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/boards/board_functions.h"
#include "app/board/cells/board_save_messages.h"
#include "app/theme/theme_colors.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <boost/json/array.hpp>

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vl::boards {

namespace {

// The value must hold a string; callers test is_string() first.
QString textOf(const boost::json::value& value) { return kit::toQString(value.get_string()); }

// A body column id: a number (truncated) or a text that reads as an integer.
std::optional<std::int64_t> areaColumn(const boost::json::object& areas, std::string_view key) {
    return intOf(areas.if_contains(key));
}

// A lane without a colour, or with one that cannot be parsed, gets the theme's outline colour.
QColor laneColour(const std::optional<QString>& color) {
    if (color)
        if (const std::optional<QColor> parsed = parseHexColor(*color))
            return *parsed;
    return QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.outline);
}

// Draws a dot 10 pixels across. The painter is left without a pen, so callers set one before they
// draw text.
void paintDot(QPainter& painter, const QPointF& centre, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, 5, 5);
}

// A lane's header: its dot, title, card count and a chevron; a click folds or opens the lane.
class LaneHeader : public QAbstractButton {
public:
    LaneHeader(KanbanLaneDef lane, int count, bool collapsed, QWidget* parent)
        : QAbstractButton(parent), lane_(std::move(lane)), count_(count), collapsed_(collapsed) {
        setObjectName(QStringLiteral("lane-") + lane_.key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(currentLocalizations().kanbanLaneCards(lane_.title, QString::number(count_)));
        kit::ui::drawFocusRing(this, 8);
        // The colours are read from the theme while painting, so a theme change needs no more than
        // a repaint.
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }
    // The same lane after a reload: its title, colour and count may have changed.
    void setLane(KanbanLaneDef lane, int count) {
        // The new lane must have the same key as the old one: the object name and the click
        // handler were made for that key and are not renewed here.
        lane_ = std::move(lane);
        count_ = count;
        setAccessibleName(currentLocalizations().kanbanLaneCards(lane_.title, QString::number(count_)));
        update();
    }
    // Turns the chevron only. Hiding the cards is up to toggleLane and fillBody.
    void setCollapsed(bool collapsed) {
        collapsed_ = collapsed;
        update();
    }
    bool collapsed() const { return collapsed_; }
    // At least 36 high, more for large fonts: a font height of 24 gives 40.
    QSize sizeHint() const override { return {200, std::max(36, fontMetrics().height() + 16)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = kit::theme::ThemeManager::instance().current();
        QPainter painter(this);
        const QRect r = rect();
        if (underMouse() || isDown()) {
            QColor shade = QColor::fromRgba(t.colors.onSurface);
            shade.setAlphaF(isDown() ? 0.10 : 0.04);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(r, 8, 8);
        }
        paintDot(painter, QPointF(12, r.center().y() + 0.5), laneColour(lane_.color));
        const QFont titleFont = t.font(kit::theme::TextRole::TitleMedium, font());
        const QFont countFont = t.font(kit::theme::TextRole::BodySmall, font());
        const QString count = QString::number(count_);
        const int chevron = 18;
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 8;
        const int left = 26;
        // The title gets what the dot, count and chevron leave over. In a header 300 wide with a
        // count 12 wide, countWidth is 20 and the title may take 300 - 26 - 20 - 18 - 12 = 224. In
        // a very narrow header it is 0, not negative.
        const int titleWidth = std::max(0, r.width() - left - countWidth - chevron - 12);
        painter.setFont(titleFont);
        painter.setPen(QColor::fromRgba(t.colors.onSurface));
        const QString title = QFontMetrics(titleFont).elidedText(lane_.title, Qt::ElideRight, titleWidth);
        // The count stands right behind the title as drawn, so the width is measured after the
        // title has been shortened.
        const int shownWidth = QFontMetrics(titleFont).horizontalAdvance(title);
        painter.drawText(QRect(left, 0, titleWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.setFont(countFont);
        painter.setPen(QColor::fromRgba(t.colors.onSurfaceVariant));
        painter.drawText(QRect(left + shownWidth + 8, 0, countWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         count);
        // The pixmap is made for the screen's pixel ratio so that the chevron stays sharp on dense
        // displays.
        const QPixmap icon = kit::ui::IconFont::instance().pixmap(
            collapsed_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-up"), chevron,
            QColor::fromRgba(t.colors.onSurfaceVariant), devicePixelRatioF());
        painter.drawPixmap(QPoint(r.width() - chevron - 6, (r.height() - chevron) / 2), icon);
    }

private:
    KanbanLaneDef lane_;
    int count_;
    bool collapsed_;
};

// One lane to choose in the move sheet: its dot and title.
class LaneChoice : public QAbstractButton {
public:
    LaneChoice(KanbanLaneDef lane, QWidget* parent) : QAbstractButton(parent), lane_(std::move(lane)) {
        setObjectName(QStringLiteral("move-lane-") + lane_.key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(lane_.title);
        kit::ui::drawFocusRing(this, 8);
    }
    QSize sizeHint() const override { return {240, 44}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = kit::theme::ThemeManager::instance().current();
        QPainter painter(this);
        if (underMouse() || isDown()) {
            QColor shade = QColor::fromRgba(t.colors.onSurface);
            shade.setAlphaF(isDown() ? 0.10 : 0.04);
            painter.fillRect(rect(), shade);
        }
        paintDot(painter, QPointF(24, height() / 2.0), laneColour(lane_.color));
        const QFont font = t.font(kit::theme::TextRole::BodyLarge, this->font());
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(t.colors.onSurface));
        // The text starts at 44, right of the dot, and leaves 16 free at the right edge: a row 240
        // wide has 180 for the title, which is shortened to fit.
        const QRect text(44, 0, width() - 60, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(lane_.title, Qt::ElideRight, text.width()));
    }

private:
    KanbanLaneDef lane_;
};

} // namespace

// No value and an empty list mean different things. Without a "kanbanColumns" array the result is
// nullopt and the service's lanes are used; an empty array defines no lanes, so all cards end up
// as unclassified. Elements that are not objects or have no text title are skipped.
std::optional<QList<KanbanLaneDef>> definedLanes(const boost::json::object& props) {
    const auto* list = props.if_contains("kanbanColumns");
    if (!list || !list->is_array())
        return std::nullopt;
    QList<KanbanLaneDef> lanes;
    for (const auto& element : list->get_array()) {
        if (!element.is_object())
            continue;
        const auto& map = element.get_object();
        const auto* title = map.if_contains("title");
        if (!title || !title->is_string())
            continue;
        KanbanLaneDef lane;
        lane.title = textOf(*title);
        std::optional<QString> origin;
        if (const auto* o = map.if_contains("originTitle"); o && o->is_string() && !o->get_string().empty())
            origin = textOf(*o);
        // The title is what is shown, while "originTitle", if not empty, is what the cells hold. A
        // title "Done" with the origin " Finished " gives the key "Finished" and the stored value
        // " Finished ": the key is trimmed for comparing, the stored value is kept exactly for
        // writing.
        lane.key = origin.value_or(lane.title).trimmed();
        lane.storedValue = origin.value_or(lane.title);
        if (const auto* c = map.if_contains("color"); c && c->is_string())
            lane.color = textOf(*c);
        lanes.append(lane);
    }
    return lanes;
}

// Cells may hold either the shown title or the stored value, so both are compared, without outer
// spaces. The first lane that matches wins. Blank text and text no lane knows give the empty key,
// which kanbanLanes treats as unclassified.
QString resolveLaneKey(const QString& value, const QList<KanbanLaneDef>& lanes) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    for (const KanbanLaneDef& lane : lanes)
        if (lane.title.trimmed() == trimmed || lane.storedValue.trimmed() == trimmed)
            return lane.key;
    return {};
}

KanbanCardAreas cardAreasOf(const boost::json::object& props, const QList<ViewerColumnDto>& visibleColumns) {
    if (const auto* areas = props.if_contains("kanbanCardAreas"); areas && areas->is_object()) {
        const auto& map = areas->get_object();
        KanbanCardAreas out;
        out.titleColumn = areaColumn(map, "A");
        // The body columns are collected in the order C, B, the list in D, then E, and the card
        // gets them in that order. Entries that are missing or not an integer are left out.
        for (const char* key : {"C", "B"})
            if (const auto id = areaColumn(map, key))
                out.bodyColumns.append(*id);
        if (const auto* d = map.if_contains("D"); d && d->is_array())
            for (const auto& element : d->get_array())
                if (const auto id = intOf(&element))
                    out.bodyColumns.append(*id);
        if (const auto id = areaColumn(map, "E"))
            out.bodyColumns.append(*id);
        // Areas without a single usable column count as not configured, and the default below
        // applies.
        if (out.titleColumn || !out.bodyColumns.isEmpty())
            return out;
    }
    // By default the first visible column that is not a row id block is the title and the second
    // one the body. With a single such column the body stays empty, and with none the title does
    // too.
    KanbanCardAreas out;
    QList<std::int64_t> ids;
    for (const ViewerColumnDto& column : visibleColumns)
        if (column.blockType.value_or(QString()) != QLatin1String("row_id_block"))
            ids.append(column.columnId);
    if (!ids.isEmpty())
        out.titleColumn = ids[0];
    if (ids.size() > 1)
        out.bodyColumns.append(ids[1]);
    return out;
}

QList<KanbanLane> kanbanLanes(const KanbanDataDto& data, const std::optional<QList<KanbanLaneDef>>& defined,
                              std::int64_t laneColumn, const QString& unclassified) {
    QList<KanbanLane> out;
    if (!defined) {
        // The service's lanes keep their order, and its own map from row to lane decides where a
        // card goes. The lane with the empty value has no label to rely on and gets the
        // unclassified title.
        for (const KanbanLaneDto& server : data.lanes) {
            KanbanLane lane;
            lane.lane.key = server.columnValue;
            lane.lane.storedValue = server.columnValue;
            lane.lane.title = server.columnValue.isEmpty() ? unclassified : server.label;
            lane.lane.color = server.color;
            for (const ViewerRowDto& card : data.cards) {
                const auto it = data.laneByRowNum.constFind(card.rowNum);
                if (it != data.laneByRowNum.cend() && *it == server.columnValue)
                    lane.cards.append(card);
            }
            out.append(lane);
        }
        return out;
    }
    QHash<QString, QList<ViewerRowDto>> grouped;
    const QString laneKey = QString::number(laneColumn);
    for (const ViewerRowDto& card : data.cards) {
        // The card's own cell decides. The service's map is asked only when the card has no such
        // cell at all; a cell that is present but blank makes the card unclassified. A row the map
        // does not know yields empty text and ends there as well.
        const auto own = card.cells.constFind(laneKey);
        const QString text = own != card.cells.cend() ? *own : data.laneByRowNum.value(card.rowNum);
        grouped[resolveLaneKey(text, *defined)].append(card);
    }
    // Defined lanes appear in their defined order even without cards, so that cards can be moved
    // into them. The unclassified lane comes last, and only when it has cards.
    for (const KanbanLaneDef& lane : *defined)
        out.append({lane, grouped.value(lane.key)});
    // Keys are trimmed titles; only the unclassified lane has the empty key.
    if (grouped.contains(QString()))
        out.append({KanbanLaneDef{QString(), unclassified, std::nullopt, QString()}, grouped.value(QString())});
    return out;
}

KanbanBoardView::KanbanBoardView(kit::ProviderContainer& container, WidgetConfigDto widget,
                                 std::optional<QString> pageTitle, BoardServices services, QWidget* parent)
    : BoardState(container, std::move(widget), std::move(pageTitle), std::move(services), parent) {
    setObjectName(QStringLiteral("kanbanBoardView"));
}

std::optional<std::int64_t> KanbanBoardView::laneColumn() const { return propColumn(props(), "kanbanColumnField"); }

// Empty until a lane column is set and the rows have arrived.
QList<KanbanLane> KanbanBoardView::lanes() const {
    const std::optional<std::int64_t> column = laneColumn();
    if (!data_ || !column)
        return {};
    return kanbanLanes(*data_, definedLanes(props()), *column, currentLocalizations().kanbanUnclassified());
}

QCoro::Task<void> KanbanBoardView::loadRows(std::uint64_t generation) {
    const std::optional<std::int64_t> column = laneColumn();
    if (!column)
        co_return;
    const std::optional<QList<KanbanLaneDef>> defined = definedLanes(props());
    std::optional<QStringList> keys;
    // Keys are sent only if the widget defines lanes. An empty list still counts as defined, while
    // no value leaves the choice of lanes to the service.
    if (defined) {
        keys = QStringList();
        for (const KanbanLaneDef& lane : *defined)
            keys->append(lane.key);
    }
    const kit::LifeToken alive = aliveToken();
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    auto asking = api->kanban(table, field, std::move(keys));
    KanbanDataDto answer = co_await std::move(asking);
    // The view may be gone after the wait, so `alive` is tested before any member is touched. An
    // answer to a load that a newer one has replaced is dropped, or it would overwrite fresher
    // cards.
    if (alive && isCurrent(generation))
        data_ = std::move(answer);
}

// The folded lanes are remembered by key, and fillBody reads them again, so a lane stays folded
// across reloads.
void KanbanBoardView::toggleLane(const QString& key) {
    if (collapsed_.contains(key))
        collapsed_.remove(key);
    else
        collapsed_.insert(key);
    // Only the lane changes: its header keeps the focus.
    const bool collapsed = collapsed_.contains(key);
    // An unknown key gives parts with null pointers, which the tests below skip.
    const LaneParts parts = laneParts_.value(key);
    if (parts.cards)
        parts.cards->setVisible(!collapsed);
    if (parts.header)
        static_cast<LaneHeader*>(parts.header.data())->setCollapsed(collapsed);
}

bool KanbanBoardView::showsBody() const { return laneColumn() && data_ && meta(); }

QWidget* KanbanBoardView::buildBody() {
    // These point to widgets of the previous body. They are forgotten before a new body is filled,
    // or fillBody would take them for widgets it can reuse.
    laneParts_.clear();
    hint_ = nullptr;
    if (!showsBody())
        return emptyText(currentLocalizations().boardsNotSetUp(), QStringLiteral("board-not-set-up"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("kanban-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    fillBody(body);
    return body;
}

// Returns false when the lanes cannot be shown or when the widget on screen is something else,
// such as the text for a board that is not set up. Only a body made by buildBody has the layout
// that fillBody expects.
bool KanbanBoardView::updateBody(QWidget* shown) {
    if (!showsBody() || shown->objectName() != QLatin1String("kanban-body"))
        return false;
    fillBody(shown);
    return true;
}

void KanbanBoardView::fillBody(QWidget* body) {
    const AppLocalizations& l10n = currentLocalizations();
    // Lanes, headers and cards that are still there stay the same widgets: focus and scrolling survive a reload.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    // Noted before widgets are moved or removed, since the focus may be lost on the way; the end
    // of the method compares against it.
    const bool focusInside = focused && body->isAncestorOf(focused);
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    clearLayout(layout);
    const bool writable = canWrite();
    if (writable) {
        if (!hint_) {
            hint_ = grid::roleLabel("bodySmall", body);
            hint_->setObjectName(QStringLiteral("kanban-hint"));
            hint_->setWordWrap(true);
        }
        hint_->setText(l10n.kanbanMoveHint());
        layout->addWidget(hint_);
    } else if (hint_) {
        discard(hint_);
        hint_ = nullptr;
    }
    // The lanes are computed once and used for everything below. allRows follows the lanes' order,
    // so the row sheet opened from a card gets the rows of the whole board and not just those of
    // its lane.
    const QList<KanbanLane> all = lanes();
    const KanbanCardAreas areas = cardAreasOf(props(), visibleColumns());
    QList<ViewerRowDto> allRows;
    for (const KanbanLane& lane : all)
        allRows.append(lane.cards);
    QList<KanbanLaneDef> laneDefs;
    for (const KanbanLane& lane : all)
        laneDefs.append(lane.lane);

    // The old cards are looked up by row number across the whole body, not lane by lane, so a card
    // whose row has changed lanes is found as well.
    QHash<std::int64_t, BoardCard*> oldCards;
    for (BoardCard* card : body->findChildren<BoardCard*>())
        oldCards.insert(card->row().rowNum, card);
    // laneParts_ starts empty and is filled again below. Each lane and card still in use is taken
    // out of the old maps, so what remains in them at the end is no longer needed.
    QHash<QString, LaneParts> oldLanes = std::exchange(laneParts_, {});
    for (const KanbanLane& lane : all) {
        const bool collapsed = collapsed_.contains(lane.lane.key);
        const QString key = lane.lane.key;
        // A lane seen for the first time gives null parts here and has its widgets made in the
        // else branch.
        LaneParts parts = oldLanes.take(key);
        if (parts.header && parts.cards) {
            auto* header = static_cast<LaneHeader*>(parts.header.data());
            header->setLane(lane.lane, int(lane.cards.size()));
            header->setCollapsed(collapsed);
        } else {
            auto* header = new LaneHeader(lane.lane, int(lane.cards.size()), collapsed, body);
            // The key is captured by value and stays valid for the life of the header, because a
            // header is reused only for the same key.
            connect(header, &QAbstractButton::clicked, this, [this, key] { toggleLane(key); });
            parts.header = header;
            parts.cards = new QWidget(body);
            parts.cards->setObjectName(QStringLiteral("lane-cards-") + key);
            auto* cardColumn = new QVBoxLayout(parts.cards);
            cardColumn->setContentsMargins(0, 0, 0, 6);
            cardColumn->setSpacing(8);
        }
        layout->addWidget(parts.header);
        auto* cardColumn = static_cast<QVBoxLayout*>(parts.cards->layout());
        clearLayout(cardColumn);
        for (const ViewerRowDto& row : lane.cards) {
            BoardCard::Content content;
            content.meta = &*meta();
            content.tableId = *tableId();
            content.row = row;
            content.titleColumn = areas.titleColumn;
            content.bodyColumns = areas.bodyColumns;
            const std::int64_t rowNum = row.rowNum;
            // The callback keeps its own list of rows, so a later reload does not change it. The
            // copies made for the cards are cheap, as QList shares its data until it is written
            // to.
            content.tap = [this, allRows, rowNum] { kit::startDetached("boards", openRow(allRows, rowNum)); };
            // Moving is offered only where the member may write and the row is not locked. The
            // choices are all the lanes shown except the card's own.
            if (writable && !isRowLocked(row)) {
                QList<KanbanLaneDef> targets;
                for (const KanbanLaneDef& other : laneDefs)
                    if (other.key != key)
                        targets.append(other);
                content.longPress = [this, row, targets] { kit::startDetached("boards", move(row, targets)); };
            }
            BoardCard* card = oldCards.take(rowNum);
            if (card) {
                if (card->parentWidget() != parts.cards) // moved to another lane
                    card->setParent(parts.cards);
                card->setContent(std::move(content));
                // Qt hides a widget when its parent changes, so a card that has changed lanes must
                // be shown again.
                card->show();
            } else {
                card = new BoardCard(std::move(content), parts.cards);
            }
            cardColumn->addWidget(card);
        }
        parts.cards->setVisible(!collapsed);
        layout->addWidget(parts.cards);
        laneParts_.insert(key, parts);
    }
    // What is left belongs to rows and lanes that no longer exist. Cards that live on were given
    // their new parent in the loop above, so removing an old lane's widget does not take them with
    // it.
    for (BoardCard* card : std::as_const(oldCards))
        discard(card);
    for (const LaneParts& parts : std::as_const(oldLanes)) {
        if (parts.header)
            discard(parts.header);
        if (parts.cards)
            discard(parts.cards);
    }
    // A card moved to another lane loses the focus with its old parent: give it back.
    if (focusInside && focused && QApplication::focusWidget() != focused && body->isAncestorOf(focused))
        focused->setFocus(Qt::OtherFocusReason);
}

// Row and targets are taken by value: the sheet may stay open for a long time, and a reload can
// replace the board's lists meanwhile.
QCoro::Task<void> KanbanBoardView::move(ViewerRowDto row, QList<KanbanLaneDef> targets) {
    const kit::LifeToken alive = aliveToken();
    auto* sheet = new kit::ui::BottomSheet(this);
    sheet->setObjectName(QStringLiteral("kanbanMoveSheet"));
    sheet->panel()->setProperty("variant", "sheet");
    auto* content = new QWidget(sheet);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 16);
    layout->setSpacing(0);
    QLabel* title = grid::roleLabel("titleMedium", content);
    title->setObjectName(QStringLiteral("kanban-move-title"));
    title->setContentsMargins(20, 4, 20, 8);
    bindText(title, [](const AppLocalizations& l) { return l.kanbanMoveQuestion(); });
    layout->addWidget(title);
    QPointer<kit::ui::BottomSheet> guard(sheet);
    for (int i = 0; i < targets.size(); ++i) {
        auto* choice = new LaneChoice(targets[i], content);
        // The sheet's result is the index into `targets`. The guarded pointer covers a click that
        // comes when the sheet is already gone.
        connect(choice, &QAbstractButton::clicked, sheet, [guard, i] {
            if (guard)
                guard->finish(i);
        });
        layout->addWidget(choice);
    }
    sheet->setContent(content);
    // Must be read before the sheet opens and takes the focus.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    auto choosing = sheet->execFor<int>();
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!alive)
        co_return;
    // Back to the card; the reload after the move keeps it focused in its new lane.
    restoreFocus(focused);
    // No result means that the sheet was closed without a choice, and nothing is saved.
    if (!chosen || *chosen < 0 || *chosen >= targets.size())
        co_return;
    auto saving = moveTo(std::move(row), targets[*chosen]);
    co_await std::move(saving);
}

// Puts the lane's stored value into the row's lane column. For a lane titled "Done" with the
// origin "Finished" the cell receives "Finished"; for the unclassified lane made by kanbanLanes it
// receives an empty text.
QCoro::Task<void> KanbanBoardView::moveTo(ViewerRowDto row, KanbanLaneDef lane) {
    const std::optional<std::int64_t> column = laneColumn();
    if (!column || !tableId())
        co_return;
    const kit::LifeToken alive = aliveToken();
    std::exception_ptr failure;
    try {
        std::shared_ptr<BoardDataSource> source = dataSource();
        ViewerChangesRequest request;
        request.changes.append(ViewerChangeItem::forCellPut(*column, row.rowNum, lane.storedValue, widgetId()));
        const std::int64_t table = *tableId();
        auto saving = source->saveChanges(table, std::move(request));
        ViewerChangesResponseDto answer = co_await std::move(saving);
        // A change that the service answers but refuses is turned into an exception, so it takes
        // the same path to a message as a failed request.
        if (!answer.success)
            throw ViewerSaveRejected(answer.errorCode, answer.error);
    } catch (...) {
        // The failure is kept and dealt with after the handler: the view has to be checked first,
        // and C++ does not allow co_await inside a catch block, which the reload needs.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // After a failure the message is shown and the reload still follows, so the card ends up in
    // the lane the service reports.
    if (failure) {
        kit::ui::SnackBarOptions options;
        options.text = viewerSaveErrorMessage(currentLocalizations(), failure);
        options.durationMs = 4000;
        kit::ui::showSnackBar(QPointer<QWidget>(this), options);
    }
    // The card changes lanes only by what the service now holds.
    auto reloading = load();
    co_await std::move(reloading);
}

// Uses the default services; the parent is left null for the caller to set.
QWidget* makeKanbanBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                             const std::optional<QString>& pageTitle) {
    return new KanbanBoardView(container, widget, pageTitle);
}

} // namespace vl::boards

/*
 * Draws one row as a clickable card and turns mouse, keyboard and context-menu input into two
 * callbacks, tap and long press. setContent copies the row and callbacks, then builds a fresh
 * inner widget with the title, the labelled values and the extra element; the constructor uses the
 * same path. The card itself survives each replacement. The press handlers share pressed_, held_
 * and the hold_ timer, which together let one press end in either a tap or a long press, not both.
 */
#include "app/screens/board/boards/board_card.h"

#include "app/screens/board/boards/board_functions.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/accessible_role.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vl::boards {

namespace {

const QString kAutomatedMarker = QStringLiteral("자동");

// The initialiser follows the member order of CellValueView::Cell. Its last value is true only for
// an automated column whose value in this row is marked as not computable; for other columns the
// row is not asked.
CellValueView::Cell cellFor(const ViewerColumnDto& column, const ViewerRowDto& row, std::int64_t tableId,
                            int maxLines) {
    return {column,   cellOf(row, column.columnId),
            tableId,  row.rowNum,
            maxLines, column.isAutomated() && row.isCannotCompute(column.columnId)};
}

} // namespace

BoardCard::BoardCard(Content content, QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    kit::ui::announceAs(this, QAccessible::Button);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The layout has to exist before setContent runs, as that function reaches it through layout()
    // and adds the inner widget to it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setContent(std::move(content));
    kit::ui::drawFocusRing(this, 12);
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

// Needs a non-null content.meta, which is dereferenced without a test. The press state is not
// reset, so a press that spans a reload ends with the new content's callbacks.
void BoardCard::setContent(Content content) {
    row_ = std::move(content.row);
    tap_ = std::move(content.tap);
    longPress_ = std::move(content.longPress);
    hasTitle_ = false;
    shown_.clear();
    setObjectName(QStringLiteral("card-") + QString::number(row_.rowNum));
    // The old fields are hidden at once but deleted later, from the event loop, since new content
    // may arrive while one of them is still handling an event.
    if (inner_) {
        layout()->removeWidget(inner_);
        inner_->hide();
        inner_->deleteLater();
    }
    inner_ = new QWidget(this);
    inner_->setObjectName(QStringLiteral("card-fields"));
    auto* column = new QVBoxLayout(inner_);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    QStringList spoken;
    const ViewerMetaDto& meta = *content.meta;
    // Stays without a title, and hasTitle_ stays false, when no title column is chosen or the meta
    // data does not have it.
    if (const ViewerColumnDto* title = boardColumn(meta, content.titleColumn)) {
        auto* view = new CellValueView(cellFor(*title, row_, content.tableId, 2), inner_);
        view->setObjectName(QStringLiteral("card-title"));
        view->setTextRole(kit::theme::TextRole::TitleMedium);
        column->addWidget(view);
        hasTitle_ = true;
        spoken.append(view->accessibleName());
    }
    for (const std::int64_t id : content.bodyColumns) {
        const ViewerColumnDto* field = boardColumn(meta, id);
        // An id the meta data does not know is passed over, so shown_ can be shorter than
        // bodyColumns but keeps its order.
        if (!field)
            continue;
        shown_.append(id);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(0);
        auto* name = new ElidedLabel(inner_);
        name->setProperty("textRole", "bodySmall");
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(kLabelWidth);
        name->setFullText(field->columnName);
        bindStyle(name, [name](const kit::theme::ThemeData& t) {
            name->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
        });
        labels->addWidget(name);
        if (field->isAutomated()) {
            auto* badge = grid::roleLabel("labelSmall", inner_);
            badge->setObjectName(QStringLiteral("card-automated"));
            badge->setText(kAutomatedMarker);
            bindStyle(badge, [badge](const kit::theme::ThemeData& t) {
                badge->setStyleSheet(
                    QStringLiteral("color: %1; font-weight: bold;").arg(QColor::fromRgba(t.colors.primary).name()));
            });
            labels->addWidget(badge);
        }
        // Holds the name and the marker at the top when the value beside them is taller.
        labels->addStretch(1);
        line->addLayout(labels);
        auto* value = new CellValueView(cellFor(*field, row_, content.tableId, 1), inner_);
        value->setObjectName(QStringLiteral("cell-") + QString::number(id));
        line->addWidget(value, 1);
        column->addLayout(line);
        spoken.append(field->columnName + QStringLiteral(": ") + value->accessibleName());
    }
    // The extra element becomes a child of the inner widget and is therefore deleted with it at
    // the next setContent, unless it has been given another parent by then.
    if (content.extra) {
        content.extra->setParent(inner_);
        column->addWidget(content.extra);
    }
    layout()->addWidget(inner_);
    // One spoken line for the whole card: a title reading "Pump" and a Status field reading "Open"
    // give "Pump; Status: Open".
    setAccessibleName(spoken.join(QStringLiteral("; ")));
}

void BoardCard::tap() {
    if (tap_)
        tap_();
}

void BoardCard::longPress() {
    if (longPress_)
        longPress_();
}

void BoardCard::paintEvent(QPaintEvent*) {
    const auto& colors = kit::theme::ThemeManager::instance().current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the centre of the 1 px outline in the middle of the border pixels,
    // so it is neither blurred over two rows nor cut at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, QColor::fromRgba(colors.surface));
    if (pressed_ || hovered_) {
        QColor shade = QColor::fromRgba(colors.onSurface);
        // A press wins over hovering, so the two shades do not add up.
        shade.setAlphaF(pressed_ ? 0.10 : 0.04);
        painter.fillPath(shape, shade);
    }
    painter.setPen(QPen(QColor::fromRgba(colors.outlineVariant), 1));
    painter.drawPath(shape);
}

void BoardCard::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which ignores them and lets the parent have them. A left
    // press stays accepted, so the card also gets the matching release.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    held_ = false;
    // Without a long-press action no timer runs, and a press of any length still ends as a tap.
    if (longPress_)
        hold_.start(kLongPressMs, this);
    update();
}

void BoardCard::mouseReleaseEvent(QMouseEvent* event) {
    // pressed_ is already false when the hold has fired or the pointer has left, so such a release
    // does nothing here. A release outside the card clears the press without a tap.
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    hold_.stop();
    update();
    // A held press already ran its action.
    if (!held_ && rect().contains(event->position().toPoint()))
        tap();
}

void BoardCard::timerEvent(QTimerEvent* event) {
    if (event->timerId() != hold_.timerId())
        return QWidget::timerEvent(event);
    // The timer would repeat every 500 ms until stopped. All press state is settled before the
    // action runs, because that is the caller's code and may replace this card's content.
    hold_.stop();
    held_ = true;
    pressed_ = false;
    update();
    longPress();
}

void BoardCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tap();
        return;
    case Qt::Key_Menu:
        longPress();
        return;
    case Qt::Key_F10:
        // F10 counts only with Shift, the usual context-menu shortcut; plain F10 goes on to the
        // base class.
        if (event->modifiers() & Qt::ShiftModifier) {
            longPress();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void BoardCard::contextMenuEvent(QContextMenuEvent* event) {
    // With no action of its own the card lets the event travel to its parent, which may have a
    // menu.
    if (!longPress_)
        return QWidget::contextMenuEvent(event);
    event->accept();
    if (event->reason() != QContextMenuEvent::Keyboard) // the key press already ran it
        longPress();
}

void BoardCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void BoardCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    // Otherwise the long press would still fire after the pointer had gone.
    hold_.stop();
    update();
    QWidget::leaveEvent(event);
}

} // namespace vl::boards

/*
 * Turns one table row into a card in two steps that share a renderer: layout() measures the shown
 * columns and returns rectangles, and paint() draws into those rectangles without measuring the
 * card again. Both load each cell into the caller's CellValueView through cellOf(), so the
 * renderer is scratch state that holds whichever cell was set last. A layout therefore fits a
 * paint only while the row, the columns, the theme fonts and the width are the ones it was made
 * with. accessibleText() walks the same shown columns and builds a sentence instead of a picture.
 */
#include "app/screens/board/grid/grid_row_card.h"

#include "app/board/board_config.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "app/l10n/bind_text.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vl {

namespace {

// Padding and label gap, together with the header's label width, fix the value column: at width
// 300 it starts at 12 + 92 + 10 = 114 and is 300 - 12 - 114 = 174 wide.
constexpr int kPadding = 12;
constexpr int kLineGap = 8;
constexpr int kLabelGap = 10;
constexpr int kFooterGap = 8;
constexpr int kIconSize = 16;
constexpr int kRadius = 12;
// Measured in layout() and drawn in paint() with markerFont(); using another font in one of them
// would make the text miss its rectangle.
const QString kAutomatedMarker = QStringLiteral("자동");

using kit::theme::currentTheme;

// The fonts are read from the current theme on each call, so a layout kept across a theme change
// holds sizes of the old fonts.
QFont labelFont() { return currentTheme().font(kit::theme::TextRole::BodySmall); }
QFont markerFont() {
    QFont font = currentTheme().font(kit::theme::TextRole::BodySmall);
    font.setBold(true);
    return font;
}
QFont linkFont() { return currentTheme().font(kit::theme::TextRole::LabelLarge); }

// The one place a cell is built, so what layout() measures, paint() draws and accessibleText()
// reads is the same cell with the same line limit.
CellValueView::Cell cellOf(const GridRowCard& card, const ViewerColumnDto& column, std::int64_t tableId,
                           std::int64_t rowNum) {
    return {column, card.cellText(column), tableId, rowNum, GridRowCard::kValueLines, card.cannotCompute(column)};
}

} // namespace

// Keeps the columns and row as bare pointers without owning them: both must outlive the card. A
// negative field limit becomes 0, which shows no fields and counts all columns as hidden.
GridRowCard::GridRowCard(const QList<ViewerColumnDto>* columns, const ViewerRowDto* row, std::int64_t tableId,
                         int fieldLimit, bool hasSubTable, QList<std::int64_t> unconfirmed, bool mayBeAdd)
    : columns_(columns),
      row_(row),
      tableId_(tableId),
      fieldLimit_(std::max(fieldLimit, 0)),
      hasSubTable_(hasSubTable),
      unconfirmed_(std::move(unconfirmed)),
      mayBeAdd_(mayBeAdd) {}

// With 10 columns and a limit of 4 this is 4, leaving 6 for the "more" text; with 3 columns it is
// 3.
int GridRowCard::shownCount() const { return std::min<int>(int(columns_->size()), fieldLimit_); }

QList<ViewerColumnDto> GridRowCard::shownColumns() const { return columns_->mid(0, shownCount()); }

// Cells are keyed by the column id written as decimal text, so id 7 is looked up as "7".
QString GridRowCard::cellText(const ViewerColumnDto& column) const {
    return row_->cells.value(QString::number(column.columnId));
}

// The row's flag counts only for an automated column; for others it isn't even asked.
bool GridRowCard::cannotCompute(const ViewerColumnDto& column) const {
    return column.isAutomated() && row_->isCannotCompute(column.columnId);
}

GridRowCardLayout GridRowCard::layout(int width, CellValueView& renderer) const {
    GridRowCardLayout out;
    out.width = width;
    // Widths are held to at least 1, so a very narrow list never measures with a zero or negative
    // width.
    const int inner = std::max(width - 2 * kPadding, 1);
    const int valueLeft = kPadding + kLabelWidth + kLabelGap;
    const int valueWidth = std::max(width - kPadding - valueLeft, 1);
    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics markerMetrics(markerFont());
    int y = kPadding;
    if (mayBeAdd_) {
        const int lineHeight = std::max(labelMetrics.height(), kIconSize);
        out.mayBeAdd = QRect(kPadding, y, inner, lineHeight);
        y += lineHeight + kLineGap;
    }
    const int shown = shownCount();
    for (int i = 0; i < shown; ++i) {
        const ViewerColumnDto& column = (*columns_)[i];
        GridRowCardLayout::Field field;
        field.column = i;
        // The cell must be set before heightForWidth(), which measures the cell the renderer
        // currently holds.
        renderer.setCell(cellOf(*this, column, tableId_, row_->rowNum));
        // An unconfirmed value gives the end of its line to the mark.
        const bool marked = isUnconfirmed(column);
        // Room for the icon and a gap of 6: at width 300 the value shrinks from 174 to 152 and
        // ends at 266, and the mark starts at 272. The height is measured at the reduced width,
        // since a narrower value may wrap sooner.
        const int fieldValueWidth = marked ? std::max(valueWidth - kIconSize - 6, 1) : valueWidth;
        const int valueHeight = std::max(renderer.heightForWidth(fieldValueWidth), labelMetrics.height());
        // Includes the gap of 4 before the marker, which is taken off again when its rectangle is
        // made.
        const int markerWidth = column.isAutomated() ? markerMetrics.horizontalAdvance(kAutomatedMarker) + 4 : 0;
        field.label = QRect(kPadding, y, kLabelWidth - markerWidth, labelMetrics.height());
        if (markerWidth > 0) {
            // The marker follows the name directly instead of standing at the column's end. A long
            // name is capped at what the marker leaves, so name, gap and marker together stay
            // within the label width. The 2 extra pixels keep a fitting name from being elided.
            const int nameWidth = std::min(labelMetrics.horizontalAdvance(column.columnName) + 2, field.label.width());
            field.label.setWidth(std::max(nameWidth, 0));
            field.marker = QRect(field.label.right() + 1 + 4, y, markerWidth - 4, labelMetrics.height());
        }
        field.value = QRect(valueLeft, y, fieldValueWidth, valueHeight);
        if (marked)
            field.unconfirmed =
                QRect(width - kPadding - kIconSize, y + (labelMetrics.height() - kIconSize) / 2, kIconSize, kIconSize);
        out.fields.append(field);
        y += std::max(valueHeight, labelMetrics.height()) + kLineGap;
    }
    // Takes back the gap added after the last field, so that the footer gap or bottom padding
    // doesn't add to it.
    if (shown > 0)
        y -= kLineGap;
    out.hidden = int(columns_->size()) - shown;
    out.locked = isRowLocked(*row_);
    out.footer = out.hidden > 0 || out.locked || hasSubTable_;
    if (out.footer) {
        if (shown > 0)
            y += kFooterGap;
        const QFontMetrics link(linkFont());
        const int footerHeight = std::max({link.height() + 8, labelMetrics.height(), kIconSize});
        const AppLocalizations& l10n = currentLocalizations();
        if (out.hidden > 0) {
            const QString more = l10n.gridMoreFields(QString::number(out.hidden));
            out.more = QRect(kPadding, y, std::min(labelMetrics.horizontalAdvance(more) + 2, inner), footerHeight);
        }
        // The footer's right side is filled from the edge inwards: at width 300 the lock starts at
        // 272, and the sub-table link then ends at 264 rather than 288.
        int right = width - kPadding;
        if (out.locked) {
            out.lock = QRect(right - kIconSize, y + (footerHeight - kIconSize) / 2, kIconSize, kIconSize);
            right = out.lock.left() - 8;
        }
        if (hasSubTable_) {
            // Icon, gap of 6, text, and 8 of padding on each side; paint() takes the same amounts
            // off again.
            const int linkWidth = kIconSize + 6 + link.horizontalAdvance(l10n.gridViewSubTable()) + 16;
            out.subTable = QRect(std::max(right - linkWidth, kPadding), y, std::min(linkWidth, inner), footerHeight);
        }
        y += footerHeight;
    }
    out.height = y + kPadding;
    return out;
}

void GridRowCard::paint(QPainter& painter, const QRect& rect, const GridRowCardLayout& layout, CellValueView& renderer,
                        const PaintState& state) const {
    const auto& colors = currentTheme().colors;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, so it comes out sharp and
    // stays inside the rectangle.
    const QRectF card = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(shape, QColor::fromRgba(colors.surface));
    if (state.pressed || state.hovered) {
        // The press shade stays inside the card's rounded shape.
        QColor shade = QColor::fromRgba(colors.onSurface);
        shade.setAlphaF(state.pressed ? 0.10 : 0.04);
        painter.fillPath(shape, shade);
    }
    painter.setPen(QPen(QColor::fromRgba(colors.outlineVariant), 1));
    painter.drawPath(shape);
    // Moved in by 1 more, the 2 pixel focus ring stays within the card's bounds, and its radius
    // shrinks by the same 1 to keep the corners parallel.
    if (state.focused) {
        painter.setPen(QPen(QColor::fromRgba(colors.primary), 2));
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    // From here on, coordinates are relative to the card's corner, as the layout's are. The frame
    // above used the untranslated rectangle and so has to come first.
    painter.translate(rect.topLeft());

    const QFont label = labelFont();
    const QFontMetrics labelMetrics(label);
    if (!layout.mayBeAdd.isEmpty()) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QColor outline = QColor::fromRgba(colors.outline);
        const QRect line = layout.mayBeAdd;
        // The 1 makes up for QRect::center() rounding down: for a line of height 16 at y 12 the
        // centre is 19, and 19 - 8 + 1 gives back 12.
        painter.drawPixmap(QPoint(line.left(), line.center().y() - kIconSize / 2 + 1),
                           kit::ui::IconFont::instance().pixmap(QStringLiteral("clock"), kIconSize, outline, dpr));
        painter.setFont(label);
        painter.setPen(outline);
        const QRect text = line.adjusted(kIconSize + 6, 0, 0, 0);
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            labelMetrics.elidedText(currentLocalizations().gridMayBeYourRow(), Qt::ElideRight, text.width()));
    }
    for (const auto& field : layout.fields) {
        const ViewerColumnDto& column = (*columns_)[field.column];
        painter.setFont(label);
        painter.setPen(QColor::fromRgba(colors.onSurfaceVariant));
        painter.drawText(field.label, Qt::AlignLeft | Qt::AlignVCenter,
                         labelMetrics.elidedText(column.columnName, Qt::ElideRight, field.label.width()));
        if (!field.marker.isEmpty()) {
            painter.setFont(markerFont());
            painter.setPen(QColor::fromRgba(colors.primary));
            painter.drawText(field.marker, Qt::AlignLeft | Qt::AlignVCenter, kAutomatedMarker);
        }
        // The renderer may still hold another field or card from measuring, so the cell is set
        // again before drawing.
        renderer.setCell(cellOf(*this, column, tableId_, row_->rowNum));
        renderer.paintAt(painter, field.value);
        if (!field.unconfirmed.isEmpty()) {
            const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            painter.drawPixmap(field.unconfirmed.topLeft(),
                               kit::ui::IconFont::instance().pixmap(QStringLiteral("clock"), kIconSize,
                                                                    QColor::fromRgba(colors.outline), dpr));
        }
    }
    if (layout.footer) {
        const AppLocalizations& l10n = currentLocalizations();
        if (!layout.more.isEmpty()) {
            painter.setFont(label);
            painter.setPen(QColor::fromRgba(colors.onSurfaceVariant));
            painter.drawText(layout.more, Qt::AlignLeft | Qt::AlignVCenter,
                             l10n.gridMoreFields(QString::number(layout.hidden)));
        }
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        auto& icons = kit::ui::IconFont::instance();
        if (!layout.subTable.isEmpty()) {
            if (state.subTableHovered) {
                QColor shade = QColor::fromRgba(colors.primary);
                shade.setAlphaF(0.08);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(shade);
                painter.drawRoundedRect(layout.subTable, 8, 8);
                painter.setRenderHint(QPainter::Antialiasing, false);
            }
            const QRect inner = layout.subTable.adjusted(8, 0, -8, 0);
            const QColor primary = QColor::fromRgba(colors.primary);
            painter.drawPixmap(QPoint(inner.left(), inner.center().y() - kIconSize / 2 + 1),
                               icons.pixmap(QStringLiteral("corner-down-right"), kIconSize, primary, dpr));
            painter.setFont(linkFont());
            painter.setPen(primary);
            const QRect text = inner.adjusted(kIconSize + 6, 0, 0, 0);
            // The text width left here equals the measured advance, so 2 pixels of slack prevent
            // eliding through rounding.
            painter.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(linkFont()).elidedText(l10n.gridViewSubTable(), Qt::ElideRight, text.width() + 2));
        }
        if (!layout.lock.isEmpty()) {
            painter.drawPixmap(layout.lock.topLeft(),
                               icons.pixmap(QStringLiteral("lock"), kIconSize, QColor::fromRgba(colors.outline), dpr));
        }
    }
    painter.restore();
}

// Gives parts such as "Status: Open" joined by "; ", with the doubt about the whole row first and
// a doubt about one value in brackets after it. Columns beyond the field limit are not read out.
QString GridRowCard::accessibleText(CellValueView& renderer) const {
    QStringList parts;
    if (mayBeAdd_)
        parts.append(currentLocalizations().gridMayBeYourRow());
    for (const ViewerColumnDto& column : shownColumns()) {
        renderer.setCell(cellOf(*this, column, tableId_, row_->rowNum));
        QString part = column.columnName + QStringLiteral(": ") + renderer.accessibleName();
        if (isUnconfirmed(column))
            part += QStringLiteral(" (") + currentLocalizations().gridMayHaveSaved() + QStringLiteral(")");
        parts.append(part);
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace vl

/*
 * Turns a cell's raw text into a small drawable state and paints it. rebuild() reduces the cell to
 * a rendering kind, a text, chip labels and an on flag; layoutContent() then measures or paints
 * that state with the same code, so the height asked for and the height drawn agree. A new cell or
 * language needs rebuild(), while a theme, role or font change needs just a new layout and
 * repaint. The widget's own painting and paintAt() both end in layoutContent(), which draws from
 * the painter's origin.
 */
#include "app/screens/board/cells/cell_value_view.h"

#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/cell_display.h"
#include "app/board/cells/cell_edit_kind.h"
#include "app/board/cells/column_type.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace vl {

namespace {

// Side of the check box and switch icons; it is also the height such a cell reports and the
// narrowest width the view asks for.
constexpr int kBoolIconSize = 22;
constexpr int kSmallIconSize = 16;
constexpr int kIconGap = 6;
constexpr int kChipGapX = 6;
constexpr int kChipGapY = 4;
// chipSize() adds this padding and paintChip() takes it off again, so both must use the same
// value.
constexpr int kChipPadX = 8;
constexpr int kChipPadY = 3;
const QString kEmptyMark = QStringLiteral("—");

using kit::theme::currentTheme;

// Wraps the text into at most maxLines lines (none: no limit), the last one cut with an ellipsis when
// text remains; draws the lines when given a painter. Answers the height used.
int drawWrappedText(QPainter* painter, const QString& text, const QFont& font, const QRect& area,
                    std::optional<int> maxLines) {
    // The test for the last line compares with lines.size() + 1, which starts at 1. A limit of 0
    // would never match and the text would run on without limit, so it counts as 1.
    if (maxLines && *maxLines < 1)
        maxLines = 1;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the area, so long links or codes
    // don't run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QString> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        // This is the last line allowed: with a limit of 2 the test holds once one line is stored.
        // The text from here to its end goes to elidedText(), not just this line's part, so that
        // the ellipsis lands at the right edge.
        if (maxLines && lines.size() + 1 == *maxLines) {
            QString rest = text.mid(line.textStart());
            const bool more = line.textStart() + line.textLength() < text.size();
            if (more) {
                // The remainder can span several paragraphs; as spaces, its newlines no longer
                // split the one line that is left.
                rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                lines.append(metrics.elidedText(rest, Qt::ElideRight, area.width()));
            } else {
                lines.append(text.mid(line.textStart(), line.textLength()));
            }
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // Empty text still takes up one line, so the height is never zero.
    if (lines.isEmpty())
        lines.append(QString());
    const int lineHeight = metrics.lineSpacing();
    if (painter) {
        painter->setFont(font);
        int y = area.top();
        for (const QString& line : lines) {
            QString shown = line;
            // A line can carry its closing newline. drawText() would lay out a second line for it,
            // and vertical centring would then push the visible one upwards.
            while (shown.endsWith(QLatin1Char('\n')))
                shown.chop(1);
            painter->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
            y += lineHeight;
        }
    }
    // The height comes from the line count, such as 3 lines of 16 making 48. The height of `area`
    // is not used, which is why callers pass 0.
    return int(lines.size()) * lineHeight;
}

// A 22 pixel box leaves a 16 pixel square. The tick's points are fractions of that square, so it
// scales with the box. The "off" outline is moved in by 1, half its pen width, so that its outer
// edge matches the filled square.
void drawCheckbox(QPainter& painter, const QRectF& box, bool on, const QColor& color, const QColor& onColor) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = box.adjusted(3, 3, -3, -3);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(square, 3, 3);
        QPainterPath tick;
        tick.moveTo(square.left() + square.width() * 0.22, square.center().y());
        tick.lineTo(square.left() + square.width() * 0.43, square.bottom() - square.height() * 0.25);
        tick.lineTo(square.right() - square.width() * 0.2, square.top() + square.height() * 0.28);
        painter.setPen(QPen(onColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        painter.setPen(QPen(color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 3, 3);
    }
}

// The track takes the middle 60% of the box and the thumb keeps 3 pixels from its edges. A 22
// pixel box gives a track 13.2 high and a thumb 7.2 wide, with its left side at 11.8 when on and
// at 3 when off.
void drawToggle(QPainter& painter, const QRectF& box, bool on, const QColor& color, const QColor& thumb) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(box.left(), box.center().y() - box.height() * 0.3, box.width(), box.height() * 0.6);
    const qreal r = track.height() / 2;
    const qreal d = track.height() - 6;
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(track, r, r);
        painter.setBrush(thumb);
        painter.drawEllipse(QRectF(track.right() - 3 - d, track.center().y() - d / 2, d, d));
    } else {
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half the 1.5 pen width on each side keeps the stroke inside the track.
        painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(track.left() + 3, track.center().y() - d / 2, d, d));
    }
}

} // namespace

CellValueView::CellValueView(QWidget* parent) : CellValueView(Cell{}, parent) {}

CellValueView::CellValueView(Cell cell, QWidget* parent) : QWidget(parent), cell_(std::move(cell)) {
    setObjectName(QStringLiteral("cellValueView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the size policy carries this flag; without it,
    // wrapped text would get the height of the size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Texts such as "New Note" and the number forms follow the language; colours follow the theme.
    bindTexts(this, [this](const AppLocalizations&) { rebuild(); });
    // The fonts come from the theme, so the height may change along with the colours. The derived
    // state holds neither, so no rebuild is needed.
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        updateGeometry();
        update();
    });
}

void CellValueView::setCell(Cell cell) {
    cell_ = std::move(cell);
    rebuild();
}

// The order of the branches is the priority: a cell that can't be computed hides its value
// whatever its type, and check boxes and switches are recognised before the edit kind is looked
// at. The derived fields are reset first because a branch fills just the ones it needs; otherwise
// chips or an on flag of the previous cell would remain.
void CellValueView::rebuild() {
    const AppLocalizations& l10n = currentLocalizations();
    const ColumnType type = columnTypeOf(cell_.column);
    const CellEditKind kind = cellEditKindFor(cell_.column);
    text_.clear();
    chips_.clear();
    on_ = false;
    if (cell_.cannotCompute) {
        rendering_ = Rendering::cannotCompute;
        text_ = QStringLiteral("계산 불가");
    } else if (type == ColumnType::checkboxBlock || type == ColumnType::switchBlock) {
        // By type, not by edit kind: an automated or rollup check box is still a check box.
        const CellEditKind boolKind =
            type == ColumnType::switchBlock ? CellEditKind::toggleSwitch : CellEditKind::checkbox;
        rendering_ = type == ColumnType::switchBlock ? Rendering::toggleSwitch : Rendering::checkbox;
        on_ = readBoolCell(boolKind, cell_.value);
    } else if (kind == CellEditKind::singleSelect || kind == CellEditKind::multiSelect) {
        if (kind == CellEditKind::singleSelect) {
            if (auto label = readSingleSelect(cell_.column, cell_.value))
                chips_.append(*label);
        } else {
            chips_ = readMultiSelect(cell_.column, cell_.value);
        }
        // A select cell without a readable label shows the empty mark, not a blank row of chips.
        rendering_ = chips_.isEmpty() ? Rendering::empty : Rendering::chips;
    } else if (type == ColumnType::noteBlock) {
        rendering_ = Rendering::note;
        text_ = noteTitle(cell_.value);
        // A note without a title still gets a text, so a note cell does not turn into the empty
        // mark.
        if (text_.isEmpty())
            text_ = l10n.cellNewNote();
    } else if (type == ColumnType::imageBlock || type == ColumnType::fileBlock) {
        const QStringList names = fileCellNames(cell_.value);
        rendering_ = names.isEmpty() ? Rendering::empty : Rendering::files;
        if (names.size() == 1)
            text_ = names.first();
        else if (names.size() > 1)
            text_ = l10n.cellFilesMore(names.first(), QString::number(names.size() - 1));
    } else {
        text_ = displayCellValue(cell_.column, cell_.value, l10n.localeName, cell_.rowNum, cell_.tableId);
        rendering_ = text_.isEmpty() ? Rendering::empty : Rendering::text;
    }
    // Must follow the branches and come before the accessible name is set, so that the mark is
    // announced as well as drawn.
    if (rendering_ == Rendering::empty)
        text_ = kEmptyMark;

    // The accessible name is what is drawn: a masked cell stays masked here too.
    switch (rendering_) {
    case Rendering::checkbox:
    case Rendering::toggleSwitch:
        setAccessibleName(on_ ? QStringLiteral("✓") : QStringLiteral("✗"));
        break;
    case Rendering::chips:
        setAccessibleName(chips_.join(QStringLiteral(", ")));
        break;
    default:
        setAccessibleName(text_);
    }
    updateGeometry();
    update();
}

// The role changes the font, not the content, so a new measurement and repaint are enough.
void CellValueView::setTextRole(kit::theme::TextRole role) {
    textRole_ = role;
    updateGeometry();
    update();
}

QFont CellValueView::textFont() const { return currentTheme().font(textRole_, font()); }

// With a null painter this only measures. Both modes run through the same wrapping code, so a
// change to positions or line limits affects height and drawing together. The width is raised to
// at least 1, as a layout may ask with 0.
int CellValueView::layoutContent(int width, QPainter* painter) const {
    const auto& t = currentTheme();
    const auto& colors = t.colors;
    width = std::max(width, 1);
    const QFont body = t.font(textRole_, font());
    switch (rendering_) {
    case Rendering::checkbox:
    case Rendering::toggleSwitch: {
        if (painter) {
            const QColor color = QColor::fromRgba(on_ ? colors.primary : colors.outline);
            const QRectF box(0, 0, kBoolIconSize, kBoolIconSize);
            if (rendering_ == Rendering::checkbox)
                drawCheckbox(*painter, box, on_, color, QColor::fromRgba(colors.onPrimary));
            else
                drawToggle(*painter, box, on_, color, QColor::fromRgba(colors.onPrimary));
        }
        return kBoolIconSize;
    }
    case Rendering::chips: {
        int x = 0, y = 0, lineHeight = 0;
        for (const QString& chip : chips_) {
            const QSize size = SelectChip::chipSize(chip, width, font());
            // The x > 0 test keeps a chip that fills the whole width on its row instead of leaving
            // an empty row above it. With width 100 and chips of 40, 50 and 30, the second starts
            // at 46 and ends at 96; the third would start at 102, so it wraps.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += lineHeight + kChipGapY;
                lineHeight = 0;
            }
            if (painter)
                SelectChip::paintChip(*painter, QRect(QPoint(x, y), size), chip, font());
            x += size.width() + kChipGapX;
            lineHeight = std::max(lineHeight, size.height());
        }
        return y + lineHeight;
    }
    case Rendering::note:
    case Rendering::files: {
        const bool note = rendering_ == Rendering::note;
        const int textLeft = kSmallIconSize + kIconGap;
        const QFontMetrics metrics(body);
        const int lineHeight = metrics.lineSpacing();
        if (painter) {
            const QString icon = note                                                   ? QStringLiteral("notebook-pen")
                                 : columnTypeOf(cell_.column) == ColumnType::imageBlock ? QStringLiteral("image")
                                                                                        : QStringLiteral("paperclip");
            const QColor iconColor = QColor::fromRgba(note ? colors.primary : colors.outline);
            const QPixmap pixmap =
                kit::ui::IconFont::instance().pixmap(icon, kSmallIconSize, iconColor, devicePixelRatioF());
            // The icon is centred on the first text line, not on the whole block, so it stays
            // beside the title when a note wraps.
            painter->drawPixmap(QPoint(0, (lineHeight - kSmallIconSize) / 2), pixmap);
            painter->setPen(QColor::fromRgba(colors.onSurface));
        }
        // A note uses the cell's limit, or 2 lines when none is set. Attachments stay on one line
        // whatever the cell's limit, so a long name is cut with an ellipsis.
        const std::optional<int> lines = note ? std::optional<int>(cell_.maxLines.value_or(2)) : std::optional<int>(1);
        return drawWrappedText(painter, text_, body, QRect(textLeft, 0, std::max(width - textLeft, 1), 0), lines);
    }
    case Rendering::cannotCompute:
    case Rendering::text:
    case Rendering::empty: {
        if (painter) {
            const QRgb color = rendering_ == Rendering::cannotCompute ? colors.error
                               : rendering_ == Rendering::empty       ? colors.outline
                                                                      : colors.onSurface;
            painter->setPen(QColor::fromRgba(color));
        }
        return drawWrappedText(painter, text_, body, QRect(0, 0, width, 0), cell_.maxLines);
    }
    }
    // Each enumerator returns above; this line serves a value outside the enum.
    return 0;
}

int CellValueView::heightForWidth(int width) const { return layoutContent(width, nullptr); }

// The width is a nominal one for layouts that have not settled yet; the height is then measured
// for it.
QSize CellValueView::sizeHint() const {
    const int width = 240;
    return {width, heightForWidth(width)};
}

QSize CellValueView::minimumSizeHint() const { return {kBoolIconSize, QFontMetrics(font()).height()}; }

// Measures first because the vertical offset depends on the height used. Only check boxes and
// switches are moved: 22 used in a row of 48 shifts them down by 13. Other renderings start at the
// top.
void CellValueView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int used = layoutContent(width(), nullptr);
    // Single-line content sits in the middle of a taller row.
    if (used < height() && (rendering_ == Rendering::checkbox || rendering_ == Rendering::toggleSwitch))
        painter.translate(0, (height() - used) / 2);
    layoutContent(width(), &painter);
}

// The width of `rect` drives the wrapping while its height just clips. The clip is given in
// coordinates moved to the rect's corner, so the translation must come first. Intersecting keeps
// the clip the caller had set, and save and restore hand its painter back unchanged.
void CellValueView::paintAt(QPainter& painter, const QRect& rect) const {
    painter.save();
    painter.translate(rect.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), rect.size()), Qt::IntersectClip);
    layoutContent(rect.width(), &painter);
    painter.restore();
}

// The theme fonts are built on the widget's font, so a font change alters the measured height.
void CellValueView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

SelectChip::SelectChip(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setObjectName(QStringLiteral("selectChip"));
    setAccessibleName(label);
    // Maximum lets a layout make the chip narrower than its hint, where the label is elided, but
    // not wider.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        updateGeometry();
        update();
    });
}

QSize SelectChip::sizeHint() const { return chipSize(label_, QWIDGETSIZE_MAX, font()); }

// A label 40 wide gives 40 + 16 + 2 = 58, cut to maxWidth when that is less; paintChip() then
// elides the label.
QSize SelectChip::chipSize(const QString& label, int maxWidth, const QFont& base) {
    const QFontMetrics metrics(currentTheme().font(kit::theme::TextRole::LabelSmall, base));
    // Two spare pixels: the advance is rounded, and a label that just fits must not be cut.
    return {std::min(metrics.horizontalAdvance(label) + 2 * kChipPadX + 2, maxWidth), metrics.height() + 2 * kChipPadY};
}

// Expects a rect sized by chipSize() with the same base font; with another font the label could be
// cut although it has room. Eliding allows two pixels more than the text area, which the side
// padding absorbs.
void SelectChip::paintChip(QPainter& painter, const QRect& rect, const QString& label, const QFont& base) {
    const auto& colors = currentTheme().colors;
    const QFont font = currentTheme().font(kit::theme::TextRole::LabelSmall, base);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colors.secondaryContainer));
    painter.drawRoundedRect(rect, 8, 8);
    painter.setPen(QColor::fromRgba(colors.onPrimaryContainer));
    painter.setFont(font);
    const QRect text = rect.adjusted(kChipPadX, 0, -kChipPadX, 0);
    painter.drawText(text, Qt::AlignCenter, QFontMetrics(font).elidedText(label, Qt::ElideRight, text.width() + 2));
    painter.restore();
}

// Draws at the chip's own size, limited to the widget's width, so extra room in the widget stays
// blank.
void SelectChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChip(painter, QRect(QPoint(0, 0), chipSize(label_, width(), font())), label_, font());
}

} // namespace vl

#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

class QPainter;

namespace vl {

class CellValueView;

// Where the parts of one card fall for a width, relative to the card's top left corner.
struct GridRowCardLayout {
    struct Field {
        int column = 0; // index into the shown columns
        QRect label;
        QRect marker; // the automated marker, empty when none
        QRect value;
        QRect unconfirmed; // the mark of a value the service has not confirmed, empty when none
    };
    int width = 0;
    int height = 0;
    QList<Field> fields;
    int hidden = 0; // columns not shown
    bool locked = false;
    bool footer = false;
    QRect more;     // "+n more"
    QRect subTable; // the sub-table link
    QRect lock;
    QRect mayBeAdd; // the line saying the row may be the member's add in doubt, empty when none
};

// One row of a table as a card of label and value lines, painted rather than built from widgets so
// that a list of thousands of rows stays light. The owner runs the tap and sub-table actions; the card
// only says where they are.
class GridRowCard {
public:
    static constexpr int kLabelWidth = 92;
    static constexpr int kValueLines = 2;

    // `unconfirmed`: the columns whose value was sent but not confirmed by the service; each is marked.
    // `mayBeAdd`: the row may be the one an add of the member's made, whose answer was lost.
    GridRowCard(const QList<ViewerColumnDto>* columns, const ViewerRowDto* row, std::int64_t tableId, int fieldLimit,
                bool hasSubTable, QList<std::int64_t> unconfirmed = {}, bool mayBeAdd = false);

    // The first field-limit columns.
    QList<ViewerColumnDto> shownColumns() const;
    int shownCount() const;
    QString cellText(const ViewerColumnDto& column) const;
    bool cannotCompute(const ViewerColumnDto& column) const;
    bool isUnconfirmed(const ViewerColumnDto& column) const { return unconfirmed_.contains(column.columnId); }

    // `renderer` is a cell view used only to measure and draw values.
    GridRowCardLayout layout(int width, CellValueView& renderer) const;

    struct PaintState {
        bool hovered = false;
        bool pressed = false;
        bool focused = false;
        bool subTableHovered = false;
    };
    void paint(QPainter& painter, const QRect& rect, const GridRowCardLayout& layout, CellValueView& renderer,
               const PaintState& state) const;
    // What a screen reader says for the card: each label with its value.
    QString accessibleText(CellValueView& renderer) const;

private:
    const QList<ViewerColumnDto>* columns_;
    const ViewerRowDto* row_;
    std::int64_t tableId_;
    int fieldLimit_;
    bool hasSubTable_;
    QList<std::int64_t> unconfirmed_;
    bool mayBeAdd_;
};

} // namespace vl

#pragma once

#include "app/api/dto/viewer_meta_dto.h"

#include <QString>

namespace vl {

// How a member may change a cell.
enum class CellEditKind {
    text,
    multiline,
    number,
    date,
    dateTime,
    checkbox,
    toggleSwitch,
    singleSelect,
    multiSelect,
    readOnly,
};
// "CellEditKind." and the value's name.
QString cellEditKindText(CellEditKind kind);

// The column's setting names a rollup source (anything but absent, null, false or "").
bool isRollupColumn(const ViewerColumnDto& column);
// An old formula column: block type "formula_block" or "quick_formula_block".
bool isLegacyFormulaColumn(const ViewerColumnDto& column);
// Read-only for rollup, legacy formula and automated columns; otherwise by the column's type.
CellEditKind cellEditKindFor(const ViewerColumnDto& column);

// The keyboard a text editor asks for.
enum class CellKeyboard { text, url, phone, email, number, multiline };
CellKeyboard keyboardFor(const ViewerColumnDto& column);
// Multi-line editors ask for the multi-line keyboard whatever the column.
CellKeyboard keyboardFor(const ViewerColumnDto& column, CellEditKind kind);

// The text a tap writes into a checkbox or switch cell: the opposite of what it holds now.
QString flippedBoolCell(CellEditKind kind, const QString& current);

} // namespace vl

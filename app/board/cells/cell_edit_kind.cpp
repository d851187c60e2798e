/*
 * Decides how a cell may be edited, which keyboard its editor asks for and what a tap on a boolean
 * cell stores. cellEditKindFor rules out computed columns first and then goes by the column type's
 * index. The resulting kind feeds the two-argument keyboardFor and flippedBoolCell, which reads
 * the current text through the codecs before writing the opposite.
 */
#include "app/board/cells/cell_edit_kind.h"

#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/column_type.h"

namespace vl {

QString cellEditKindText(CellEditKind kind) {
    // The order must follow the CellEditKind enumerators, since the value is used as the index; a
    // new kind needs its name at the same place.
    static const char* const names[] = {"text",     "multiline",    "number",       "date",        "dateTime",
                                        "checkbox", "toggleSwitch", "singleSelect", "multiSelect", "readOnly"};
    return QStringLiteral("CellEditKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

bool isRollupColumn(const ViewerColumnDto& column) {
    if (!column.setting)
        return false;
    const auto* source = column.setting->if_contains("rollupSource");
    if (!source || source->is_null())
        return false;
    if (source->is_bool())
        return source->as_bool();
    if (source->is_string())
        return !source->as_string().empty();
    // Numbers, lists and objects count as a source whatever they hold, even 0 or an empty list.
    return true;
}

bool isLegacyFormulaColumn(const ViewerColumnDto& column) {
    return column.blockType == QStringLiteral("formula_block") ||
           column.blockType == QStringLiteral("quick_formula_block");
}

CellEditKind cellEditKindFor(const ViewerColumnDto& column) {
    // Must precede the index test: a formula column shares the index of numberBlock and would
    // otherwise get a number editor.
    if (isRollupColumn(column) || isLegacyFormulaColumn(column) || column.isAutomated())
        return CellEditKind::readOnly;
    // The numbers below line up with the order of kNames in column_type.cpp, for example 12 for
    // dateBlock and 29 for switchBlock. Reordering the types means changing them too. Indexes not
    // listed, such as 6 for passwordBlock, end up read-only.
    const int index = metaForBlockTypeOrUnknown(column.blockType).index();
    if (index == 0 || (index >= 2 && index <= 5))
        return CellEditKind::text;
    if (index == 1)
        return CellEditKind::multiline;
    if (index >= 8 && index <= 10)
        return CellEditKind::number;
    switch (index) {
    case 12:
        return CellEditKind::date;
    case 13:
        return CellEditKind::dateTime;
    case 17:
        return CellEditKind::singleSelect;
    case 18:
        return CellEditKind::multiSelect;
    case 29:
        return CellEditKind::toggleSwitch;
    case 30:
        return CellEditKind::checkbox;
    default:
        return CellEditKind::readOnly;
    }
}

CellKeyboard keyboardFor(const ViewerColumnDto& column) {
    switch (columnTypeOf(column)) {
    case ColumnType::linkBlock:
        return CellKeyboard::url;
    case ColumnType::phoneNumberBlock:
        return CellKeyboard::phone;
    case ColumnType::emailBlock:
        return CellKeyboard::email;
    case ColumnType::numberBlock:
    case ColumnType::currencyBlock:
    case ColumnType::percentageBlock:
        return CellKeyboard::number;
    default:
        return CellKeyboard::text;
    }
}

CellKeyboard keyboardFor(const ViewerColumnDto& column, CellEditKind kind) {
    return kind == CellEditKind::multiline ? CellKeyboard::multiline : keyboardFor(column);
}

QString flippedBoolCell(CellEditKind kind, const QString& current) {
    const bool on = readBoolCell(kind, current);
    // The two kinds store different words, so the kind must match the column. A text that does not
    // read as on flips to on: an empty switch becomes "1".
    if (kind == CellEditKind::toggleSwitch)
        return on ? QStringLiteral("0") : QStringLiteral("1");
    return on ? QStringLiteral("unchecked") : QStringLiteral("checked");
}

} // namespace vl

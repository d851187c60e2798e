/*
 * Gives a cell its editing means: keyboard hints for a field that is typed into, or a picker or
 * flip that yields the finished cell text. runCellEditor() branches on the column's edit kind,
 * decodes the old text, awaits the picker and encodes the answer again. A result of none means
 * "write nothing", which differs from an empty text, since that clears the cell.
 */
#include "app/screens/board/cells/cell_editor.h"

#include "app/board/cells/cell_codecs.h"
#include "app/screens/board/cells/cell_date_picker.h"
#include "app/board/cells/cell_edit_kind.h"
#include "app/screens/board/cells/select_cell_editor.h"

#include <QWidget>

namespace vl {

// setInputMethodHints() replaces the whole set, so starting from ImhNone lets the plain text kind
// clear hints left by an earlier kind.
void applyCellKeyboard(QWidget* editor, CellKeyboard keyboard) {
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (keyboard) {
    case CellKeyboard::url:
        hints = Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case CellKeyboard::phone:
        hints = Qt::ImhDialableCharactersOnly;
        break;
    case CellKeyboard::email:
        hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case CellKeyboard::number:
        // Digits with a sign and a decimal point.
        hints = Qt::ImhFormattedNumbersOnly;
        break;
    case CellKeyboard::multiline:
        hints = Qt::ImhMultiLine;
        break;
    case CellKeyboard::text:
        break;
    }
    editor->setInputMethodHints(hints);
}

// The parameters are taken by value because this is a coroutine: references could dangle once it
// is suspended in a picker.
QCoro::Task<std::optional<QString>> runCellEditor(QWidget* context, ViewerColumnDto column, QString value,
                                                  QStringList rowValues) {
    const CellEditKind kind = cellEditKindFor(column);
    switch (kind) {
    case CellEditKind::checkbox:
    case CellEditKind::toggleSwitch:
        // Nothing is awaited here, so a tap gives its new text at once and there is no cancel
        // path.
        co_return flippedBoolCell(kind, value);
    case CellEditKind::date:
    case CellEditKind::dateTime: {
        const bool withTime = kind == CellEditKind::dateTime;
        const std::optional<QDateTime> current = readDateCell(value);
        const std::optional<QDateTime> picked = co_await pickCellDate(context, current, withTime);
        if (!picked)
            co_return std::nullopt;
        // The date kind drops the clock part and the date-time kind keeps it, so the encoding must
        // follow the same flag that was given to the picker.
        co_return withTime ? writeDateTimeCell(*picked) : writeDateCell(picked->date());
    }
    case CellEditKind::singleSelect:
    case CellEditKind::multiSelect: {
        const bool multiple = kind == CellEditKind::multiSelect;
        // Labels to show as chosen: at most one for a single select, and none when the cell has no
        // readable choice.
        QStringList chosen;
        if (multiple) {
            chosen = readMultiSelect(column, value);
        } else if (auto one = readSingleSelect(column, value)) {
            chosen.append(*one);
        }
        QStringList options = selectOptions(column, rowValues);
        QString title = column.columnName;
        const std::optional<QStringList> picked =
            co_await showSelectCellEditor(context, multiple, std::move(options), std::move(chosen), std::move(title));
        // An empty list gets past this check. For a single select it becomes an empty text, which
        // is how choosing "none" differs from cancelling.
        if (!picked)
            co_return std::nullopt;
        co_return selectCellText(multiple, *picked);
    }
    // Kinds edited in place or not at all end here without opening anything.
    default:
        co_return std::nullopt;
    }
}

} // namespace vl

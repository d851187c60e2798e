#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/board/cells/cell_edit_kind.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace vl {

// Tells the platform's input method which keyboard to offer; it never restricts what can be typed (the
// service checks the value).
void applyCellKeyboard(QWidget* editor, CellKeyboard keyboard);

// Runs the editor that a column's edit kind opens without a text field and gives the cell text to write:
// a tap flips a check box or switch, select columns open the option sheet (titled with the column name;
// options from the column and `rowValues`), date columns open the pickers. None when the member cancels,
// and for text, number and read-only kinds, which edit in place or not at all.
QCoro::Task<std::optional<QString>> runCellEditor(QWidget* context, ViewerColumnDto column, QString value,
                                                  QStringList rowValues = {});

} // namespace vl

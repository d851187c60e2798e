/*
 * Builds a readable text: column 3 holding abc gives "CellValue(3, abc)".
 */
#include "app/api/dto/cell_value.h"

namespace vl {

QString CellValue::toString() const {
    return QStringLiteral("CellValue(") + QString::number(columnField) + QStringLiteral(", ") + cellValue +
           QLatin1Char(')');
}

} // namespace vl

#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

namespace vl {

// What a masked (password) cell shows instead of its text.
inline const QString kMaskedCellText = QStringLiteral("••••••");

// The text a member reads for a cell; "" when there is nothing to show. The language code ("en", "ko"...)
// picks the number and date forms; today is the local date of the default clock.
QString displayCellValue(const ViewerColumnDto& column, const QString& value, const QString& languageCode,
                         std::optional<std::int64_t> rowNum = std::nullopt,
                         std::optional<std::int64_t> tableId = std::nullopt);

// The deadline's distance in calendar days from today ("D - 3", "D - Day"), or its long date once past.
QString deadlineCellText(const ViewerColumnDto& column, const QString& value, const QString& languageCode,
                         const QDate& today);

// An automated column that the service could not compute for this row.
bool cellCannotCompute(const ViewerColumnDto& column, const ViewerRowDto& row);

// A decimal text in the language's standard decimal form (grouping, at most three decimals); none when
// the text is not a number, or is one with more integer digits than the largest double (1e400), which the
// cell shows as typed.
std::optional<QString> formatCellNumber(const QString& number, const QString& languageCode);
// A date in the language's long form (year, full month name, day).
QString formatLongDate(const QDate& date, const QString& languageCode);

} // namespace vl

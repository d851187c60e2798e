#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>

#include <optional>

class QWidget;

namespace vl {

// The dates a cell picker offers.
inline const QDate kCellPickerFirstDate(1900, 1, 1);
inline const QDate kCellPickerLastDate(2200, 1, 1);

// Where the date picker starts: the cell's date or today, moved into the picker's range (cells can hold
// years such as 0987 or 2300).
QDate cellPickerStartDate(const std::optional<QDateTime>& current, const QDate& today);

// Asks for a date and, when wanted, a time, over the window of `context`. None when the member cancels
// either picker. Without time (or when the screen went away meanwhile) the picked date at local
// midnight; with time the picked day at the picked hour and minute, local time, seconds 0.
// Object names: "cellDatePicker", "cellDateCalendar", "cellTimePicker", "cellTimeEdit", "cellPickOk",
// "cellPickCancel".
QCoro::Task<std::optional<QDateTime>> pickCellDate(QWidget* context, std::optional<QDateTime> current, bool withTime);

} // namespace vl

#pragma once
// The date and date-range pickers of settings forms: a calendar in a modal panel, days from
// 1 January 2000 to 1 January 2100. Arrow keys move the day, Enter confirms, Esc cancels; in the range
// picker a click or Space marks the first and then the last day.

#include "kit/ui/modal_overlay.h"

#include <QCoro/QCoroTask>
#include <QDate>

#include <optional>
#include <utility>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace vl {

inline const QDate kFormPickerFirstDay{2000, 1, 1};
inline const QDate kFormPickerLastDay{2100, 1, 1};

// Object names: "formDatePicker" (the panel), "formDateCalendar", "formDateOk", "formDateCancel".
QCoro::Task<std::optional<QDate>> pickFormDate(QWidget* context, std::optional<QDate> initial);

// A range chosen in one calendar. Object names: "formDateRangePicker" (the panel), "formDateRangeCalendar",
// "formDateRangeStart", "formDateRangeEnd", "formDateRangeOk", "formDateRangeCancel".
class DateRangePicker : public kit::ui::ModalOverlay {
    Q_OBJECT
public:
    DateRangePicker(QWidget* context, std::optional<std::pair<QDate, QDate>> initial);

    QCalendarWidget* calendar() const { return calendar_; }
    // Marks a day: the first mark (or one before the start) sets the start, the next the end.
    void mark(const QDate& day);
    std::optional<QDate> start() const { return start_; }
    std::optional<QDate> end() const { return end_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QCalendarWidget* calendar_;
    QLabel* startLabel_;
    QLabel* endLabel_;
    QPushButton* ok_;
    std::optional<QDate> start_;
    std::optional<QDate> end_;
    std::optional<QDate> painted_[2];
};

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickFormDateRange(QWidget* context,
                                                                      std::optional<std::pair<QDate, QDate>> initial);

} // namespace vl

#pragma once

#include "app/screens/board/boards/board_frame.h"

#include <QLabel>
#include <QPointer>

namespace vl::boards {

// The page widget "calendarBoard": one month as an agenda, a section per day that has rows. The service
// is asked for the whole weeks around the month.
class CalendarBoardView : public BoardState {
    Q_OBJECT
public:
    CalendarBoardView(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                      BoardServices services = {}, QWidget* parent = nullptr);

    // The first day of the month shown.
    QDate month() const;
    const QList<ViewerRowDto>& rows() const { return rows_; }
    // Shows the month `months` away and loads its rows.
    void shift(int months);

protected:
    QCoro::Task<void> loadRows(std::uint64_t generation) override;
    QWidget* buildBody() override;
    bool updateBody(QWidget* shown) override;

private:
    std::optional<std::int64_t> dateColumn() const;
    bool showsBody() const;
    void fillBody(QWidget* body);

    mutable std::optional<QDate> month_;
    QList<ViewerRowDto> rows_;
    QPointer<QLabel> monthLabel_;
    QPointer<QWidget> loadingBar_;
    QPointer<QWidget> days_; // the day headings and their cards
};

QWidget* makeCalendarBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle);

} // namespace vl::boards

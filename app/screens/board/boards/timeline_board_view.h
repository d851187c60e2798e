#pragma once

#include "app/screens/board/boards/board_frame.h"
#include "app/screens/board/boards/board_functions.h"

namespace vl::boards {

// A row's period on the board's shared scale: a rounded track with the span in the primary colour.
class PeriodBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 8;
    PeriodBar(Period period, QDate min, std::int64_t totalDays, QWidget* parent = nullptr);
    // The span's rectangle at the bar's current width.
    QRectF spanRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Period period_;
    QDate min_;
    std::int64_t totalDays_;
};

// The page widget "timelineBoard": the rows with a period within two years around today, by start, each
// with its bar on one time scale; paged by 30.
class TimelineBoardView : public BoardState {
    Q_OBJECT
public:
    TimelineBoardView(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                      BoardServices services = {}, QWidget* parent = nullptr);

    const QList<ViewerRowDto>& rows() const { return rows_; }
    std::int64_t totalRows() const { return totalRows_; }
    bool loadingMore() const { return loadingMore_; }
    // The next page; a failure leaves the rows as they are.
    QCoro::Task<void> more();

protected:
    QCoro::Task<void> loadRows(std::uint64_t generation) override;
    QWidget* buildBody() override;

private:
    std::optional<std::int64_t> periodColumn() const;

    QList<ViewerRowDto> rows_;
    std::int64_t totalRows_ = 0;
    bool loadingMore_ = false;
};

QWidget* makeTimelineBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle);

} // namespace vl::boards

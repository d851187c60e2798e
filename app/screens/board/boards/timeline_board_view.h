#pragma once

#include "app/screens/board/boards/board_frame.h"
#include "app/screens/board/boards/board_functions.h"
#include "kit/theme/color_scheme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace vl::boards {

// The bar's track: the low surface-container colour, unless that is the card's own surface colour.
QRgb periodTrackColour(const kit::theme::ColorScheme& colors);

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
    bool updateBody(QWidget* shown) override;

private:
    std::optional<std::int64_t> periodColumn() const;
    bool showsBody() const;
    void fillBody(QWidget* body);

    QList<ViewerRowDto> rows_;
    std::int64_t totalRows_ = 0;
    bool loadingMore_ = false;
    QPointer<QPushButton> moreButton_;
    QPointer<QLabel> range_;
};

QWidget* makeTimelineBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle);

} // namespace vl::boards

#include "app/screens/board/boards/timeline_board_view.h"

#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::boards {

PeriodBar::PeriodBar(Period period, QDate min, std::int64_t totalDays, QWidget* parent)
    : QWidget(parent), period_(period), min_(min), totalDays_(totalDays) {
    setObjectName(QStringLiteral("period-bar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

QRectF PeriodBar::spanRect() const {
    const BarSpan span = periodBar(period_, min_, totalDays_, double(width()));
    return {span.left, 0, span.width, double(kHeight)};
}

void PeriodBar::paintEvent(QPaintEvent*) {
    const auto& colors = kit::theme::ThemeManager::instance().current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 4, 4);
    const QRgb low = qAlpha(colors.surfaceContainerLow) ? colors.surfaceContainerLow : colors.surface;
    painter.fillPath(track, QColor::fromRgba(low));
    painter.setClipPath(track);
    QPainterPath span;
    span.addRoundedRect(spanRect(), 4, 4);
    painter.fillPath(span, QColor::fromRgba(colors.primary));
}

TimelineBoardView::TimelineBoardView(kit::ProviderContainer& container, WidgetConfigDto widget,
                                     std::optional<QString> pageTitle, BoardServices services, QWidget* parent)
    : BoardState(container, std::move(widget), std::move(pageTitle), std::move(services), parent) {
    setObjectName(QStringLiteral("timelineBoardView"));
}

std::optional<std::int64_t> TimelineBoardView::periodColumn() const {
    return propColumn(props(), "timelineColumnField");
}

QCoro::Task<void> TimelineBoardView::loadRows(std::uint64_t generation) {
    const std::optional<std::int64_t> column = periodColumn();
    if (!column)
        co_return;
    const std::pair<QDate, QDate> range = timelineRange(today());
    const kit::LifeToken alive = aliveToken();
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    QString from = boardQueryDate(range.first);
    QString to = boardQueryDate(range.second);
    auto asking = api->timeline(table, field, std::move(from), std::move(to), 0);
    ViewerRowsDto answer = co_await std::move(asking);
    if (!alive || !isCurrent(generation))
        co_return;
    rows_ = std::move(answer.rows);
    totalRows_ = answer.totalRows;
}

QCoro::Task<void> TimelineBoardView::more() {
    const std::optional<std::int64_t> column = periodColumn();
    if (!column || !tableId() || loadingMore_)
        co_return;
    const kit::LifeToken alive = aliveToken();
    loadingMore_ = true;
    rebuild();
    const std::pair<QDate, QDate> range = timelineRange(today());
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    const std::int64_t offset = rows_.size();
    QString from = boardQueryDate(range.first);
    QString to = boardQueryDate(range.second);
    std::optional<ViewerRowsDto> answer;
    try {
        auto asking = api->timeline(table, field, std::move(from), std::move(to), offset);
        answer = co_await std::move(asking);
    } catch (...) {
        // The rows held stay; the button is offered again.
    }
    if (!alive)
        co_return;
    loadingMore_ = false;
    // A reload that replaced the rows meanwhile makes this page's offset wrong.
    if (answer && rows_.size() == offset)
        rows_.append(answer->rows);
    rebuild();
}

QWidget* TimelineBoardView::buildBody() {
    const AppLocalizations& l10n = currentLocalizations();
    const std::optional<std::int64_t> column = periodColumn();
    if (!column || !meta())
        return emptyText(l10n.boardsNotSetUp(), QStringLiteral("board-not-set-up"));
    const QList<TimelineEntry> entries = timelineEntries(rows_, *column);
    if (entries.isEmpty())
        return emptyText(l10n.timelineNoPeriodRows(), QStringLiteral("timeline-empty"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("timeline-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QDate min = entries.first().period.start;
    QDate max = entries.first().period.end;
    for (const TimelineEntry& entry : entries)
        max = std::max(max, entry.period.end);
    const std::int64_t totalDays = min.daysTo(max) + 1;
    const std::optional<std::int64_t> label = propColumn(props(), "timelineLabelColumnField");
    const QList<ViewerRowDto> allRows = rows_;
    for (const TimelineEntry& entry : entries) {
        BoardCard::Content content;
        content.meta = &*meta();
        content.tableId = *tableId();
        content.row = entry.row;
        content.titleColumn = label;
        content.bodyColumns = {*column};
        const std::int64_t rowNum = entry.row.rowNum;
        content.tap = [this, allRows, rowNum] { kit::startDetached("boards", openRow(allRows, rowNum)); };
        content.extra = new PeriodBar(entry.period, min, totalDays);
        layout->addWidget(new BoardCard(std::move(content), body));
    }
    if (rows_.size() < totalRows_) {
        QPushButton* button = grid::button("board-load-more", "outlined", {}, body);
        button->setText(l10n.boardsLoadMore(QString::number(totalRows_ - rows_.size())));
        button->setAccessibleName(button->text());
        button->setEnabled(!loadingMore_);
        connect(button, &QPushButton::clicked, this, [this] { kit::startDetached("boards", more()); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    QLabel* range = grid::roleLabel("bodySmall", body);
    range->setObjectName(QStringLiteral("timeline-range"));
    range->setAlignment(Qt::AlignCenter);
    range->setText(boardQueryDate(min) + QStringLiteral(" ~ ") + boardQueryDate(max));
    layout->addWidget(range);
    return body;
}

QWidget* makeTimelineBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle) {
    return new TimelineBoardView(container, widget, pageTitle);
}

} // namespace vl::boards

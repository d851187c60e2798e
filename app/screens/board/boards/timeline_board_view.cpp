/*
 * Shows a table's rows that have a period as cards with bars drawn on one shared time scale.
 * loadRows fetches the first page for the range around today and more() appends the next one; both
 * work on rows_ and totalRows_, which the body is then built from. buildBody and updateBody share
 * fillBody, which works out the scale again from all rows held, so a new page can stretch or
 * shrink bars already shown. fillBody may run only when showsBody() is true, because it
 * dereferences the column and the meta data and takes the first entry.
 */
#include "app/screens/board/boards/timeline_board_view.h"

#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::boards {

QRgb periodTrackColour(const kit::theme::ColorScheme& colors) {
    const QRgb low = lowSurface(colors);
    // The card under the bar is drawn in the surface colour; a track of that same colour (the dark
    // theme's) would leave the scale invisible.
    return low == colors.surface ? colors.outlineVariant : low;
}

// The scale is fixed for the life of a bar: min and totalDays have no setters, so a changed scale
// needs a new bar.
PeriodBar::PeriodBar(Period period, QDate min, std::int64_t totalDays, QWidget* parent)
    : QWidget(parent), period_(period), min_(min), totalDays_(totalDays) {
    setObjectName(QStringLiteral("period-bar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A repaint is enough on a theme change, because paintEvent reads the current colours itself.
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

// Worked out from the live width on each call, so a resize leaves nothing stale.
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
    painter.fillPath(track, QColor::fromRgba(periodTrackColour(colors)));
    // A span narrower than 8 pixels gets tighter corners than the track, so without the clip it
    // would stick out at the track's rounded ends.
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
    // With no column set there is nothing to ask for; buildBody then shows the not-set-up text.
    if (!column)
        co_return;
    const std::pair<QDate, QDate> range = timelineRange(today());
    const kit::LifeToken alive = aliveToken();
    // The coroutine holds its own reference, so the api object outlives the request even if the
    // view goes away.
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    QString from = boardQueryDate(range.first);
    QString to = boardQueryDate(range.second);
    auto asking = api->timeline(table, field, std::move(from), std::move(to), 0);
    ViewerRowsDto answer = co_await std::move(asking);
    // The life token is tested first, since isCurrent() is a call on a view that may be gone. An
    // answer for an older generation is dropped, so it can't overwrite newer rows.
    if (!alive || !isCurrent(generation))
        co_return;
    rows_ = std::move(answer.rows);
    totalRows_ = answer.totalRows;
}

QCoro::Task<void> TimelineBoardView::more() {
    const std::optional<std::int64_t> column = periodColumn();
    // loadingMore_ lets one page request run at a time; a second would ask for the same offset and
    // add its rows twice.
    if (!column || !tableId() || loadingMore_)
        co_return;
    const kit::LifeToken alive = aliveToken();
    loadingMore_ = true;
    rebuild();
    const std::pair<QDate, QDate> range = timelineRange(today());
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    // The offset is the number of rows fetched, not of cards shown: with 30 rows held, the next
    // page starts at 30.
    const std::int64_t offset = rows_.size();
    QString from = boardQueryDate(range.first);
    QString to = boardQueryDate(range.second);
    // Stays empty when the request throws, so the code below still runs and clears loadingMore_
    // after a failure.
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

// Holds the conditions fillBody depends on; check it before each call there.
bool TimelineBoardView::showsBody() const {
    const std::optional<std::int64_t> column = periodColumn();
    return column && meta() && !timelineEntries(rows_, *column).isEmpty();
}

QWidget* TimelineBoardView::buildBody() {
    const AppLocalizations& l10n = currentLocalizations();
    const std::optional<std::int64_t> column = periodColumn();
    if (!column || !meta())
        return emptyText(l10n.boardsNotSetUp(), QStringLiteral("board-not-set-up"));
    if (!showsBody())
        return emptyText(l10n.timelineNoPeriodRows(), QStringLiteral("timeline-empty"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("timeline-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The old button belongs to the previous body. Forgetting it makes fillBody create one inside
    // this body.
    moreButton_ = nullptr;
    // Must exist before fillBody, which sets its text and places it in the layout.
    range_ = grid::roleLabel("bodySmall", body);
    range_->setObjectName(QStringLiteral("timeline-range"));
    range_->setAlignment(Qt::AlignCenter);
    fillBody(body);
    return body;
}

bool TimelineBoardView::updateBody(QWidget* shown) {
    // The widget shown may be one of the empty texts, which can't be refilled in place; false
    // reports that.
    if (!showsBody() || shown->objectName() != QLatin1String("timeline-body") || !range_)
        return false;
    fillBody(shown);
    return true;
}

void TimelineBoardView::fillBody(QWidget* body) {
    const AppLocalizations& l10n = currentLocalizations();
    const std::int64_t column = *periodColumn();
    const QList<TimelineEntry> entries = timelineEntries(rows_, column);
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    clearLayout(layout);
    // Taking the first start as the minimum relies on the entries being ordered by start. The
    // latest end needs a scan: of 1-20 March and 5-10 March, the first ends last.
    QDate min = entries.first().period.start;
    QDate max = entries.first().period.end;
    for (const TimelineEntry& entry : entries)
        max = std::max(max, entry.period.end);
    // Both end days count: 1 March to 20 March is 19 days apart but 20 days long, and a single day
    // gives 1 rather than 0.
    const std::int64_t totalDays = min.daysTo(max) + 1;
    const std::optional<std::int64_t> label = propColumn(props(), "timelineLabelColumnField");
    // Each tap handler keeps the list as it was at this fill. QList shares its data, so the copies
    // are cheap.
    const QList<ViewerRowDto> allRows = rows_;
    // Cards still listed stay the same widgets, so focus and scrolling survive a reload or a next page.
    QHash<std::int64_t, BoardCard*> oldCards;
    for (BoardCard* card : body->findChildren<BoardCard*>(Qt::FindDirectChildrenOnly))
        oldCards.insert(card->row().rowNum, card);
    for (const TimelineEntry& entry : entries) {
        BoardCard::Content content;
        content.meta = &*meta();
        content.tableId = *tableId();
        content.row = entry.row;
        content.titleColumn = label;
        content.bodyColumns = {column};
        const std::int64_t rowNum = entry.row.rowNum;
        content.tap = [this, allRows, rowNum] { kit::startDetached("boards", openRow(allRows, rowNum)); };
        // Made anew on each fill, even for a card that is reused, because min and totalDays may
        // have changed.
        content.extra = new PeriodBar(entry.period, min, totalDays);
        // take() removes the card from the hash, so whatever is left after the loop belongs to
        // rows no longer listed. It gives null for a row without a card.
        BoardCard* card = oldCards.take(rowNum);
        if (card)
            card->setContent(std::move(content));
        else
            card = new BoardCard(std::move(content), body);
        layout->addWidget(card);
    }
    for (BoardCard* card : std::as_const(oldCards))
        discard(card);
    // Compares fetched rows with the service's total: 30 of 45 keeps the button and labels it with
    // 15 remaining.
    if (rows_.size() < totalRows_) {
        if (!moreButton_) {
            QPushButton* button = grid::button("board-load-more", "outlined", {}, body);
            connect(button, &QPushButton::clicked, this, [this] { kit::startDetached("boards", more()); });
            moreButton_ = button;
        }
        // A second press while the page loads is ignored rather than disabling the button, which would
        // move the keyboard focus away.
        moreButton_->setText(l10n.boardsLoadMore(QString::number(totalRows_ - rows_.size())));
        moreButton_->setAccessibleName(moreButton_->text());
        layout->addWidget(moreButton_, 0, Qt::AlignHCenter);
    } else if (moreButton_) {
        discard(moreButton_);
    }
    // Shows the ends of the bars' scale, which come from the periods listed and not from the range
    // queried.
    range_->setText(boardQueryDate(min) + QStringLiteral(" ~ ") + boardQueryDate(max));
    layout->addWidget(range_);
}

QWidget* makeTimelineBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle) {
    return new TimelineBoardView(container, widget, pageTitle);
}

} // namespace vl::boards

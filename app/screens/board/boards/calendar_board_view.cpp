/*
 * Shows one month of a table's rows as day headings with cards under them, and steps to other
 * months from its header. loadRows fetches the rows around month_ into rows_, and the base class
 * has them drawn through buildBody or updateBody, which both end in fillBody. buildBody makes the
 * lasting widgets (month label, day list) and keeps pointers to them, so fillBody needs it to have
 * run first. Stepping to another month sets month_ and loads again; an answer whose generation is
 * no longer current is dropped.
 */
#include "app/screens/board/boards/calendar_board_view.h"

#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/boards/board_functions.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace vl::boards {

namespace {

// A thin bar that runs while the month's rows load.
class LoadingBar : public QWidget {
public:
    explicit LoadingBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("calendar-loading"));
        setFixedHeight(2);
        // Ticks about 60 times a second for as long as the widget exists, so the bar is dropped,
        // not hidden, once loading ends.
        startTimer(16);
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void timerEvent(QTimerEvent*) override {
        // 100 ticks of 2 make one sweep, about 1.6 seconds.
        phase_ = (phase_ + 2) % 200;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        const auto& colors = kit::theme::ThemeManager::instance().current().colors;
        QPainter painter(this);
        QColor track = QColor::fromRgba(colors.primary);
        track.setAlphaF(0.2);
        painter.fillRect(rect(), track);
        const int w = width() / 3;
        // The moving part's centre goes from -50% to 148% of the width. At width 300 (w = 100), x
        // is -200 at phase 0, 100 at phase 100 and 394 at phase 198, so both ends lie outside the
        // bar and the jump back to 0 is not seen.
        const int x = (phase_ - 50) * width() / 100 - w / 2;
        painter.fillRect(QRect(x, 0, w, height()), QColor::fromRgba(colors.primary));
    }

private:
    int phase_ = 0;
};

} // namespace

CalendarBoardView::CalendarBoardView(kit::ProviderContainer& container, WidgetConfigDto widget,
                                     std::optional<QString> pageTitle, BoardServices services, QWidget* parent)
    : BoardState(container, std::move(widget), std::move(pageTitle), std::move(services), parent) {
    setObjectName(QStringLiteral("calendarBoardView"));
}

// The month is settled at the first call and then stays until shift changes it, even if the date
// moves on to a new month. It is held as the month's first day.
QDate CalendarBoardView::month() const {
    if (!month_)
        month_ = shiftMonth(today(), 0);
    return *month_;
}

std::optional<std::int64_t> CalendarBoardView::dateColumn() const {
    return propColumn(props(), "calendarDateColumnField");
}

QCoro::Task<void> CalendarBoardView::loadRows(std::uint64_t generation) {
    const std::optional<std::int64_t> column = dateColumn();
    // Without a date column there is nothing to ask for; showsBody is false then and the
    // not-set-up text appears.
    if (!column)
        co_return;
    const QDate shown = month();
    // Whole weeks are asked for, so the answer can hold rows outside the month; groupRowsByDay
    // leaves those out when drawing.
    const std::pair<QDate, QDate> range = calendarGridRange(shown);
    // Taken before the await: the coroutine may resume after the view is gone, and this local copy
    // can still be tested then.
    const kit::LifeToken alive = aliveToken();
    std::shared_ptr<BoardViewsApi> api = viewsApi();
    const std::int64_t table = *tableId();
    const std::int64_t field = *column;
    QString start = boardQueryDate(range.first);
    QString end = boardQueryDate(range.second);
    const int monthNumber = shown.month();
    const int year = shown.year();
    auto asking = api->calendar(table, field, std::move(start), std::move(end), monthNumber, year);
    ViewerRowsDto answer = co_await std::move(asking);
    // The order matters: isCurrent reads a member, so `alive` has to be tested first. The
    // generation check keeps a slow answer for an earlier month from replacing the rows of the one
    // now shown.
    if (alive && isCurrent(generation))
        rows_ = std::move(answer.rows);
}

void CalendarBoardView::shift(int months) {
    // Must be set before load(), since loadRows reads month(). Until the new answer arrives rows_
    // still holds the old rows, which fillBody filters by the new month: going from March to
    // April, a row for 30 March to 2 April shows under 1 April meanwhile.
    month_ = shiftMonth(month(), months);
    kit::startDetached("boards", load());
}

// fillBody dereferences both the date column and the meta data, so buildBody and updateBody check
// this before calling it.
bool CalendarBoardView::showsBody() const { return dateColumn() && meta(); }

QWidget* CalendarBoardView::buildBody() {
    if (!showsBody())
        return emptyText(currentLocalizations().boardsNotSetUp(), QStringLiteral("board-not-set-up"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("calendar-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QWidget(body);
    header->setObjectName(QStringLiteral("cal-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QToolButton* prev = grid::iconButton(
        QStringLiteral("cal-prev"), QStringLiteral("chevron-left"), 22, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.calendarPreviousMonth(); }, header);
    connect(prev, &QToolButton::clicked, this, [this] { shift(-1); });
    monthLabel_ = grid::roleLabel("titleMedium", header);
    monthLabel_->setObjectName(QStringLiteral("cal-month"));
    monthLabel_->setAlignment(Qt::AlignCenter);
    QToolButton* next = grid::iconButton(
        QStringLiteral("cal-next"), QStringLiteral("chevron-right"), 22, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.calendarNextMonth(); }, header);
    connect(next, &QToolButton::clicked, this, [this] { shift(1); });
    row->addWidget(prev);
    row->addWidget(monthLabel_, 1);
    row->addWidget(next);

    days_ = new QWidget(body);
    days_->setObjectName(QStringLiteral("cal-days"));
    auto* dayColumn = new QVBoxLayout(days_);
    dayColumn->setContentsMargins(0, 0, 0, 0);
    dayColumn->setSpacing(8);
    // An earlier bar is a child of an earlier body, so this body must make its own.
    loadingBar_ = nullptr;
    fillBody(body);
    return body;
}

bool CalendarBoardView::updateBody(QWidget* shown) {
    // The widget shown may be something else, such as the not-set-up text; returning false then
    // has the frame call buildBody.
    if (!showsBody() || shown->objectName() != QLatin1String("calendar-body") || !monthLabel_ || !days_)
        return false;
    fillBody(shown);
    return true;
}

void CalendarBoardView::fillBody(QWidget* body) {
    const AppLocalizations& l10n = currentLocalizations();
    const std::int64_t column = *dateColumn();
    const QDate shown = month();
    monthLabel_->setText(l10n.calendarMonthLabel(QString::number(shown.month()), QString::number(shown.year())));
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    // The parts are taken out and added again so that the loading bar can come and go between the
    // header and the days.
    clearLayout(layout);
    layout->addWidget(monthLabel_->parentWidget());
    if (loading()) {
        if (!loadingBar_)
            loadingBar_ = new LoadingBar(body);
        layout->addWidget(loadingBar_);
    } else if (loadingBar_) {
        discard(loadingBar_);
    }
    layout->addWidget(days_);

    // Headings and cards that are still listed stay the same widgets, so focus and scrolling survive a
    // reload; while a month loads the list keeps its height, so the page does not jump.
    days_->setMinimumHeight(loading() ? days_->height() : 0);
    auto* dayColumn = static_cast<QVBoxLayout*>(days_->layout());
    // Empties only the layout: the headings and cards remain children of days_, which is how the
    // search below finds them.
    clearLayout(dayColumn);
    QHash<QString, QLabel*> oldHeadings;
    QHash<std::int64_t, BoardCard*> oldCards;
    QLabel* oldEmpty = nullptr;
    // Direct children only, so that labels inside the cards are not taken for headings.
    for (QWidget* child : days_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* card = qobject_cast<BoardCard*>(child))
            oldCards.insert(card->row().rowNum, card);
        else if (child->objectName() == QLatin1String("calendar-empty"))
            oldEmpty = static_cast<QLabel*>(child);
        else if (auto* label = qobject_cast<QLabel*>(child))
            oldHeadings.insert(label->objectName(), label);
    }
    const auto days = groupRowsByDay(rows_, column, shown.month(), shown.year());
    // While loading, an empty list says nothing about the month yet, so the notice waits for the
    // answer.
    if (days.empty() && !loading()) {
        // Clearing oldEmpty marks the label as reused, so the clean-up at the end does not discard
        // it.
        QLabel* empty = oldEmpty ? std::exchange(oldEmpty, nullptr) : nullptr;
        if (!empty) {
            empty = static_cast<QLabel*>(emptyText(QString(), QStringLiteral("calendar-empty")));
            empty->setParent(days_);
        }
        empty->setText(l10n.calendarNoEvents());
        // setParent leaves a new label hidden, hence the explicit show.
        empty->show();
        dayColumn->addWidget(empty);
    }
    const QLocale locale(l10n.localeName);
    // A label column the table's meta data no longer lists counts as none.
    const std::optional<std::int64_t> labelColumn =
        boardColumn(*meta(), propColumn(props(), "calendarLabelColumnField"))
            ? propColumn(props(), "calendarLabelColumnField")
            : std::nullopt;
    // Each tap handler captures this list by value, so a card opens the sheet over the rows it was
    // drawn from even after rows_ is replaced. QList shares its data, so the copies cost little.
    const QList<ViewerRowDto> allRows = rows_;
    for (const auto& [day, dayRows] : days) {
        // The name is also the key by which the next refill finds this day's heading, so it must
        // be unique per day and the same each time.
        const QString name = QStringLiteral("cal-day-") + boardQueryDate(day);
        QLabel* heading = oldHeadings.take(name);
        if (!heading) {
            heading = grid::roleLabel("labelLarge", days_);
            heading->setObjectName(name);
            // Bound once, when the heading is made; the text is set at every refill because the
            // locale may have changed.
            bindStyle(heading, [heading](const kit::theme::ThemeData& t) {
                heading->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.primary).name()));
            });
        }
        heading->setText(locale.toString(day, l10n.calendarDayFormat()));
        dayColumn->addWidget(heading);
        for (const ViewerRowDto& row : dayRows) {
            BoardCard::Content content;
            // Points into the view's own meta data rather than a copy, so it is valid only while
            // the view keeps that.
            content.meta = &*meta();
            content.tableId = *tableId();
            content.row = row;
            content.titleColumn = labelColumn;
            content.bodyColumns = {column};
            const std::int64_t rowNum = row.rowNum;
            content.tap = [this, allRows, rowNum] { kit::startDetached("boards", openRow(allRows, rowNum)); };
            // take() removes the card from the map, so what is left after the loop is no longer
            // listed. Reuse goes by row number, and a row that moved to another day keeps its
            // card.
            BoardCard* card = oldCards.take(rowNum);
            if (card)
                card->setContent(std::move(content));
            else
                card = new BoardCard(std::move(content), days_);
            // The order of adding sets the order on screen, for reused and new cards alike.
            dayColumn->addWidget(card);
        }
    }
    // What no day or row claimed is dropped here; without this, old widgets would stay in days_
    // outside its layout.
    for (QLabel* heading : std::as_const(oldHeadings))
        discard(heading);
    for (BoardCard* card : std::as_const(oldCards))
        discard(card);
    if (oldEmpty)
        discard(oldEmpty);
}

QWidget* makeCalendarBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle) {
    // Leaves the services at their default, so the board reads through the container's own.
    return new CalendarBoardView(container, widget, pageTitle);
}

} // namespace vl::boards

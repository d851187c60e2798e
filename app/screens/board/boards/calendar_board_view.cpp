#include "app/screens/board/boards/calendar_board_view.h"

#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/boards/board_functions.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl::boards {

namespace {

// A thin bar that runs while the month's rows load.
class LoadingBar : public QWidget {
public:
    explicit LoadingBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("calendar-loading"));
        setFixedHeight(2);
        startTimer(16);
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void timerEvent(QTimerEvent*) override {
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
    if (!column)
        co_return;
    const QDate shown = month();
    const std::pair<QDate, QDate> range = calendarGridRange(shown);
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
    if (alive && isCurrent(generation))
        rows_ = std::move(answer.rows);
}

void CalendarBoardView::shift(int months) {
    month_ = shiftMonth(month(), months);
    kit::startDetached("boards", load());
}

QWidget* CalendarBoardView::buildBody() {
    const AppLocalizations& l10n = currentLocalizations();
    const std::optional<std::int64_t> column = dateColumn();
    if (!column || !meta())
        return emptyText(l10n.boardsNotSetUp(), QStringLiteral("board-not-set-up"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("calendar-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const QDate shown = month();
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    QToolButton* prev = grid::iconButton(
        QStringLiteral("cal-prev"), QStringLiteral("chevron-left"), 22, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.calendarPreviousMonth(); }, body);
    connect(prev, &QToolButton::clicked, this, [this] { shift(-1); });
    QLabel* label = grid::roleLabel("titleMedium", body);
    label->setObjectName(QStringLiteral("cal-month"));
    label->setAlignment(Qt::AlignCenter);
    label->setText(l10n.calendarMonthLabel(QString::number(shown.month()), QString::number(shown.year())));
    QToolButton* next = grid::iconButton(
        QStringLiteral("cal-next"), QStringLiteral("chevron-right"), 22, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.calendarNextMonth(); }, body);
    connect(next, &QToolButton::clicked, this, [this] { shift(1); });
    header->addWidget(prev);
    header->addWidget(label, 1);
    header->addWidget(next);
    layout->addLayout(header);
    if (loading())
        layout->addWidget(new LoadingBar(body));

    const auto days = groupRowsByDay(rows_, *column, shown.month(), shown.year());
    if (days.empty()) {
        if (!loading())
            layout->addWidget(emptyText(l10n.calendarNoEvents(), QStringLiteral("calendar-empty")));
        return body;
    }
    const QLocale locale(l10n.localeName);
    const std::optional<std::int64_t> labelColumn =
        boardColumn(*meta(), propColumn(props(), "calendarLabelColumnField"))
            ? propColumn(props(), "calendarLabelColumnField")
            : std::nullopt;
    const QList<ViewerRowDto> allRows = rows_;
    for (const auto& [day, dayRows] : days) {
        QLabel* heading = grid::roleLabel("labelLarge", body);
        heading->setObjectName(QStringLiteral("cal-day-") + boardQueryDate(day));
        heading->setText(locale.toString(day, l10n.calendarDayFormat()));
        bindStyle(heading, [heading](const kit::theme::ThemeData& t) {
            heading->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.primary).name()));
        });
        layout->addWidget(heading);
        for (const ViewerRowDto& row : dayRows) {
            BoardCard::Content content;
            content.meta = &*meta();
            content.tableId = *tableId();
            content.row = row;
            content.titleColumn = labelColumn;
            content.bodyColumns = {*column};
            const std::int64_t rowNum = row.rowNum;
            content.tap = [this, allRows, rowNum] { kit::startDetached("boards", openRow(allRows, rowNum)); };
            layout->addWidget(new BoardCard(std::move(content), body));
        }
    }
    return body;
}

QWidget* makeCalendarBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                               const std::optional<QString>& pageTitle) {
    return new CalendarBoardView(container, widget, pageTitle);
}

} // namespace vl::boards

// The calendar and timeline boards: what they ask the service for, months and days, the timeline's
// pages and bars, and how both look.
#include "app/screens/board/boards/board_card.h"
#include "app/screens/board/boards/calendar_board_view.h"
#include "app/screens/board/boards/timeline_board_view.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "kit/theme/theme_manager.h"
#include "boards_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace vl::test {
namespace {

// Puts the text in column 4, the date column of these tests. It may be a day, a day with a time, a
// period written "start ~ end", or empty for a row without a date.
ViewerRowDto datedRow(std::int64_t n, const QString& when) {
    ViewerRowDto row = ticketRow(n);
    ViewerCells cells = row.cells;
    cells.insert(QStringLiteral("4"), when);
    return row.withCells(cells);
}

class CalendarBoardTest : public BoardsTest {
protected:
    // The default properties give one column id as a number and the other as a string, so both
    // spellings are exercised.
    boards::CalendarBoardView* show(const char* props = R"({"calendarDateColumnField": 4,
                                                           "calendarLabelColumnField": "1"})") {
        board = place(new boards::CalendarBoardView(*container, widgetOf("calendarBoard", props),
                                                    QStringLiteral("Help desk"), services()));
        return board;
    }
    // Finds the headings by their object names and cuts the eight characters of "cal-day-", which
    // leaves the ISO date. The order is that of the child widgets, so the tests compare it as the
    // order of days.
    QStringList dayHeadings() const {
        QStringList out;
        for (QLabel* label : board->findChildren<QLabel*>())
            if (label->objectName().startsWith(QStringLiteral("cal-day-")))
                out.append(label->objectName().mid(8));
        return out;
    }
    QString monthLabel() const { return board->findChild<QLabel*>(QStringLiteral("cal-month"))->text(); }
    // ASSERT_NE returns from this helper only: with a missing button the failure is recorded and
    // the calling test runs on.
    void click(const char* name) {
        auto* button = board->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    boards::CalendarBoardView* board = nullptr;
};

TEST_F(CalendarBoardTest, AsksForTheMonthsWeeksAndListsRowsByDay) {
    // Row 1 starts in April and reaches into May, rows 3 and 6 lie on the first and last day of
    // the grid but outside May, row 4 has no date, and row 5 carries a time on the same day as row
    // 2.
    source->table = {
        datedRow(1, "2026-04-28 ~ 2026-05-03"), datedRow(2, "2026-05-14"), datedRow(3, "2026-04-26"), datedRow(4, ""),
        datedRow(5, "2026-05-14T08:00"),        datedRow(6, "2026-06-06")};
    show();
    // The request covers whole weeks from Sunday to Saturday. 1 May 2026 is a Friday, so the grid
    // starts on 26 April; 31 May is a Sunday, so it runs on to 6 June.
    EXPECT_EQ(views->calls, QStringList({"calendar 104 4 2026-5 2026-04-26 2026-06-06"}));
    EXPECT_EQ(monthLabel(), QStringLiteral("5/2026"));
    // Row 1 is listed once, under the first of its days that falls in May, not under 28 April.
    // Rows 2 and 5 share one heading, and the rows on the grid's edge days get none.
    EXPECT_EQ(dayHeadings(), QStringList({"2026-05-01", "2026-05-14"}));
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("cal-day-2026-05-14"))->text(), QStringLiteral("Thu, May 14"));
    auto* first = board->findChild<boards::BoardCard*>(QStringLiteral("card-1"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasTitle());
    // Column 1 is the card's title here, and the date column is the one field below it.
    EXPECT_EQ(first->shownColumns(), QList<std::int64_t>({4}));
    EXPECT_FALSE(first->hasLongPress());
    // The title is drawn in the title style, the fields in body text.
    const auto& theme = kit::theme::currentTheme();
    const QFont title = first->findChild<CellValueView*>(QStringLiteral("card-title"))->textFont();
    const QFont field = first->findChild<CellValueView*>(QStringLiteral("cell-4"))->textFont();
    EXPECT_EQ(title.weight(), theme.font(kit::theme::TextRole::TitleMedium).weight());
    EXPECT_EQ(title.pixelSize(), theme.font(kit::theme::TextRole::TitleMedium).pixelSize());
    EXPECT_GT(title.weight(), field.weight());
    saveBothThemes(*window, QStringLiteral("calendar_board"));
}

TEST_F(CalendarBoardTest, TurnsMonthsOverTheYearsEnd) {
    today = QDate(2026, 12, 31);
    source->table = {datedRow(1, "2027-01-02"), datedRow(2, "2026-11-30")};
    show();
    // 1 December 2026 is a Tuesday, so the weeks run from 29 November to 2 January, and both rows
    // are in the answer.
    EXPECT_EQ(views->calls.last(), QStringLiteral("calendar 104 4 2026-12 2026-11-29 2027-01-02"));
    EXPECT_TRUE(dayHeadings().isEmpty()); // both lie in the grid's days only
    click("cal-next");
    // The month goes from 12 to 1 and the year goes up with it. 2 January, an edge day of
    // December's grid, now belongs to the month shown and gets its heading.
    EXPECT_EQ(views->calls.last(), QStringLiteral("calendar 104 4 2027-1 2026-12-27 2027-02-06"));
    EXPECT_EQ(monthLabel(), QStringLiteral("1/2027"));
    EXPECT_EQ(dayHeadings(), QStringList({"2027-01-02"}));
    click("cal-prev");
    click("cal-prev");
    // Two steps back from January lead over the year's end again to November. 1 November 2026 is a
    // Sunday, so the grid starts on the first with no days of October before it.
    EXPECT_EQ(views->calls.last(), QStringLiteral("calendar 104 4 2026-11 2026-11-01 2026-12-05"));
    EXPECT_EQ(dayHeadings(), QStringList({"2026-11-30"}));
    EXPECT_EQ(source->calls.count(QStringLiteral("meta 104")), 1); // the meta data once
    // The label follows the language.
    scope_->setLocale(QStringLiteral("ko"));
    settle();
    EXPECT_EQ(monthLabel(), QStringLiteral("2026년 11월"));
    scope_->setLocale(QStringLiteral("ja"));
    settle();
    EXPECT_EQ(monthLabel(), QStringLiteral("2026年11月"));
}

TEST_F(CalendarBoardTest, WhileAMonthLoadsItSaysNothingIsThere) {
    source->table = {datedRow(1, "2026-05-02")};
    show();
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("calendar-empty")), nullptr);
    // Set after the first load, so that only the next month's answer is held back.
    views->delay = 500;
    click("cal-next");
    EXPECT_NE(board->findChild<QWidget*>(QStringLiteral("calendar-loading")), nullptr);
    // Until the answer is in, the board cannot know whether June is empty, so it shows the loading
    // sign and not the text for no events.
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("calendar-empty")), nullptr);
    // The full delay brings the answer due. The only row is on 2 May, before June's grid begins on
    // 31 May, so the empty text may now appear.
    clock.advance(500);
    settle();
    EXPECT_EQ(board->findChild<QWidget*>(QStringLiteral("calendar-loading")), nullptr);
    auto* empty = board->findChild<QLabel*>(QStringLiteral("calendar-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), l().calendarNoEvents());
    saveBothThemes(*window, QStringLiteral("calendar_board_empty"));
}

TEST_F(CalendarBoardTest, QuickMonthChangesKeepTheNewestAnswer) {
    source->table = {datedRow(1, "2026-06-02"), datedRow(2, "2026-07-02")};
    show();
    views->delay = 500;
    // Neither click is answered before the clock moves, so the requests for June and July are both
    // open and come due in the same advance. Label and list must both end up at July.
    click("cal-next");
    click("cal-next");
    clock.advance(500);
    settle();
    EXPECT_EQ(monthLabel(), QStringLiteral("7/2026"));
    EXPECT_EQ(dayHeadings(), QStringList({"2026-07-02"}));
}

// The month header and the list stay in place: the button pressed keeps the focus, and the page keeps
// its scroll position while the next month loads and after.
TEST_F(CalendarBoardTest, AMonthChangeKeepsTheFocusAndThePagesScroll) {
    // Both months get 20 days with a row, so the page stays long enough to scroll to 300 in
    // either. Adding 100 keeps June's row numbers apart from May's.
    for (int day = 1; day <= 20; ++day) {
        source->table.append(datedRow(day, QDate(2026, 5, day).toString(Qt::ISODate)));
        source->table.append(datedRow(100 + day, QDate(2026, 6, day).toString(Qt::ISODate)));
    }
    show();
    QScrollBar* page = pageScrollOf(board);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->maximum(), 300);
    page->setValue(300);
    // A QPointer turns null when its widget is destroyed, so the later comparison fails if the
    // button was rebuilt, even under the same name.
    const QPointer<QAbstractButton> next = board->findChild<QAbstractButton*>(QStringLiteral("cal-next"));
    next->setFocus();
    views->delay = 500;
    QTest::keyClick(next, Qt::Key_Space);
    settle();
    EXPECT_NE(board->findChild<QWidget*>(QStringLiteral("calendar-loading")), nullptr);
    // Checked in the middle of loading as well: a scroll bar cuts its value down to its maximum,
    // so emptying the list for a moment would lose the position for good.
    EXPECT_EQ(page->value(), 300);
    clock.advance(500);
    settle();
    EXPECT_EQ(monthLabel(), QStringLiteral("6/2026"));
    EXPECT_EQ(dayHeadings().size(), 20);
    EXPECT_EQ(board->findChild<QAbstractButton*>(QStringLiteral("cal-next")), next.data());
    EXPECT_EQ(QApplication::focusWidget(), next.data());
    EXPECT_EQ(page->value(), 300);
}

TEST_F(CalendarBoardTest, WithoutADateColumnAsksNothingAndAForeignLabelShowsNoTitle) {
    // Without properties there is no date column to ask about, so the board shows its notice and
    // sends no request.
    show(R"({})");
    EXPECT_TRUE(views->calls.isEmpty());
    EXPECT_NE(board->findChild<QLabel*>(QStringLiteral("board-not-set-up")), nullptr);
    window.reset();
    // The second board gets a fresh window. Until show() assigns it again, board still points at
    // the first one.
    window = std::make_unique<QWidget>();
    window->resize(430, 880);
    // A layout constructed with a widget installs itself there and is owned by it, so nothing
    // needs to keep the pointer.
    new QVBoxLayout(window.get());
    source->table = {datedRow(1, "2026-05-02")};
    // A label column that the table lacks costs the card its title only; the rows are still asked
    // for and listed.
    show(R"({"calendarDateColumnField": 4, "calendarLabelColumnField": 99})");
    auto* card = board->findChild<boards::BoardCard*>(QStringLiteral("card-1"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->hasTitle());
}

class TimelineBoardTest : public BoardsTest {
protected:
    boards::TimelineBoardView* show(const char* props = R"({"timelineColumnField": 4,
                                                           "timelineLabelColumnField": 1})") {
        board = place(new boards::TimelineBoardView(*container, widgetOf("timelineBoard", props),
                                                    QStringLiteral("Help desk"), services()));
        return board;
    }
    // Null when no further page is offered, which the tests use as the sign that the list is
    // complete.
    QPushButton* moreButton() const { return board->findChild<QPushButton*>(QStringLiteral("board-load-more")); }
    QList<boards::BoardCard*> cards() const { return board->findChildren<boards::BoardCard*>(); }

    boards::TimelineBoardView* board = nullptr;
};

TEST_F(TimelineBoardTest, PagesThroughRowsOfTheTwoYearWindow) {
    // A leap day, so that the ends of the window fall in years where February has 28 days.
    today = QDate(2028, 2, 29);
    for (int n = 1; n <= 45; ++n)
        source->table.append(datedRow(n, QDate(2028, 1, 1).addDays(n).toString(Qt::ISODate)));
    show();
    // The window runs from the first day of the month one year back to the last day of the month
    // one year ahead: from February 2028 that is 2027-02-01 to 2029-02-28.
    EXPECT_EQ(views->calls, QStringList({"timeline 104 4 2027-02-01 2029-02-28 0"}));
    EXPECT_EQ(board->rows().size(), 30);
    ASSERT_NE(moreButton(), nullptr);
    // The button counts what is left: 45 rows in all less the 30 loaded.
    EXPECT_EQ(moreButton()->text(), QStringLiteral("Load more (15)"));
    // The window is worked out again for the next page.
    today = QDate(2028, 3, 1);
    QTest::mouseClick(moreButton(), Qt::LeftButton);
    settle();
    // The new date moves the window to March, while the offset goes on from the 30 rows already
    // held.
    EXPECT_EQ(views->calls.last(), QStringLiteral("timeline 104 4 2027-03-01 2029-03-31 30"));
    EXPECT_EQ(board->rows().size(), 45);
    EXPECT_EQ(moreButton(), nullptr);
    EXPECT_EQ(cards().size(), 45);
    // A reload starts again from the first page.
    await(board->load());
    settle();
    // Back to one page, although 45 rows were listed before the reload.
    EXPECT_EQ(board->rows().size(), 30);
}

// A next page and a reload update the list in place: the focused button or card keeps the focus and the
// page its scroll position.
TEST_F(TimelineBoardTest, PagesAndReloadsKeepTheFocusAndThePagesScroll) {
    // 75 rows make three pages, so the button is still needed after the second one; with 60 or
    // fewer it would go, and the focus with it.
    for (int n = 1; n <= 75; ++n)
        source->table.append(datedRow(n, QDate(2026, 1, 1).addDays(n).toString(Qt::ISODate)));
    show();
    const QPointer<QPushButton> more = moreButton();
    ASSERT_NE(more, nullptr);
    more->setFocus();
    QTest::keyClick(more, Qt::Key_Space);
    settle();
    EXPECT_EQ(board->rows().size(), 60);
    EXPECT_EQ(moreButton(), more.data());
    EXPECT_EQ(QApplication::focusWidget(), more.data());

    QScrollBar* page = pageScrollOf(board);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->maximum(), 400);
    page->setValue(400);
    // Row 5 is on the first page, so its card outlives the reload that cuts the list from 60 rows
    // to 30.
    const QPointer<boards::BoardCard> card = board->findChild<boards::BoardCard*>(QStringLiteral("card-5"));
    ASSERT_NE(card, nullptr);
    card->setFocus();
    await(board->load());
    settle();
    EXPECT_EQ(board->rows().size(), 30);
    EXPECT_EQ(board->findChild<boards::BoardCard*>(QStringLiteral("card-5")), card.data());
    EXPECT_EQ(QApplication::focusWidget(), card.data());
    // The position has to hold although the list is now shorter, which means it must not be
    // emptied and filled again on the way.
    EXPECT_EQ(page->value(), 400);
}

TEST_F(TimelineBoardTest, AFailedPageChangesNothing) {
    // 31 rows leave exactly one for the second page.
    for (int n = 1; n <= 31; ++n)
        source->table.append(datedRow(n, QStringLiteral("2026-05-01")));
    show();
    views->fail = std::make_exception_ptr(std::runtime_error("down"));
    await(board->more());
    settle();
    EXPECT_EQ(board->rows().size(), 30);
    ASSERT_NE(moreButton(), nullptr);
    // The count is still 1 and the button is still there, so the same page can be asked for again
    // after a failure.
    EXPECT_EQ(moreButton()->text(), QStringLiteral("Load more (1)"));
}

TEST_F(TimelineBoardTest, BarsShareOneScale) {
    // The periods together span 1 to 10 January, ten days, which is the scale for each bar. Row 3
    // has no period and so gets no card.
    source->table = {datedRow(1, QStringLiteral("2026-01-10")), datedRow(2, QStringLiteral("2026-01-01 ~ 2026-01-10")),
                     datedRow(3, QString()), datedRow(4, QStringLiteral("2026-01-04 ~ 2026-01-06"))};
    show();
    const QList<boards::BoardCard*> shown = cards();
    ASSERT_EQ(shown.size(), 3);
    // By start: row 2, then 4, then 1.
    QList<std::int64_t> order;
    for (auto* c : shown)
        order.append(c->row().rowNum);
    EXPECT_EQ(order, QList<std::int64_t>({2, 4, 1}));
    auto barOf = [&](std::int64_t n) {
        return board->findChild<boards::BoardCard*>(QStringLiteral("card-") + QString::number(n))
            ->findChild<boards::PeriodBar*>();
    };
    const int width = barOf(2)->width();
    // Makes sure the bars have been laid out. Above 100 pixels a tenth of the width is also more
    // than the 6 pixel minimum used below.
    ASSERT_GT(width, 100);
    EXPECT_DOUBLE_EQ(barOf(2)->spanRect().left(), 0);
    EXPECT_DOUBLE_EQ(barOf(2)->spanRect().width(), width);
    // Row 1 is the tenth day alone, so nine tenths lie before it and it fills one tenth: on a bar
    // of 200 pixels it starts at 180 and is 20 wide.
    EXPECT_DOUBLE_EQ(barOf(1)->spanRect().left(), width * 0.9);
    EXPECT_DOUBLE_EQ(barOf(1)->spanRect().width(), std::max(width * 0.1, 6.0));
    // 4 January comes three days after the scale's start, hence three tenths.
    EXPECT_DOUBLE_EQ(barOf(4)->spanRect().left(), width * 0.3);
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("timeline-range"))->text(),
              QStringLiteral("2026-01-01 ~ 2026-01-10"));
    saveBothThemes(*window, QStringLiteral("timeline_board"));

    // The track stands out from the card in both themes, away from the span.
    for (const bool dark : {false, true}) {
        setDark(dark);
        settle();
        const auto& colors = kit::theme::currentTheme().colors;
        const QImage image = barOf(1)->grab().toImage();
        // Row 1's span begins at nine tenths, so a point at three tenths is on the bare track.
        // Counting in the image's own pixels keeps the point right on screens with a device pixel
        // ratio above 1.
        const QRgb track = image.pixel(image.width() * 3 / 10, image.height() / 2);
        // Both sides are made opaque here, so the colours differ by more than their alpha.
        EXPECT_NE(qRgb(qRed(track), qGreen(track), qBlue(track)), QColor::fromRgba(colors.surface).rgb()) << dark;
        EXPECT_NE(track, QColor::fromRgba(colors.primary).rgba()) << dark;
    }
    // The loop ends on dark, so the light theme is put back.
    setDark(false);
}

TEST_F(TimelineBoardTest, RowsWithoutAPeriodCountButAreNotListed) {
    for (int n = 1; n <= 40; ++n)
        source->table.append(datedRow(n, QString()));
    show();
    auto* empty = board->findChild<QLabel*>(QStringLiteral("timeline-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), l().timelineNoPeriodRows());
    // 40 rows are more than one page, yet with no period among them the board shows its empty text
    // and offers no further page.
    EXPECT_EQ(moreButton(), nullptr);
}

TEST_F(TimelineBoardTest, WithoutAPeriodColumnAsksNothing) {
    // The label column alone is not enough: without the period column there is nothing to ask for.
    show(R"({"timelineLabelColumnField": 1})");
    EXPECT_TRUE(views->calls.isEmpty());
    EXPECT_NE(board->findChild<QLabel*>(QStringLiteral("board-not-set-up")), nullptr);
}

} // namespace
} // namespace vl::test

/*
 * Drives the cell editors with simulated clicks and keys: the select sheet, the date and time
 * picker, and the function that picks an editor by the column's kind. The fixture starts an editor
 * as a coroutine, which stops while its overlay is open; the test then acts on the topmost
 * overlay, and the coroutine stores the result and sets a flag when it ends. A dismissed editor
 * and a chosen empty value are kept apart throughout, since the first must leave the cell alone
 * and the second clears it.
 */
#include "app/board/cells/cell_codecs.h"
#include "app/screens/board/cells/cell_date_picker.h"
#include "app/screens/board/cells/cell_editor.h"
#include "app/screens/board/cells/select_cell_editor.h"
#include "tests/app/board/cells/cells_fixture.h"
#include "kit/async/clock.h"
#include "kit/ui/modal_overlay.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace vl;

namespace {

// Holds the window the overlays open over and the state shared with the running coroutine. One set
// of members serves one editor at a time, so an editor has to be finished before the next is
// opened.
class CellEditorsTest : public vl::test::CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        window.resize(480, 720);
        auto* layout = new QVBoxLayout(&window);
        screen = new QLineEdit(&window);
        layout->addWidget(screen);
        window.show();
        // Key presses go to the application's focus widget, and there is none without an active
        // window.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
    void TearDown() override {
        // Closes whatever a test left open, also after a failed assertion. Overlays set for later
        // deletion are then deleted by hand, as no event loop runs here to do it before the base
        // class tears down.
        while (kit::ui::ModalOverlay* open = kit::ui::ModalOverlay::topmost())
            open->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CellsTest::TearDown();
    }

    // Needs an open overlay; topmost is used without a null check.
    QList<SelectEntry*> entries() const { return kit::ui::ModalOverlay::topmost()->findChildren<SelectEntry*>(); }
    SelectEntry* entry(const QString& label) const {
        for (SelectEntry* e : entries()) {
            if (e->label() == label)
                return e;
        }
        return nullptr;
    }
    // Sends the key to whatever has the focus, not to a named widget, so the tests also check
    // where the focus went.
    static void key(int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); }

    // Starts the sheet and keeps its answer.
    void openSheet(bool multiple, QStringList options, QStringList chosen) {
        answer.reset();
        finished = false;
        // The lambda captures nothing and takes all it needs as parameters. Those are copied into
        // the coroutine and live as long as it does, whereas captures would belong to the lambda
        // object, which is gone after this statement while the coroutine still waits.
        running.emplace(
            [](CellEditorsTest* self, bool multiple, QStringList options, QStringList chosen) -> QCoro::Task<void> {
                QString title = QStringLiteral("Status");
                auto result = co_await showSelectCellEditor(self->screen, multiple, options, chosen, title);
                self->answer = result;
                self->finished = true;
            }(this, multiple, std::move(options), std::move(chosen)));
        // A failed ASSERT in a helper leaves the helper only; the test itself goes on.
        ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
    }

    void openPicker(std::optional<QDateTime> current, bool withTime) {
        picked.reset();
        finished = false;
        // Built like openSheet: no captures, and the result is stored before finished is set.
        running.emplace(
            [](CellEditorsTest* self, std::optional<QDateTime> current, bool withTime) -> QCoro::Task<void> {
                QWidget* context = self->screen;
                auto result = co_await pickCellDate(context, current, withTime);
                self->picked = result;
                self->finished = true;
            }(this, current, withTime));
        ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
    }

    QCalendarWidget* calendar() const {
        return kit::ui::ModalOverlay::topmost()->findChild<QCalendarWidget*>(QStringLiteral("cellDateCalendar"));
    }
    // The date step and the time step use the same button names, so the button must be looked up
    // again after a step and not kept.
    QPushButton* button(const char* name) const {
        return kit::ui::ModalOverlay::topmost()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Clicks a day of the month the calendar shows.
    void clickDay(int day) {
        // This is the name Qt itself gives the table inside QCalendarWidget.
        auto* view = calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        // Row 0 holds the weekday names. The first match wins, and the grid also shows days of the
        // neighbouring months, so a day such as 30 may hit the month before; 20 appears once.
        for (int row = 1; row < model->rowCount(); ++row) {
            for (int col = 0; col < model->columnCount(); ++col) {
                const QModelIndex index = model->index(row, col);
                if (model->data(index).toInt() == day) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                    return;
                }
            }
        }
        FAIL() << "no day " << day;
    }

    // Runs the editor of the column's kind and keeps the text it would write.
    void edit(ViewerColumnDto c, QString value, QStringList rowValues = {}) {
        // Unlike the other two helpers, this one does not expect an overlay, since some kinds
        // finish at once without opening any.
        written.reset();
        finished = false;
        running.emplace(
            [](CellEditorsTest* self, ViewerColumnDto c, QString value, QStringList rowValues) -> QCoro::Task<void> {
                QWidget* context = self->screen;
                auto result = co_await runCellEditor(context, std::move(c), std::move(value), std::move(rowValues));
                self->written = result;
                self->finished = true;
            }(this, std::move(c), std::move(value), std::move(rowValues)));
    }

    QWidget window;
    // The widget the editors are opened from. One test deletes it while a picker is open, and the
    // QPointer then turns null instead of dangling.
    QPointer<QLineEdit> screen;
    // Two levels: the outer optional is empty until the editor ends, the inner one is empty when
    // there is nothing to write. An inner empty string is a real answer that clears the cell.
    std::optional<std::optional<QString>> written;
    // Keeps the task while its editor waits for input.
    std::optional<QCoro::Task<void>> running;
    std::optional<std::optional<QStringList>> answer;
    std::optional<std::optional<QDateTime>> picked;
    bool finished = false;
};

} // namespace

TEST_F(CellEditorsTest, OneValueSheetByKeyboard) {
    openSheet(false, {"Red", "Green", "Blue"}, {"Purple"});
    // Every option, then the chosen value the column no longer offers; "None" first.
    QStringList labels;
    for (SelectEntry* e : entries())
        labels.append(e->label());
    EXPECT_EQ(labels, QStringList({"None", "Red", "Green", "Blue", "Purple"}));
    EXPECT_TRUE(entry("Purple")->isChecked());
    EXPECT_FALSE(entry("None")->isChecked());
    saveBothThemes(window, QStringLiteral("board_cells_select_sheet"));

    // The focus starts on the first entry, not on the checked one, so two steps down lead from
    // "None" over "Red" to "Green".
    EXPECT_EQ(QApplication::focusWidget(), entry("None"));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), entry("Green"));
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Green");
    // With one value to choose, Enter on an entry both picks it and closes the sheet.
    key(Qt::Key_Return);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*answer, QStringList({"Green"}));
    EXPECT_EQ(selectCellText(false, **answer), "Green");
}

TEST_F(CellEditorsTest, OneValueSheetByMouseAndDismissal) {
    openSheet(false, {"Red", "Green"}, {});
    // Nothing chosen counts as "None".
    EXPECT_TRUE(entry("None")->isChecked());
    QTest::mouseClick(entry("None"), Qt::LeftButton);
    ASSERT_TRUE(finished);
    // Choosing "None" gives a present but empty list, unlike Escape below, which gives no list.
    ASSERT_TRUE(*answer);
    EXPECT_TRUE((*answer)->isEmpty());
    EXPECT_EQ(selectCellText(false, **answer), ""); // None writes the empty text

    openSheet(false, {"Red", "Green"}, {"Red"});
    key(Qt::Key_Escape);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*answer, std::nullopt); // dismissed: nothing is written
}

TEST_F(CellEditorsTest, SeveralValuesComeBackInEntryOrder) {
    openSheet(true, {"Red", "Green", "Blue"}, {});
    EXPECT_EQ(entry("None"), nullptr);
    // Clicked as Blue, then Red, yet the answer is Red, Blue: the order of the entries decides,
    // not that of the clicks.
    QTest::mouseClick(entry("Blue"), Qt::LeftButton);
    QTest::mouseClick(entry("Red"), Qt::LeftButton);
    EXPECT_FALSE(finished); // taps toggle without closing
    saveBothThemes(window, QStringLiteral("board_cells_multi_select_sheet"));
    QTest::mouseClick(button("selectSheetDone"), Qt::LeftButton);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*answer, QStringList({"Red", "Blue"}));
    EXPECT_EQ(selectCellText(true, **answer), "Red, Blue");

    // By keyboard: Space toggles, Tab reaches Done, Enter presses it.
    openSheet(true, {"Red", "Green"}, {"Green", "Gone"});
    // "Gone" is chosen but no longer offered, so it is added after the options and can be
    // unchecked. Space checks "Red", two steps down reach "Gone", and Space takes it out, which
    // leaves Red and Green.
    EXPECT_TRUE(entry("Gone")->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), entry("Red"));
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), entry("Gone"));
    key(Qt::Key_Space);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("selectSheetDone"));
    key(Qt::Key_Return);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*answer, QStringList({"Red", "Green"}));
}

TEST_F(CellEditorsTest, TheSheetScrollsPastSeventyPercent) {
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many.append(QStringLiteral("Option %1").arg(i));
    openSheet(false, many, {});
    auto* panel = kit::ui::ModalOverlay::topmost()->panel();
    auto* list = panel->findChild<QScrollArea*>();
    EXPECT_LT(list->height(), list->widget()->height()); // the rest is reached by scrolling
    // In a window 720 high the panel may take 504; the 1 allows for rounding. The lower bound of a
    // third makes sure the panel did not collapse.
    EXPECT_LE(panel->height(), int(window.height() * 0.7) + 1);
    EXPECT_GT(panel->height(), window.height() / 3);
    key(Qt::Key_Escape);
}

TEST(CellPickerStart, StaysInsideTheRange) {
    // Today is passed in, so this test needs no clock.
    const QDate today(2026, 12, 14);
    EXPECT_EQ(cellPickerStartDate(std::nullopt, today), today);
    EXPECT_EQ(cellPickerStartDate(QDateTime(QDate(2024, 3, 5), QTime(7, 4)), today), QDate(2024, 3, 5));
    // A year outside the range does not keep its month and day: 5 March 987 becomes 1 January
    // 1900, and 1 July 2300 becomes 1 January 2200.
    EXPECT_EQ(cellPickerStartDate(readDateCell("0987-03-05"), today), QDate(1900, 1, 1));
    EXPECT_EQ(cellPickerStartDate(readDateCell("2300-07-01"), today), QDate(2200, 1, 1));
    // An invalid QDateTime is treated like no value.
    EXPECT_EQ(cellPickerStartDate(QDateTime(), today), today);
}

TEST_F(CellEditorsTest, DatePickedByKeyboard) {
    openPicker(readDateCell("2300-07-01"), false);
    // A year outside the picker's range starts at its edge.
    EXPECT_EQ(calendar()->selectedDate(), QDate(2200, 1, 1));
    EXPECT_EQ(calendar()->minimumDate(), QDate(1900, 1, 1));
    key(Qt::Key_Escape);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*picked, std::nullopt);

    openPicker(readDateCell("2024-03-05"), false);
    saveBothThemes(window, QStringLiteral("board_cells_date_picker"));
    EXPECT_EQ(calendar()->selectedDate(), QDate(2024, 3, 5));
    // One step right goes from 5 to 6 March, and Enter accepts it. Without a time step the result
    // is midnight, local time.
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*picked);
    EXPECT_EQ(**picked, QDateTime(QDate(2024, 3, 6), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(writeDateCell((*picked)->date()), "2024-03-06");
}

TEST_F(CellEditorsTest, DateAndTimePickedByMouse) {
    // Fixes today and now for the picker. The clock is declared before the object that installs
    // it, so it is still alive when that object is destroyed.
    kit::VirtualClock clock(QDateTime(QDate(2024, 5, 10), QTime(14, 25), Qt::LocalTime).toMSecsSinceEpoch());
    kit::ScopedDefaultClock useClock(clock);
    openPicker(std::nullopt, true);
    EXPECT_EQ(calendar()->selectedDate(), QDate(2024, 5, 10)); // today without a value
    clickDay(20);
    EXPECT_EQ(calendar()->selectedDate(), QDate(2024, 5, 20));
    QTest::mouseClick(button("cellPickOk"), Qt::LeftButton);
    // The first OK ends just the date step; the result comes after the time step.
    EXPECT_FALSE(finished);

    auto* time = kit::ui::ModalOverlay::topmost()->findChild<QTimeEdit*>(QStringLiteral("cellTimeEdit"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->time(), QTime(14, 25)); // starts at now
    saveBothThemes(window, QStringLiteral("board_cells_time_picker"));
    time->setFocus();
    // Selecting the section makes the typed digits replace the hour, and below the minutes,
    // instead of going in at the cursor.
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, "18");
    time->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(time, "30");
    QTest::mouseClick(button("cellPickOk"), Qt::LeftButton);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*picked);
    EXPECT_EQ(**picked, QDateTime(QDate(2024, 5, 20), QTime(18, 30), Qt::LocalTime));
    EXPECT_EQ(writeDateTimeCell(**picked), "2024-05-20T18:30");
}

TEST_F(CellEditorsTest, CancellingTheTimeWritesNothing) {
    openPicker(readDateCell("2024-03-05T07:04"), true);
    QTest::mouseClick(button("cellPickOk"), Qt::LeftButton);
    auto* time = kit::ui::ModalOverlay::topmost()->findChild<QTimeEdit*>(QStringLiteral("cellTimeEdit"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->time(), QTime(7, 4)); // starts at the cell's own time
    // Cancelling in the second step also drops the date already accepted in the first.
    QTest::mouseClick(button("cellPickCancel"), Qt::LeftButton);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*picked, std::nullopt);
}

TEST_F(CellEditorsTest, AScreenGoneAfterTheDateKeepsTheDate) {
    openPicker(readDateCell("2024-03-05T07:04"), true);
    QPushButton* ok = button("cellPickOk");
    // The overlay outlives the screen it was opened from, so its OK button can still be clicked.
    // With no screen left the time step is skipped, and the date is returned at midnight rather
    // than lost.
    delete screen.data();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*picked);
    EXPECT_EQ(**picked, QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
}

TEST_F(CellEditorsTest, EachKindWritesItsOwnText) {
    using vl::test::column;
    // Taps flip at once.
    edit(column("checkbox_block"), "on");
    // No overlay and no input: the editor has finished when edit returns. "on" is read as checked
    // and the checkbox writes the word "unchecked", while the switch reads "true" and writes "0".
    ASSERT_TRUE(finished);
    EXPECT_EQ(*written, QString("unchecked"));
    edit(column("switch_block"), "true");
    EXPECT_EQ(*written, QString("0"));
    // Text kinds edit in place and read-only ones not at all.
    for (const char* blockType : {"text_block", "number_block", "note_block", "formula_block"}) {
        edit(column(blockType), "x");
        ASSERT_TRUE(finished) << blockType;
        // Nothing to write, so the caller must not take this result for an empty text.
        EXPECT_EQ(*written, std::nullopt) << blockType;
        EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr) << blockType;
    }

    // A select cell: options from the column's data and the loaded rows; its name titles the sheet.
    auto status = column("multi_selection_block", R"({"customDataList":["Red","Green"]})");
    status.columnName = QStringLiteral("Status");
    // The other rows' text is split at the comma, so "Blue, Red" adds "Blue" as an option of its
    // own. With "Green" already chosen, ticking "Blue" gives "Green, Blue".
    edit(status, "Green", {"Blue, Red", ""});
    ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
    EXPECT_EQ(kit::ui::ModalOverlay::topmost()->findChild<QLabel*>("selectSheetTitle")->text(), "Status");
    QTest::mouseClick(entry("Blue"), Qt::LeftButton);
    QTest::mouseClick(button("selectSheetDone"), Qt::LeftButton);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*written, QString("Green, Blue"));

    edit(column("single_selection_block", R"({"optionList":[{"label":"Red"},{"label":"Green"}]})"), "2");
    // The number counts from 1, so "2" is the second option, "Green".
    EXPECT_TRUE(entry("Green")->isChecked()); // a number names an option
    QTest::mouseClick(entry("None"), Qt::LeftButton);
    EXPECT_EQ(*written, QString(""));

    // Dates: the picker starts at the cell's date and writes the column's format.
    edit(column("date_block"), "0987-03-05");
    // The start is moved to the edge of the range, so one step right writes 2 January 1900 and not
    // a day near the cell's old date.
    EXPECT_EQ(calendar()->selectedDate(), QDate(1900, 1, 1));
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    EXPECT_EQ(*written, QString("1900-01-02"));
    edit(column("date_time_block"), "2024-03-05 07:04");
    // The first click accepts the date, the second the time; button finds the new step's OK.
    // Although nothing was changed, the text comes back with a "T" where the cell had a space.
    QTest::mouseClick(button("cellPickOk"), Qt::LeftButton);
    QTest::mouseClick(button("cellPickOk"), Qt::LeftButton);
    EXPECT_EQ(*written, QString("2024-03-05T07:04"));
    edit(column("date_time_block"), "2024-03-05 07:04");
    key(Qt::Key_Escape);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*written, std::nullopt);
}

TEST(CellEditKinds, EditorsTellTheInputMethodTheirKeyboard) {
    QLineEdit field;
    applyCellKeyboard(&field, CellKeyboard::email);
    EXPECT_TRUE(field.inputMethodHints() & Qt::ImhEmailCharactersOnly);
    applyCellKeyboard(&field, CellKeyboard::number);
    // The whole value is compared, because setting a keyboard replaces the earlier hints: the
    // email hint from above must be gone.
    EXPECT_EQ(field.inputMethodHints(), Qt::ImhFormattedNumbersOnly);
    // Hints never filter: the service checks what was typed.
    QTest::keyClicks(&field, "12a");
    EXPECT_EQ(field.text(), "12a");
}

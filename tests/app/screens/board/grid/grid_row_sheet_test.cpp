// The row sheet over a rows controller: cells of several kinds edited and saved, the recalculated
// formula cell, refusals that roll back with their message, locks, the mail button and deletion.
#include "app/screens/board/cells/cell_value_view.h"
#include "app/screens/board/cells/select_cell_editor.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "grid_fixture.h"
#include "kit/ui/focus_ring.h"
#include "tests/support/accessibility_walk.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace vl::test {
namespace {

class GridRowSheetTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        fill(6);
        controller = BoardRowsController::create(source, 104, QStringLiteral("w1"));
        test::await(controller->load());
        host = new QWidget(window.get());
        window->layout()->addWidget(host);
        showWindow();
    }
    void TearDown() override {
        GridTest::TearDown();
        controller->dispose();
    }

    // Opens the sheet of a row and keeps it open; `done` turns true when it closes.
    GridRowSheet* open(std::int64_t rowNum, bool canEdit = true, QList<ViewerColumnDto> columns = {}) {
        if (columns.isEmpty())
            columns = source->meta.columns;
        done = false;
        mails.clear();
        MailLauncher launcher = [this](QUrl url) -> QCoro::Task<bool> {
            mails.append(url.toString());
            co_return mailOpens;
        };
        running.emplace([](GridRowSheetTest* self, bool canEdit, QList<ViewerColumnDto> columns, std::int64_t rowNum,
                           MailLauncher launcher) -> QCoro::Task<void> {
            co_await showGridRowSheet(self->host, canEdit, columns, self->controller, rowNum, launcher);
            self->done = true;
        }(this, canEdit, std::move(columns), rowNum, std::move(launcher)));
        settle();
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay ? overlay->findChild<GridRowSheet*>() : nullptr;
    }
    static void tapCell(GridCellField* field) {
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() - 6));
        settle();
    }
    static bool shows(QWidget* field, const char* name) {
        auto* w = field->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(field);
    }
    QString stored(std::int64_t rowNum, int column) const {
        return controller->rowByNum(rowNum)->cells.value(QString::number(column));
    }
    QStringList sentValues() const {
        QStringList out;
        for (const auto& w : source->writes)
            for (const auto& c : w.changes)
                if (c.changeInfo.contains("cellValue"))
                    out.append(QString::fromUtf8(c.changeInfo.at("cellValue").as_string().c_str()));
        return out;
    }

    std::shared_ptr<BoardRowsController> controller;
    QWidget* host = nullptr;
    bool done = false;
    QStringList mails;
    bool mailOpens = true; // whether a mail program takes the address
    std::optional<QCoro::Task<void>> running;
};

TEST_F(GridRowSheetTest, EditsATextCellAndTheHoursWithTheirRecalculatedCost) {
    GridRowSheet* sheet = open(2);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Row 2"));
    EXPECT_EQ(sheet->fields().size(), 8);
    saveBothThemes(*window, QStringLiteral("grid_row_sheet"));

    GridCellField* subject = sheet->field(1);
    EXPECT_TRUE(shows(subject, "cell-pencil"));
    tapCell(subject);
    ASSERT_TRUE(subject->isEditing());
    auto* input = subject->findChild<QLineEdit*>(QStringLiteral("cell-input"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->text(), QStringLiteral("#1002 Login fails"));
    EXPECT_TRUE(shows(subject, "cell-save"));
    EXPECT_TRUE(shows(subject, "cell-cancel"));
    input->selectAll();
    QTest::keyClicks(input, QStringLiteral("Printer jams"));
    QTest::keyClick(input, Qt::Key_Return);
    settle();
    EXPECT_FALSE(subject->isEditing());
    EXPECT_EQ(stored(2, 1), QStringLiteral("Printer jams"));
    EXPECT_EQ(source->table[1].cells.value(QStringLiteral("1")), QStringLiteral("Printer jams"));

    // Hours: the service computes the cost again and the sheet shows it.
    ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
    QPointer<GridCellField> hours = sheet->field(3);
    ASSERT_TRUE(hours);
    tapCell(hours);
    ASSERT_TRUE(hours);
    ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
    auto* hoursInput = hours->findChild<QLineEdit*>(QStringLiteral("cell-input"));
    ASSERT_NE(hoursInput, nullptr);
    hoursInput->setText(QStringLiteral("7"));
    QTest::mouseClick(hours->findChild<QToolButton*>(QStringLiteral("cell-save")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(2, 3), QStringLiteral("7"));
    EXPECT_EQ(sheet->field(6)->data().value, QStringLiteral("280"));
    EXPECT_EQ(sheet->field(6)->findChild<CellValueView*>()->shownText(), QStringLiteral("280"));

    // The cost is computed: locked for the member, and a tap does nothing.
    GridCellField* cost = sheet->field(6);
    EXPECT_TRUE(shows(cost, "cell-readonly"));
    EXPECT_FALSE(shows(cost, "cell-pencil"));
    tapCell(cost);
    EXPECT_FALSE(cost->isEditing());

    // Saving the stored text again sends nothing and closes the editor.
    const int writes = int(source->writes.size());
    tapCell(hours);
    test::await(hours->save(QStringLiteral("7")));
    EXPECT_FALSE(hours->isEditing());
    EXPECT_EQ(source->writes.size(), writes);
}

// The edit action is a named button in the accessibility tree, reached by Tab from its field and pressed by
// the keyboard; every other focusable element of the sheet carries a name too.
TEST_F(GridRowSheetTest, EditActionsAreNamedButtonsReachedByTheKeyboard) {
    GridRowSheet* sheet = open(2);
    ASSERT_NE(sheet, nullptr);
    const QList<FocusableElement> elements = focusableElements(sheet);
    EXPECT_TRUE(unnamed(elements).isEmpty()) << unnamed(elements).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(misroled(elements).isEmpty()) << misroled(elements).join(QStringLiteral("; ")).toStdString();
    // Each field is announced as the row's cell it shows, not as a filler.
    const QStringList faults = treeFaults(sheet, {{QStringLiteral("vl::GridCellField"), QAccessible::Cell}});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    QStringList edits;
    for (const FocusableElement& e : elements) {
        if (e.objectName != QStringLiteral("cell-pencil"))
            continue;
        edits << e.name;
        EXPECT_EQ(e.role, QAccessible::Button) << e.name.toStdString();
    }
    // The computed cost, the check box and the switch have no edit button.
    EXPECT_EQ(edits,
              (QStringList{QStringLiteral("Edit Subject"), QStringLiteral("Edit Status"), QStringLiteral("Edit Hours"),
                           QStringLiteral("Edit Opened"), QStringLiteral("Edit Contact")}));

    GridCellField* subject = sheet->field(1);
    auto* pencil = subject->findChild<QToolButton*>(QStringLiteral("cell-pencil"));
    ASSERT_NE(pencil, nullptr);
    subject->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(subject, Qt::Key_Tab);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), pencil);
    auto* ring = pencil->findChild<kit::ui::FocusRing*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    QTest::keyClick(pencil, Qt::Key_Space);
    settle();
    EXPECT_TRUE(subject->isEditing());
    EXPECT_NE(subject->findChild<QLineEdit*>(QStringLiteral("cell-input")), nullptr);
}

// Whichever way an edit ends, by Return, the save button or the cancel button, the focus comes back to the
// field (never to nothing), so the keyboard goes on from where it was.
TEST_F(GridRowSheetTest, EndingAnEditByTheKeyboardGivesTheFocusBackToTheField) {
    GridRowSheet* sheet = open(2);
    ASSERT_NE(sheet, nullptr);
    GridCellField* subject = sheet->field(1);
    const struct {
        const char* how;
        QString typed;
        QString stored;
    } endings[] = {
        {"return", QStringLiteral("Printer jams"), QStringLiteral("Printer jams")},
        {"cell-save", QStringLiteral("Paper out"), QStringLiteral("Paper out")},
        {"cell-cancel", QStringLiteral("Never kept"), QStringLiteral("Paper out")},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        subject->setFocus(Qt::TabFocusReason);
        QTest::keyClick(subject, Qt::Key_Return);
        settle();
        ASSERT_TRUE(subject->isEditing());
        auto* input = subject->findChild<QLineEdit*>(QStringLiteral("cell-input"));
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), input);
        input->selectAll();
        QTest::keyClicks(input, ending.typed);
        if (QByteArray(ending.how) == "return") {
            QTest::keyClick(input, Qt::Key_Return);
        } else {
            auto* button = subject->findChild<QToolButton*>(QString::fromLatin1(ending.how));
            ASSERT_NE(button, nullptr);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
        settle();
        EXPECT_FALSE(subject->isEditing());
        EXPECT_EQ(stored(2, 1), ending.stored);
        EXPECT_EQ(QApplication::focusWidget(), subject);
    }
}

TEST_F(GridRowSheetTest, ChecksSwitchesAndOptionsSaveTheirOwnTexts) {
    GridRowSheet* sheet = open(1); // row 1: "checked" and "1"
    ASSERT_NE(sheet, nullptr);
    GridCellField* done = sheet->field(5);
    EXPECT_FALSE(shows(done, "cell-pencil"));
    auto* box = done->findChild<QAbstractButton*>(QStringLiteral("cell-toggle"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1, 5), QStringLiteral("unchecked"));
    tapCell(sheet->field(8));
    EXPECT_EQ(stored(1, 8), QStringLiteral("0"));

    // A select cell opens the option sheet; the pick is saved.
    tapCell(sheet->field(2));
    auto* options = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(options, nullptr);
    SelectEntry* closed = nullptr;
    for (SelectEntry* e : options->findChildren<SelectEntry*>())
        if (e->label() == QStringLiteral("Closed"))
            closed = e;
    ASSERT_NE(closed, nullptr);
    QTest::mouseClick(closed, Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1, 2), QStringLiteral("Closed"));
    EXPECT_EQ(sentValues(), (QStringList{QStringLiteral("unchecked"), QStringLiteral("0"), QStringLiteral("Closed")}));

    // A date cell: the picked day is written as "yyyy-MM-dd".
    tapCell(sheet->field(4));
    auto* picker = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(picker->findChild<QCalendarWidget*>(QStringLiteral("cellDateCalendar")), nullptr);
    picker->findChild<QCalendarWidget*>(QStringLiteral("cellDateCalendar"))->setSelectedDate(QDate(2026, 4, 2));
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("cellPickOk")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1, 4), QStringLiteral("2026-04-02"));
}

TEST_F(GridRowSheetTest, RefusalsRollBackAndKeepTheEditorOnlyWhenTheValueCanBeFixed) {
    GridRowSheet* sheet = open(3);
    ASSERT_NE(sheet, nullptr);
    GridCellField* hours = sheet->field(3);
    const QString before = stored(3, 3);

    source->refusals.push_back({QStringLiteral("INVALID_CELL_FORMAT"), QStringLiteral("bad")});
    tapCell(hours);
    hours->setEditorText(QStringLiteral("seven"));
    test::await(hours->save(QStringLiteral("seven")));
    settle();
    EXPECT_TRUE(hours->isEditing());
    EXPECT_EQ(hours->editorText(), QStringLiteral("seven"));
    ASSERT_TRUE(hours->errorText().has_value());
    EXPECT_EQ(*hours->errorText(), QStringLiteral("The value format is invalid"));
    EXPECT_EQ(stored(3, 3), before) << "rolled back";
    saveBothThemes(*window, QStringLiteral("grid_row_sheet_refused"));

    source->refusals.push_back({QStringLiteral("ROW_LOCKED"), QStringLiteral("locked")});
    test::await(hours->save(QStringLiteral("9")));
    settle();
    EXPECT_FALSE(hours->isEditing());
    ASSERT_TRUE(hours->errorText().has_value());
    EXPECT_EQ(*hours->errorText(), QStringLiteral("This row is locked"));
    EXPECT_EQ(stored(3, 3), before);

    // Cancel clears the message.
    tapCell(hours);
    QTest::mouseClick(hours->findChild<QToolButton*>(QStringLiteral("cell-cancel")), Qt::LeftButton);
    EXPECT_FALSE(hours->isEditing());
    EXPECT_FALSE(hours->errorText().has_value());
}

// The service stores the cell but its answer misses the client's receive time-out, and the row is then
// read again: found there, the cell is saved with nothing said; not readable (an error at once, or a stall
// to the next time-out), the cell keeps the new value marked from the first time-out as maybe saved,
// nothing is rolled back or offered again, and the next load shows what the service holds.
struct LateCellCase {
    const char* name;
    bool readFails;
    qint64 readStallMs;
    friend void PrintTo(const LateCellCase& c, std::ostream* os) { *os << c.name; }
};

class GridLateCellTest : public GridRowSheetTest, public ::testing::WithParamInterface<LateCellCase> {};

TEST_P(GridLateCellTest, ACellSavedPastTheTimeOutIsNeverRolledBack) {
    const LateCellCase& c = GetParam();
    GridRowSheet* sheet = open(2);
    ASSERT_NE(sheet, nullptr);
    GridCellField* subject = sheet->field(1);
    source->lateWriteMs = 30000;
    source->readDelay = c.readStallMs;
    if (c.readFails)
        source->failRows = c.readStallMs ? receiveTimedOut() : serviceUnavailable();
    const QString sent = QStringLiteral("Printer jams");

    tapCell(subject);
    ASSERT_TRUE(subject->isEditing());
    subject->setEditorText(sent);
    std::optional<QCoro::Task<void>> saving;
    saving.emplace(subject->save(sent));
    settle();
    clock.advance(30000);
    settle();
    ASSERT_EQ(source->table[1].cells.value(QStringLiteral("1")), sent) << "the service stored it";
    EXPECT_EQ(stored(2, 1), sent);
    EXPECT_FALSE(subject->errorText().has_value());
    if (!c.readFails) {
        EXPECT_FALSE(subject->isSaving());
        EXPECT_FALSE(subject->isEditing());
        EXPECT_FALSE(shows(subject, "cell-unconfirmed"));
        EXPECT_FALSE(controller->isUnconfirmed(2, 1));
        return;
    }
    ASSERT_TRUE(shows(subject, "cell-unconfirmed")) << "told at the time-out";
    EXPECT_EQ(subject->findChild<QLabel*>(QStringLiteral("cell-unconfirmed"))->text(), l().gridMayHaveSaved());
    if (c.readStallMs) {
        EXPECT_TRUE(subject->isSaving()) << "no second save while the row is read again";
        clock.advance(c.readStallMs);
        settle();
    }
    EXPECT_FALSE(subject->isSaving());
    EXPECT_FALSE(subject->isEditing());
    EXPECT_FALSE(subject->errorText().has_value()) << "not a failure to try again";
    EXPECT_TRUE(shows(subject, "cell-unconfirmed"));
    EXPECT_EQ(stored(2, 1), sent) << "not rolled back";
    EXPECT_EQ(sentValues(), QStringList{sent});
    // A refused edit rolls back to what was sent, still unconfirmed: a refusal tells nothing of it.
    source->refusals.push_back({QStringLiteral("ROW_LOCKED"), QStringLiteral("locked")});
    test::await(subject->save(QStringLiteral("Paper out")));
    settle();
    EXPECT_EQ(stored(2, 1), sent);
    EXPECT_TRUE(controller->isUnconfirmed(2, 1));
    tapCell(subject);
    QTest::mouseClick(subject->findChild<QToolButton*>(QStringLiteral("cell-cancel")), Qt::LeftButton);
    EXPECT_TRUE(shows(subject, "cell-unconfirmed"));

    // Another member changes it meanwhile; the next load shows the service's value, no longer marked.
    const QString theirs = QStringLiteral("Toner low");
    ViewerCells cells = source->table[1].cells;
    cells.insert(QStringLiteral("1"), theirs);
    source->table[1] = source->table[1].withCells(cells);
    source->failRows = nullptr;
    source->readDelay = 0;
    test::await(controller->load());
    settle();
    EXPECT_EQ(stored(2, 1), theirs);
    EXPECT_EQ(sheet->field(1)->data().value, theirs);
    EXPECT_FALSE(shows(sheet->field(1), "cell-unconfirmed"));
}

INSTANTIATE_TEST_SUITE_P(ReadBack, GridLateCellTest,
                         ::testing::Values(LateCellCase{"found", false, 0}, LateCellCase{"failed", true, 0},
                                           LateCellCase{"stalled", true, 30000}),
                         [](const ::testing::TestParamInfo<LateCellCase>& info) { return info.param.name; });

TEST_F(GridRowSheetTest, LockedRowsAndReadOnlyBoardsOfferNoEditing) {
    ViewerRowDto locked = source->table[3];
    locked.setting = boost::json::parse(R"({"rowState":{"inheritedLock":true}})").as_object();
    source->table[3] = locked;
    test::await(controller->load());
    struct Case {
        std::int64_t row;
        bool canEdit;
        bool lockNotice;
    };
    for (const Case& c : {Case{4, true, true}, Case{2, false, false}}) {
        SCOPED_TRACE(c.row);
        GridRowSheet* sheet = open(c.row, c.canEdit);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(shows(sheet, "rowSheetLocked"), c.lockNotice);
        EXPECT_FALSE(shows(sheet, "row-sheet-menu"));
        for (GridCellField* field : sheet->fields()) {
            EXPECT_FALSE(shows(field, "cell-pencil"));
            EXPECT_FALSE(shows(field, "cell-readonly"));
            EXPECT_FALSE(shows(field, "cell-toggle")) << "check boxes are drawn read-only";
        }
        tapCell(sheet->field(1));
        tapCell(sheet->field(5));
        EXPECT_FALSE(sheet->field(1)->isEditing());
        EXPECT_TRUE(source->writes.isEmpty());
        // The mail button stays.
        EXPECT_TRUE(shows(sheet->field(7), "cell-mail"));
        if (c.lockNotice)
            saveBothThemes(*window, QStringLiteral("grid_row_sheet_locked"));
        kit::ui::ModalOverlay::topmost()->finish();
        settle();
        EXPECT_TRUE(done);
    }
}

TEST_F(GridRowSheetTest, TheMailButtonOpensSendableAddressesOnly) {
    GridRowSheet* sheet = open(1);
    GridCellField* contact = sheet->field(7);
    ASSERT_TRUE(shows(contact, "cell-mail"));
    QTest::mouseClick(contact->findChild<QToolButton*>(QStringLiteral("cell-mail")), Qt::LeftButton);
    settle();
    EXPECT_EQ(mails, QStringList{QStringLiteral("mailto:help@velmora.test")});
    EXPECT_FALSE(shows(contact, "cell-error"));
    // No mail program took it: the cell says so, until an address opens.
    mailOpens = false;
    QTest::mouseClick(contact->findChild<QToolButton*>(QStringLiteral("cell-mail")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(shows(contact, "cell-error"));
    EXPECT_EQ(contact->findChild<QLabel*>(QStringLiteral("cell-error"))->text(), l().gridMailNotOpened());
    mailOpens = true;
    QTest::mouseClick(contact->findChild<QToolButton*>(QStringLiteral("cell-mail")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(shows(contact, "cell-error"));
    EXPECT_EQ(mails.size(), 3);
    // Hidden while editing, and for a text that is no address.
    tapCell(contact);
    EXPECT_FALSE(shows(contact, "cell-mail"));
    test::await(contact->save(QStringLiteral("not an address")));
    settle();
    EXPECT_FALSE(shows(contact, "cell-mail"));
}

TEST_F(GridRowSheetTest, DeletesAfterConfirmationAndKeepsTheRowWhenRefused) {
    GridRowSheet* sheet = open(5);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Row 5"));

    // The menu holds the one entry; a cancelled dialog changes nothing.
    QTest::mouseClick(sheet->findChild<QToolButton*>(QStringLiteral("row-sheet-menu")), Qt::LeftButton);
    settle();
    auto* menu = sheet->findChild<QMenu*>(QStringLiteral("rowSheetMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete row"));
    // As a click on the entry does: the menu closes, then the entry runs.
    menu->close();
    menu->actions().first()->trigger();
    settle();
    auto* dialog = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete this row?"));
    // It opens on Cancel: Return there keeps the row.
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancelButton"));
    ASSERT_EQ(dialog->window()->focusWidget(), cancel);
    const QPointer<kit::ui::ModalOverlay> question(dialog);
    QTest::keyClick(cancel, Qt::Key_Return);
    settle();
    EXPECT_TRUE(!question || question->isFinished());
    EXPECT_TRUE(controller->rowByNum(5).has_value());
    EXPECT_TRUE(source->writes.isEmpty());

    // Refused: the message under the header, the row stays, the menu comes back.
    source->refusals.push_back({QStringLiteral("TABLE_WRITE_DENIED"), QStringLiteral("no")});
    kit::startDetached("test", sheet->confirmDelete());
    settle();
    QTest::mouseClick(kit::ui::ModalOverlay::topmost()->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")),
                      Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet->errorText().has_value());
    EXPECT_FALSE(sheet->isDeleting());
    EXPECT_TRUE(shows(sheet, "row-sheet-menu"));
    EXPECT_TRUE(controller->rowByNum(5).has_value());
    EXPECT_FALSE(done);

    // Agreed: the row goes and the sheet closes.
    source->delay = 5;
    kit::startDetached("test", sheet->confirmDelete());
    settle();
    QTest::mouseClick(kit::ui::ModalOverlay::topmost()->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")),
                      Qt::LeftButton);
    settle();
    EXPECT_TRUE(sheet->isDeleting());
    EXPECT_TRUE(shows(sheet, "rowSheetDeleting"));
    EXPECT_FALSE(shows(sheet, "row-sheet-menu"));
    EXPECT_FALSE(sheet->errorText().has_value());
    clock.advance(5);
    settle();
    EXPECT_FALSE(controller->rowByNum(5).has_value());
    EXPECT_TRUE(done);
}

// The owner deletes row 6; the service does it, but its answer misses the time-out and the row cannot be
// read again at once. Another member then adds a row, which the service numbers 6 again. The sheet says
// the row may have been deleted, and trying again deletes nothing: the number holds another row now.
TEST_F(GridRowSheetTest, TryingAgainAfterALateDeleteNeverDeletesAnotherMembersRow) {
    GridRowSheet* sheet = open(6);
    ASSERT_NE(sheet, nullptr);
    const auto confirm = [&] {
        kit::startDetached("test", sheet->confirmDelete());
        settle();
        QTest::mouseClick(
            kit::ui::ModalOverlay::topmost()->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")),
            Qt::LeftButton);
        settle();
    };
    source->lateWriteMs = 30000;
    source->failRows = serviceUnavailable();
    confirm();
    clock.advance(30000);
    settle();
    ASSERT_EQ(source->table.size(), 5) << "the service deleted it";
    EXPECT_FALSE(done);
    EXPECT_TRUE(sheet->showsRow());
    EXPECT_EQ(sheet->title(), QStringLiteral("Row 6"));
    ASSERT_TRUE(sheet->errorText().has_value());
    EXPECT_EQ(*sheet->errorText(), l().gridMayHaveDeleted());
    EXPECT_TRUE(shows(sheet, "rowSheetError"));
    EXPECT_TRUE(shows(sheet, "row-sheet-menu"));
    saveBothThemes(*window, QStringLiteral("grid_row_sheet_delete_unknown"));

    ViewerRowDto theirs;
    theirs.rowNum = 6;
    theirs.cells = gridCells({{1, "Another member's ticket"}});
    source->table.append(theirs);
    source->lateWriteMs = 0;
    source->failRows = nullptr;
    confirm();
    EXPECT_EQ(source->writes.size(), 1) << "no second delete";
    ASSERT_EQ(source->table.size(), 6);
    EXPECT_EQ(source->table.last().cells.value(QStringLiteral("1")), QStringLiteral("Another member's ticket"));
    EXPECT_TRUE(done) << "the owner's row is gone: done";
    // The board shows the service's rows again, the other member's row among them.
    ASSERT_TRUE(controller->rowByNum(6).has_value());
    EXPECT_EQ(stored(6, 1), QStringLiteral("Another member's ticket"));
}

TEST_F(GridRowSheetTest, ARowThatDisappearsLeavesTheEmptyBlock) {
    GridRowSheet* sheet = open(6);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Row 6"));
    source->table.removeLast();
    test::await(controller->load());
    settle();
    EXPECT_FALSE(sheet->showsRow());
    EXPECT_TRUE(shows(sheet, "rowSheetEmpty"));
    EXPECT_FALSE(done);
}

TEST_F(GridRowSheetTest, TheTitleCountsTheLoadedPositionNotTheRowNumber) {
    source->table.removeFirst();
    test::await(controller->load());
    GridRowSheet* sheet = open(4);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Row 3"));
}

} // namespace
} // namespace vl::test

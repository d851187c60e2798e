// The one-row widgets: which row they choose, which columns they show, how each type presents its cell,
// the loading, failure and empty states, and the row sheet that opens on the row and edits it.
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/screens/page/widget_card.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "tests/app/screens/page/row_widgets/row_widgets_fixture.h"
#include "tests/support/contrast.h"

#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

namespace vl::test {
namespace {

// Parses the test's JSON text into the property object a widget reads. Malformed text, or JSON
// that is not an object, throws, so a typo in a case fails the test instead of passing as empty
// properties.
boost::json::object props(const char* json) { return boost::json::parse(json).as_object(); }

// A specific row needs a usable id: 7 and "12" are taken, 3.9 is cut to 3, while "abc" or no id at
// all falls back to the oldest row. "recentCreated" is honoured here for the vote and log types
// and gives the oldest row for note, code and long text. An unknown mode, or a mode that is not
// text, also gives the oldest row.
TEST(RowPick, ChoiceRulesByModeAndType) {
    struct Case {
        const char* properties;
        const char* type;
        RowPick expected;
    };
    const Case cases[] = {
        {R"({"defaultDisplayRow":"specificRow","specificRowId":7})", "voteExtended", PickSpecific{7}},
        {R"({"defaultDisplayRow":"specificRow","specificRowId":"12"})", "logExtended", PickSpecific{12}},
        {R"({"defaultDisplayRow":"specificRow","specificRowId":3.9})", "codeExtended", PickSpecific{3}},
        {R"({"defaultDisplayRow":"specificRow","specificRowId":"abc"})", "voteExtended", PickOldest{}},
        {R"({"defaultDisplayRow":"specificRow"})", "voteExtended", PickOldest{}},
        {R"({"defaultDisplayRow":"recentModified"})", "noteExtended", PickSorted{QStringLiteral("_updatedAt")}},
        {R"({"defaultDisplayRow":"recentCreated"})", "voteExtended", PickSorted{QStringLiteral("_createdAt")}},
        {R"({"defaultDisplayRow":"recentCreated"})", "logExtended", PickSorted{QStringLiteral("_createdAt")}},
        {R"({"defaultDisplayRow":"recentCreated"})", "noteExtended", PickOldest{}},
        {R"({"defaultDisplayRow":"recentCreated"})", "codeExtended", PickOldest{}},
        {R"({"defaultDisplayRow":"recentCreated"})", "longTextExtended", PickOldest{}},
        {R"({"defaultDisplayRow":"newest"})", "voteExtended", PickOldest{}},
        {R"({"defaultDisplayRow":1})", "voteExtended", PickOldest{}},
        {R"({})", "logExtended", PickOldest{}},
    };
    // All cases share one test, so the properties and type are printed with a failure to tell
    // which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(rowPickFor(props(c.properties), QString::fromLatin1(c.type)), c.expected)
            << c.properties << " " << c.type;
}

// A list that has entries wins over the single id even when none of its entries is usable: ["x"]
// with columnId 5 gives no columns. An empty list, or a "columnIds" that is not a list, falls back
// to columnId. Within a list, unusable entries are skipped and the order is kept, so [2.8, true,
// null, "-4"] gives 2 and -4.
TEST(RowPick, ColumnIdsFromListOrSingleId) {
    struct Case {
        const char* properties;
        QList<std::int64_t> expected;
    };
    const Case cases[] = {
        {R"({"columnIds":[3,"x","7"]})", {3, 7}},
        {R"({"columnIds":[2.8,true,null,"-4"]})", {2, -4}},
        {R"({"columnIds":["x"],"columnId":5})", {}},
        {R"({"columnIds":[],"columnId":5})", {5}},
        {R"({"columnIds":"3","columnId":"6"})", {6}},
        {R"({"columnId":"y"})", {}},
        {R"({})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockColumnIds(props(c.properties)), c.expected) << c.properties;
}

TEST(RowPick, VoteChoicesAndLogLines) {
    // Choices are split at commas, trimmed, and dropped when empty, so the gap between the two
    // commas yields no fourth choice.
    EXPECT_EQ(voteChoices(QStringLiteral("Which? choices=[ A , B,,C ]")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_TRUE(voteChoices(QStringLiteral("choices=[]")).isEmpty());
    EXPECT_TRUE(voteChoices(QStringLiteral("no choices here")).isEmpty());
    // Not across lines, and only the first list.
    EXPECT_TRUE(voteChoices(QStringLiteral("choices=[A,\nB]")).isEmpty());
    EXPECT_EQ(voteChoices(QStringLiteral("choices=[x] choices=[y]")), QStringList{QStringLiteral("x")});

    // The line number is right-aligned to three places and followed by two spaces.
    EXPECT_EQ(logListingLines(QStringLiteral("a\nb")),
              (QStringList{QStringLiteral("  1  a"), QStringLiteral("  2  b")}));
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("x");
    const QStringList numbered = logListingLines(many.join(QLatin1Char('\n')));
    EXPECT_EQ(numbered[9], QStringLiteral(" 10  x"));
    EXPECT_EQ(numbered[999], QStringLiteral("1000  x"));
}

// Builds one-row widgets on the fixture's in-memory table. Tests change source->table before a
// widget loads, and read views->calls and source->calls to see exactly which requests it made.
class OneRowTest : public RowWidgetTest {
protected:
    // Creates the widget and places it in the window. Passing std::nullopt as the table stands for
    // a widget that was never connected to one. Several tests delete the returned widget
    // themselves before they end.
    OneRowWidget* make(const char* type, const char* propsJson, std::optional<std::int64_t> table = 104) {
        auto* widget =
            new OneRowWidget(*container, widgetOf(type, propsJson, table), QStringLiteral("Help desk"), services());
        place(widget);
        return widget;
    }
    // True once loading has ended in any way, including no row and a failure, so tests check
    // face() afterwards to learn how it ended.
    static bool loaded(OneRowWidget* widget) { return !widget->isLoading(); }
    // Changes one cell in the stored table, so it has to run before the widget that should show
    // the value is made. A row number that is not in the table changes nothing and reports
    // nothing.
    void setCell(std::int64_t rowNum, int column, const QString& value) {
        for (auto& row : source->table)
            if (row.rowNum == rowNum) {
                // Cells are keyed by the column number as text. The map is copied, changed and
                // handed to withCells(), whose result replaces the stored row.
                ViewerCells cells = row.cells;
                cells.insert(QString::number(column), value);
                row = row.withCells(cells);
            }
    }
};

TEST_F(OneRowTest, BlockShowsTheOldestRowWithItsColumnsAndTheAutoBadge) {
    fill(3);
    source->table.move(0, 2); // the oldest row is not first in the answer
    auto* widget = make("block", R"({"columnIds":[1,6,99,3]})");
    ASSERT_TRUE(until([&] { return loaded(widget); }));
    // The oldest row is found in two requests: the fields of table 104, then row 1 by itself. The
    // order of the stored rows has no say in it.
    EXPECT_EQ(views->calls, (QStringList{QStringLiteral("fields 104"), QStringLiteral("row 104 1")}));
    EXPECT_EQ(widget->face(), OneRowWidget::Face::Block);
    // The title is not the "Help desk" that make() passes in.
    EXPECT_EQ(widget->title(), QStringLiteral("Support tickets"));
    const auto values = widget->findChildren<CellValueView*>(QStringLiteral("blockValue"));
    ASSERT_EQ(values.size(), 3); // column 99 does not exist
    EXPECT_EQ(values[0]->shownText(), QStringLiteral("#1001 Login fails"));
    // Values follow the order of columnIds, not the column numbers: column 6 comes second because
    // it is listed before 3.
    EXPECT_EQ(values[1]->cell().column.columnId, 6);
    const auto badges = widget->findChildren<QLabel*>(QStringLiteral("blockAutoBadge"));
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges[0]->text(), QStringLiteral("자동"));
    // The badge reads the same in Japanese as in English, so it does not follow the locale. It is
    // looked up again because a locale change may rebuild the labels.
    scope_->setLocale(QStringLiteral("ja"));
    EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("blockAutoBadge"))->text(), QStringLiteral("자동"));
    // Back to English before the pictures are taken.
    scope_->setLocale(QStringLiteral("en"));
    saveBothThemes(*window, QStringLiteral("one_row_block"));

    // Built by hand and added to the window's layout, so that it stands together with the first
    // block. It has no title of its own.
    auto* horizontal =
        new OneRowWidget(*container, widgetOf("block", R"({"columnIds":[1,2,3],"arrangeDirection":"horizontal"})"),
                         std::nullopt, services());
    window->layout()->addWidget(horizontal);
    settle();
    ASSERT_TRUE(until([&] { return loaded(horizontal); }));
    EXPECT_EQ(horizontal->findChildren<CellValueView*>(QStringLiteral("blockValue")).size(), 3);
    saveBothThemes(*window, QStringLiteral("one_row_block_horizontal"));
}

// The same "recentCreated" setting leads to two different sets of requests: one sorted request for
// the vote, but the fields and then row 1 for the code widget, whose type does not support that
// mode.
TEST_F(OneRowTest, RecentCreatedAsksForTheNewestOnlyWhereTheTypeAllowsIt) {
    fill(4);
    // Rows 4 and 1 get different texts, so the text on screen tells which row was picked. The
    // spaces around Sushi must be gone when it is shown.
    setCell(4, 1, QStringLiteral("Lunch? choices=[Pasta, Sushi , Salad]"));
    setCell(1, 1, QStringLiteral("Oldest"));
    auto* vote =
        make("voteExtended", R"({"columnId":1,"defaultDisplayRow":"recentCreated","voteAccentColor":"#10B981"})");
    ASSERT_TRUE(until([&] { return loaded(vote); }));
    EXPECT_EQ(views->calls, QStringList{QStringLiteral("sorted 104 _createdAt")});
    EXPECT_EQ(vote->row()->rowNum, 4);
    QStringList shown;
    for (QLabel* label : vote->findChildren<QLabel*>(QStringLiteral("voteChoiceText")))
        shown << label->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Pasta"), QStringLiteral("Sushi"), QStringLiteral("Salad")}));
    saveBothThemes(*window, QStringLiteral("one_row_vote"));

    // Emptied so that the next check sees the code widget's requests alone.
    views->calls.clear();
    auto* code = make("codeExtended", R"({"columnId":1,"defaultDisplayRow":"recentCreated"})");
    ASSERT_TRUE(until([&] { return loaded(code); }));
    EXPECT_EQ(views->calls, (QStringList{QStringLiteral("fields 104"), QStringLiteral("row 104 1")}));
    EXPECT_EQ(child(code, "rowWidgetListing")->text(), QStringLiteral("Oldest"));
}

// The cell in row 1, column 1 is rewritten between the steps, and a new widget is made after each
// change to load the new value.
TEST_F(OneRowTest, EachTypePresentsItsCell) {
    fill(2);
    setCell(1, 1, QStringLiteral("started\nlistening on 8080"));
    auto* log = make("logExtended", R"({"columnIds":["1"],"language":"shell"})");
    ASSERT_TRUE(until([&] { return loaded(log); }));
    // The log numbers its lines; the code widget below shows the very same cell without numbers.
    EXPECT_EQ(child(log, "rowWidgetListing")->text(), QStringLiteral("  1  started\n  2  listening on 8080"));
    EXPECT_EQ(child(log, "rowWidgetLanguage")->text(), QStringLiteral("shell"));
    // The log box keeps its dark colours in the light theme.
    EXPECT_TRUE(child<QFrame>(log, "rowWidgetListingBox")->styleSheet().contains(QStringLiteral("#ff0f172a")));

    // The language is the setting's whole text, a leading U+FEFF and a NUL included.
    auto* marked = make("codeExtended", R"({"columnId":1,"language":"\uFEFFc\u0000sh"})");
    ASSERT_TRUE(until([&] { return loaded(marked); }));
    // The setting sits in a raw string, so its escapes reach the JSON parser untouched and are
    // decoded there. The expected text is joined from single characters, because a NUL inside a
    // plain C string would end it early.
    EXPECT_EQ(child(marked, "rowWidgetLanguage")->text(), QChar(0xFEFF) + QStringLiteral("c") + QChar(0) + "sh");
    // Removed so that it does not appear in the picture of the log and the code widget.
    delete marked;

    // A language that is a number instead of text is ignored, and no language label is created.
    auto* code = make("codeExtended", R"({"columnId":1,"language":7})");
    ASSERT_TRUE(until([&] { return loaded(code); }));
    EXPECT_EQ(child(code, "rowWidgetListing")->text(), QStringLiteral("started\nlistening on 8080"));
    EXPECT_EQ(child(code, "rowWidgetLanguage"), nullptr);
    saveBothThemes(*window, QStringLiteral("one_row_log_code"));

    // With an empty cell the long text shows a dash, and the note shows its default title without
    // a divider.
    setCell(1, 1, QString());
    auto* longText = make("longTextExtended", R"({"columnId":1,"noteBgColor":"#FEF3C7","noteTextColor":"#92400E"})");
    ASSERT_TRUE(until([&] { return loaded(longText); }));
    EXPECT_EQ(child(longText, "rowWidgetLongText")->property("plainText").toString(), QStringLiteral("—"));
    // The style sheet writes colours with the alpha first and in lower case, so the setting
    // #FEF3C7 appears as ff followed by fef3c7.
    EXPECT_TRUE(child<QFrame>(longText, "rowWidgetLongTextBox")->styleSheet().contains(QStringLiteral("#fffef3c7")));

    auto* note = make("noteExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(note); }));
    EXPECT_EQ(child(note, "rowWidgetNoteTitle")->text(), QStringLiteral("New Note"));
    EXPECT_EQ(note->findChild<QWidget*>(QStringLiteral("rowWidgetNoteDivider")), nullptr);
    EXPECT_TRUE(note->tapColumns().isEmpty()); // a note opens no sheet

    // A note's cell holds a JSON document with a title and a list of content blocks. Having
    // content is what brings in the divider and the document view.
    setCell(
        1, 1,
        QStringLiteral(
            R"({"title":"Standup","content":[{"type":"paragraph","content":[{"type":"text","text":"All green"}]}]})"));
    auto* filled = make("noteExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(filled); }));
    EXPECT_NE(filled->findChild<QWidget*>(QStringLiteral("rowWidgetNoteDivider")), nullptr);
    EXPECT_NE(filled->findChild<NoteDocumentView*>(), nullptr);
    saveBothThemes(*window, QStringLiteral("one_row_long_text_note"));

    // A vote cell without choices shows the plain value.
    setCell(1, 1, QStringLiteral("choices=[]"));
    auto* plain = make("voteExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(plain); }));
    // An empty choice list must not leave an empty vote box behind; the cell's text is shown as it
    // is stored.
    EXPECT_EQ(plain->findChild<QWidget*>(QStringLiteral("rowWidgetVote")), nullptr);
    ASSERT_NE(plain->findChild<CellValueView*>(), nullptr);
    EXPECT_EQ(plain->findChild<CellValueView*>()->shownText(), QStringLiteral("choices=[]"));
}

// The colour a style sheet of the widget names after `key` ("background:" or "color:").
QColor styledColour(const QWidget* widget, const char* key) {
    // Accepts six digits, or eight with the alpha in front, which is the order in which QColor
    // reads an eight-digit name.
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6,8}"));
    const QString sheet = widget->styleSheet();
    // The first place where the key occurs counts. "color:" is also the end of names such as
    // "border-color:", so the ink has to come before any of those in the sheet that is passed in.
    const qsizetype at = sheet.indexOf(QLatin1String(key));
    // Takes the first hex colour after the key. Without the key the result is an invalid colour,
    // which can't pass for a real one in the checks below.
    return at < 0 ? QColor() : QColor(hex.match(sheet, at).captured());
}

// A long text drawn on the design's own note colour keeps it in both themes: the theme's ink (also what the
// design's "#000000" stands for) gives way to one that reads on that colour; an ink the author chose stays.
TEST_F(OneRowTest, ALongTextsInkReadsOnTheColourItIsDrawnOnInEitherTheme) {
    fill(1);
    setCell(1, 1, QStringLiteral("In short: ship on Friday."));
    // Light, dark, middle grey and strong colours; the null entry leaves the setting out. Eight
    // fills, two inks and two themes make 32 widgets.
    const char* fills[] = {"#FEF3C7", "#FFFFFF", "#1E293B", "#000000", "#777777", "#3B82F6", "#FACC15", nullptr};
    // No ink and "#000000" are expected to meet the same rule, since neither counts as a colour
    // the author picked.
    const char* inks[] = {nullptr, "#000000"};
    for (const bool dark : {false, true}) {
        // The theme is set before the widget is made, so each one is built in the theme under
        // test.
        setDark(dark);
        for (const char* fillHex : fills) {
            for (const char* inkHex : inks) {
                // The object is put together piece by piece so that a null fill or ink leaves its
                // key out entirely. With both set it reads, for example,
                // {"columnId":1,"noteBgColor":"#777777","noteTextColor":"#000000"}.
                QString properties = QStringLiteral(R"({"columnId":1)");
                if (fillHex)
                    properties += QStringLiteral(R"(,"noteBgColor":"%1")").arg(QLatin1String(fillHex));
                if (inkHex)
                    properties += QStringLiteral(R"(,"noteTextColor":"%1")").arg(QLatin1String(inkHex));
                properties += QLatin1Char('}');
                // Names the combination in each failure inside this round of the loop.
                SCOPED_TRACE(properties.toStdString() + (dark ? " dark" : " light"));
                auto* note = make("longTextExtended", properties.toUtf8().constData());
                ASSERT_TRUE(until([&] { return loaded(note); }));
                const QColor background = styledColour(child<QFrame>(note, "rowWidgetLongTextBox"), "background:");
                const QColor ink = styledColour(child(note, "rowWidgetLongText"), "color:");
                ASSERT_TRUE(background.isValid() && ink.isValid());
                // Without a fill the theme picks the background, so its value is not checked, only
                // the contrast on it.
                if (fillHex) {
                    EXPECT_EQ(background, QColor(QLatin1String(fillHex)));
                }
                // The middle grey is the tightest case. By the WCAG formula black on #777777 comes
                // to about 4.69 and white to about 4.48, so an ink rule that merely picked white
                // for dark-looking fills would miss the limit here.
                EXPECT_GE(contrast(ink, background), 4.5)
                    << ink.name().toStdString() << " on " << background.name().toStdString();
                delete note;
            }
        }
    }
    setDark(false);

    // The author's own ink is the design's, in either theme.
    for (const bool dark : {false, true}) {
        setDark(dark);
        auto* chosen = make("longTextExtended", R"({"columnId":1,"noteBgColor":"#FEF3C7","noteTextColor":"#92400E"})");
        ASSERT_TRUE(until([&] { return loaded(chosen); }));
        // Only the colour itself is compared: an ink the author picked is kept without being
        // measured against the background.
        EXPECT_EQ(styledColour(child(chosen, "rowWidgetLongText"), "color:"), QColor(0x92, 0x40, 0x0E));
        delete chosen;
    }
    setDark(false);
}

// The order of the steps matters. The table is still empty for the first two widgets, and fill(2)
// comes only after the empty state has been checked.
TEST_F(OneRowTest, EmptyMissingAndFailedStates) {
    // No table: nothing is asked.
    auto* unset = make("block", R"({"columnIds":[1]})", std::nullopt);
    // There is no load to wait for here. Queued work gets a chance to run, so the empty call lists
    // below show that nothing was asked later either.
    settle();
    EXPECT_EQ(unset->face(), OneRowWidget::Face::NotSetUp);
    EXPECT_EQ(child(unset, "rowWidgetNotSetUp")->text(),
              QStringLiteral("This board isn’t set up yet. Please set it up on the web."));
    EXPECT_TRUE(views->calls.isEmpty());
    EXPECT_TRUE(source->calls.isEmpty());

    // An empty table, and a specific row that does not exist.
    auto* empty = make("voteExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(empty); }));
    EXPECT_EQ(empty->face(), OneRowWidget::Face::NoRow);
    EXPECT_EQ(child(empty, "rowWidgetNoRow")->text(), QStringLiteral("No row to show"));
    fill(2);
    // Row 9 is a valid id that the two-row table lacks. That gives the empty state and not the
    // oldest row, unlike an id that can't be read as a number.
    auto* missing = make("logExtended", R"({"columnId":1,"defaultDisplayRow":"specificRow","specificRowId":"9"})");
    ASSERT_TRUE(until([&] { return loaded(missing); }));
    EXPECT_EQ(missing->face(), OneRowWidget::Face::NoRow);

    // A column the table does not have.
    auto* noColumn = make("logExtended", R"({"columnId":42})");
    ASSERT_TRUE(until([&] { return loaded(noColumn); }));
    // A missing column counts as a widget that is not set up, even though the table has rows.
    EXPECT_EQ(noColumn->face(), OneRowWidget::Face::NotSetUp);

    // A failure, then Retry; the meta data is not asked for again.
    views->fail = std::make_exception_ptr(std::runtime_error("down"));
    // Cleared so that the list covers just this widget's first try and its retry.
    source->calls.clear();
    auto* failed = make("logExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(failed); }));
    EXPECT_EQ(failed->face(), OneRowWidget::Face::Failed);
    EXPECT_FALSE(child(failed, "rowWidgetError")->text().isEmpty());
    saveBothThemes(*window, QStringLiteral("one_row_states"));
    // Lifted before the click, so the retry meets a working service.
    views->fail = nullptr;
    QTest::mouseClick(child<QPushButton>(failed, "rowWidgetRetry"), Qt::LeftButton);
    // Waits for the face and not for loaded(), which could still be true from the failed load just
    // after the click.
    ASSERT_TRUE(until([&] { return failed->face() == OneRowWidget::Face::Extended; }));
    EXPECT_EQ(source->calls, QStringList{QStringLiteral("meta 104")});

    // A read denial shows the read-denied card.
    views->fail = readDenied();
    auto* denied = make("block", R"({"columnIds":[1]})");
    ASSERT_TRUE(until([&] { return loaded(denied); }));
    EXPECT_EQ(denied->face(), OneRowWidget::Face::ReadDenied);
    EXPECT_NE(denied->findChild<TableReadDeniedCard*>(), nullptr);
}

TEST_F(OneRowTest, TappingOpensTheRowSheetAndEditsShowAtOnce) {
    fill(3);
    auto* widget = make("block", R"({"columnIds":[1,3,6]})");
    ASSERT_TRUE(until([&] { return loaded(widget); }));
    auto* tap = widget->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap"));
    ASSERT_NE(tap, nullptr);
    // Strong focus lets the area be reached by Tab as well as by a click; the keyboard opening
    // further down depends on it.
    EXPECT_EQ(tap->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(tap, Qt::LeftButton);
    // The sheet opens some time after the click, so the test waits for an overlay before it looks
    // inside.
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fields().size(), 3);
    GridCellField* hours = sheet->field(3);
    ASSERT_NE(hours, nullptr);
    // The field has to be in editing before a value is saved, so starting the edit is awaited and
    // checked first.
    test::await(hours->startEdit());
    ASSERT_TRUE(hours->isEditing());
    test::await(hours->save(QStringLiteral("5")));
    EXPECT_FALSE(hours->errorText().has_value());
    kit::ui::ModalOverlay::topmost()->finish();
    // The block takes over the saved value after the sheet has closed, so this is polled. Column 3
    // is second in columnIds, hence index 1.
    ASSERT_TRUE(until([&] {
        const auto values = widget->findChildren<CellValueView*>(QStringLiteral("blockValue"));
        return values.size() == 3 && values[1]->cell().value == QStringLiteral("5");
    }));
    // The recalculated cost came with the save; nothing was loaded again.
    EXPECT_EQ(widget->row()->cells.value(QStringLiteral("6")), QStringLiteral("200"));
    // These are still the two requests of the first load, the fields and the row.
    EXPECT_EQ(views->calls.size(), 2);

    // A single-column widget opens the sheet by keyboard with that column only.
    auto* log = make("logExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(log); }));
    auto* logTap = log->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap"));
    logTap->setFocus();
    QTest::keyClick(logTap, Qt::Key_Return);
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    // The earlier pointer belonged to the sheet that was closed, so the new one is looked up
    // again.
    sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fields().size(), 1);
    saveBothThemes(*window, QStringLiteral("one_row_sheet"));
    // Closed before the test ends, so that no overlay is left open for the next one.
    kit::ui::ModalOverlay::topmost()->finish();
    settle();
}

// A value the sheet left in doubt (its save and read-back unanswered) shows in the widget, marked, once the
// sheet is closed, and settles by itself when the service answers: not stored, the stored value shows again
// and "Couldn't save" is said; nothing is sent again.
TEST_F(OneRowTest, AValueLeftInDoubtIsMarkedAndSettlesByItself) {
    // Installed before the widget is made, so that its waiting times run on the test's clock and
    // pass only through advance().
    kit::ScopedDefaultClock useClock(clock);
    fill(3);
    auto* widget = make("block", R"({"columnIds":[1,3,6]})");
    ASSERT_TRUE(until([&] { return loaded(widget); }));
    const std::int64_t rowNum = widget->row()->rowNum;
    // Kept from before the edit; it is the value the block must return to.
    const QString before = widget->row()->cells.value(QStringLiteral("1"));
    const QString sent = QStringLiteral("Printer jams");
    QTest::mouseClick(widget->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap")), Qt::LeftButton);
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    GridCellField* subject = sheet->field(1);
    // The write answers only after 30 seconds, and reading rows fails as well, so neither the save
    // nor the read-back can tell whether the value was stored.
    source->lateWriteMs = 30000;
    source->failRows = serviceUnavailable();
    // The task is held and not awaited. Awaiting it here would block before the clock is moved on,
    // and the save can't end until it is.
    std::optional<QCoro::Task<void>> saving;
    saving.emplace(subject->save(sent));
    // Lets the save get as far as its waiting before time moves.
    settle();
    clock.advance(30000);
    settle();
    // The field has stopped waiting although the outcome is still unknown.
    ASSERT_FALSE(subject->isSaving());
    kit::ui::ModalOverlay::topmost()->finish();
    // Checks the value and the mark together. The mark must be there exactly when `marked` is
    // true, and must then carry the "may have saved" text.
    const auto shows = [&](const QString& value, bool marked) {
        const auto values = widget->findChildren<CellValueView*>(QStringLiteral("blockValue"));
        auto* mark = widget->findChild<QLabel*>(QStringLiteral("blockUnconfirmed"));
        return !values.isEmpty() && values[0]->cell().value == value && (mark != nullptr) == marked &&
               (!mark || mark->text() == l().gridMayHaveSaved());
    };
    ASSERT_TRUE(until([&] { return shows(sent, true); })) << "shown as sent, marked";

    // The service refused it after all, and answers again.
    setCell(rowNum, 1, before);
    source->failRows = nullptr;
    source->lateWriteMs = 0;
    // Two more seconds are enough for the widget to ask again, now that rows can be read.
    clock.advance(2000);
    ASSERT_TRUE(until([&] { return shows(before, false); })) << "the stored value, unmarked";
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), l().gridCouldNotSave());
    // The single write is the one from the sheet; the doubt was settled by reading.
    EXPECT_EQ(source->writes.size(), 1) << "never sent again";
}

TEST_F(OneRowTest, DeletingTheRowInTheSheetShowsTheNextChoice) {
    fill(3);
    auto* widget = make("block", R"({"columnIds":[1]})");
    ASSERT_TRUE(until([&] { return loaded(widget); }));
    QTest::mouseClick(widget->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap")), Qt::LeftButton);
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Started without waiting, because the call does not end until the confirmation dialog is
    // answered, and the click that answers it comes below.
    kit::startDetached("test", sheet->confirmDelete());
    settle();
    // The dialog is now the topmost overlay, above the sheet.
    QTest::mouseClick(kit::ui::ModalOverlay::topmost()->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")),
                      Qt::LeftButton);
    // The row may be missing while the widget loads again, so it is tested before it is read. With
    // row 1 gone, row 2 is the oldest.
    ASSERT_TRUE(until([&] { return loaded(widget) && widget->row() && widget->row()->rowNum == 2; }));
    EXPECT_EQ(widget->findChild<CellValueView*>(QStringLiteral("blockValue"))->shownText(),
              QStringLiteral("#1002 Login fails"));
}

TEST_F(OneRowTest, ClosingTheSheetAfterTheWidgetIsGoneChangesNothing) {
    fill(1);
    auto* widget = make("logExtended", R"({"columnId":1})");
    ASSERT_TRUE(until([&] { return loaded(widget); }));
    QTest::mouseClick(widget->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap")), Qt::LeftButton);
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    // The widget goes away while its sheet is still open, so whatever the sheet reports on closing
    // has no widget left to receive it.
    delete widget;
    kit::ui::ModalOverlay::topmost()->finish();
    settle();
    // There is no state left to compare; reaching this point without a crash is the result.
    SUCCEED();
}

} // namespace
} // namespace vl::test

/*
 * Builds table cells as CellValueView widgets and checks what they show: the rendering chosen, the
 * text, the chips, the on or off state and the height for a width. The cell helper turns a column
 * and a raw value into the view's input, while sampleValue and blockTypeOf feed one large card
 * that holds a row for each column type. That card is indexed by enum value afterwards, so its
 * rows must be added in enum order. The other tests use small views of their own for edge cases,
 * line limits, language switches and chip wrapping.
 */
#include "app/screens/board/cells/cell_value_view.h"
#include "app/board/cells/column_type.h"
#include "tests/app/board/cells/cells_fixture.h"
#include "kit/async/clock.h"

#include <QGridLayout>
#include <QLabel>

using namespace vl;
using vl::test::automated;
using vl::test::column;
using Rendering = CellValueView::Rendering;

namespace {

// Puts every test cell in row 3 with the id 12 before it, the two numbers that return in the
// unique id text "12-131-3". Without maxLines the view gets no explicit limit and falls back on
// its own rule for the type.
CellValueView::Cell cell(ViewerColumnDto c, const char* value, std::optional<int> maxLines = std::nullopt) {
    return {std::move(c), QString::fromUtf8(value), 12, 3, maxLines, false};
}

// A sample value for every type, as the service sends them.
const char* sampleValue(ColumnType type) {
    // The switch has no default label, so a compiler that warns about unhandled enumerators points
    // here when a type is added. A type not listed would get the empty string below.
    switch (type) {
    case ColumnType::textBlock:
        return "Quarterly review";
    case ColumnType::longTextBlock:
        return "Agenda: budget, hiring and the office move. Notes follow after the meeting.";
    case ColumnType::linkBlock:
        return "https://example.com/board";
    case ColumnType::phoneNumberBlock:
        return "010-1234-5678";
    case ColumnType::emailBlock:
        return "mina@example.com";
    case ColumnType::codeBlock:
        return "INV-2024-001";
    case ColumnType::passwordBlock:
        return "hunter2";
    case ColumnType::noteBlock:
        return R"({"title":"Kick-off notes"})";
    case ColumnType::numberBlock:
        return "1234567.5";
    case ColumnType::currencyBlock:
        return "42000";
    case ColumnType::percentageBlock:
        return "87.5";
    case ColumnType::periodBlock:
        // The start is a bare date while the end carries a time, so the two halves of the period
        // differ in form.
        return "2024-03-01~2024-03-05T10:00";
    case ColumnType::dateBlock:
        return "2024-03-05";
    case ColumnType::dateTimeBlock:
        return "2024-03-05T07:04";
    case ColumnType::timeBlock:
        return "09:30";
    case ColumnType::deadlineBlock:
        // Two days after the virtual clock set in ACardWithEveryType, which is where the expected
        // "D - 2" comes from.
        return R"({"date":"2024-01-03","completed":false})";
    case ColumnType::worldTimeBlock:
        return "Asia/Seoul";
    case ColumnType::singleSelectionBlock:
        return "Green";
    case ColumnType::multiSelectionBlock:
        // "Archived" is missing from the card's option list on purpose: a stored value that is no
        // longer an option must still get its chip.
        return "Red, Blue, Archived";
    case ColumnType::nationBlock:
        return "KR";
    case ColumnType::colorBlock:
        return "#0EA5E9";
    case ColumnType::userBlock:
        return "Kim Mina(12), Lee Jun(7)";
    case ColumnType::tagBlock:
        return "urgent";
    case ColumnType::voteBlock:
        return "5";
    case ColumnType::clickBlock:
        return "3";
    case ColumnType::progressBlock:
        return "60";
    case ColumnType::ratingBlock:
        return "4";
    case ColumnType::imageBlock:
        return R"([{"fileName":"site.png"}])";
    case ColumnType::fileBlock:
        // Three files, so the view shows the first name and counts the other two.
        return R"([{"fileName":"a.pdf"},{"fileName":"b.pdf"},{"fileName":"c.pdf"}])";
    case ColumnType::switchBlock:
        return "1";
    case ColumnType::checkboxBlock:
        return "checked";
    case ColumnType::uniqueIdBlock:
        // Nothing is stored for this type, yet text is expected: the view composes it from the ids
        // of the cell and its column.
        return "";
    case ColumnType::rowIdBlock:
        return "3";
    case ColumnType::timerBlock:
        return "01:20:00";
    case ColumnType::logBlock:
        return "created\nedited";
    case ColumnType::lastUpdateBlock:
        return "[Kim, 2024-03-05 10:00] status";
    case ColumnType::connectionBlock:
        return R"({"rowId":3,"value":"Acme"})";
    case ColumnType::rowConnectionBlock:
        return R"({"rowId":4,"value":"Globex"})";
    case ColumnType::dualBlock:
        return "left / right";
    case ColumnType::unknown:
        return "as typed";
    }
    return "";
}

// Searches the type map backwards, from type to key, and takes the first key that matches. A type
// without a key gets a name that is meant to match no entry, which is how the card obtains its row
// for ColumnType::unknown.
QString blockTypeOf(ColumnType type) {
    for (const auto& [key, meta] : blockTypeMap()) {
        // The key is copied with its explicit length, so it does not have to end in a null
        // character.
        if (meta->type == type)
            return QString::fromLatin1(key.data(), qsizetype(key.size()));
    }
    return QStringLiteral("mystery_block");
}

} // namespace

class CellValueViewTest : public vl::test::CellsTest {};

TEST_F(CellValueViewTest, ACardWithEveryType) {
    // The deadline text depends on the current time, so the clock is fixed before any view is
    // built. useClock is declared after clock and therefore ends first, while the clock it refers
    // to still exists.
    kit::VirtualClock clock(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::LocalTime).toMSecsSinceEpoch());
    kit::ScopedDefaultClock useClock(clock);
    QWidget card;
    card.setObjectName(QStringLiteral("cellCard"));
    card.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&card);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Every type gets the same options, so the unit also turns up where it looks odd, as in the
    // deadline and unique id texts checked below.
    const char* options = R"({"optionList":[{"label":"Red"},{"label":"Green"},{"label":"Blue"}],"unit":"원"})";
    for (int i = 0; i < kColumnTypeCount; ++i) {
        const auto type = static_cast<ColumnType>(i);
        const QString blockType = blockTypeOf(type);
        // Column ids are 100 plus the enum value. The unique id type has the value 31, so its
        // column is 131.
        auto c = column(blockType.toLatin1().constData(), options, 100 + i);
        c.columnName = columnTypeText(type).mid(11);
        auto* name = new QLabel(c.columnName);
        name->setProperty("textRole", "bodySmall");
        name->setFixedWidth(150);
        auto* view = new CellValueView(cell(c, sampleValue(type), 2));
        // The grid already belongs to card, so adding a widget makes it a child of card, which
        // deletes it at the end of the test.
        grid->addWidget(name, i, 0, Qt::AlignTop);
        grid->addWidget(view, i, 1);
    }
    // Two more rows: an automated check box and a value that cannot be computed.
    auto* automatedBox = new CellValueView(cell(automated(column("checkbox_block")), "checked"));
    grid->addWidget(new QLabel(QStringLiteral("automated check box")), kColumnTypeCount, 0);
    grid->addWidget(automatedBox, kColumnTypeCount, 1);
    // The value 12 would be readable as a number; only the cannotCompute flag makes this row
    // special.
    auto broken = cell(automated(column("number_block")), "12");
    broken.cannotCompute = true;
    grid->addWidget(new QLabel(QStringLiteral("cannot compute")), kColumnTypeCount + 1, 0);
    grid->addWidget(new CellValueView(broken), kColumnTypeCount + 1, 1);
    card.resize(460, card.sizeHint().height());
    card.show();
    saveBothThemes(card, QStringLiteral("board_cells_card"));

    // findChildren returns the views in the order they were added, so views[i] is the view of type
    // i and the two extra rows come last. Adding a view before or inside the loop above would
    // shift every index below.
    const auto views = card.findChildren<CellValueView*>();
    // An assertion that stops the test, because the indexing below would otherwise run past a list
    // that is too short.
    ASSERT_EQ(views.size(), kColumnTypeCount + 2);
    for (const CellValueView* view : views) {
        // Nothing anywhere shows the password in the clear.
        EXPECT_FALSE(view->shownText().contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(view->accessibleName().contains(QStringLiteral("hunter2")));
        EXPECT_GT(view->height(), 0);
    }
    // Six bullets for the seven characters of "hunter2": the mask does not give away the length.
    EXPECT_EQ(views[int(ColumnType::passwordBlock)]->shownText(), "••••••");
    EXPECT_EQ(views[int(ColumnType::multiSelectionBlock)]->chipLabels(), QStringList({"Red", "Blue", "Archived"}));
    EXPECT_EQ(views[int(ColumnType::fileBlock)]->shownText(), "a.pdf +2 more");
    EXPECT_EQ(views[int(ColumnType::noteBlock)]->rendering(), Rendering::note);
    EXPECT_EQ(views[int(ColumnType::deadlineBlock)]->shownText(), "D - 2 원");
    // Made of the cell's 12, the column id 131 and row 3, followed by the unit.
    EXPECT_EQ(views[int(ColumnType::uniqueIdBlock)]->shownText(), "12-131-3 원");
    EXPECT_EQ(views[int(ColumnType::numberBlock)]->shownText(), "1,234,567.5원");
    EXPECT_TRUE(views[int(ColumnType::checkboxBlock)]->isOn());
    EXPECT_EQ(views[int(ColumnType::unknown)]->shownText(), "as typed");
}

TEST_F(CellValueViewTest, RenderingsFollowTheCell) {
    struct Case {
        const char* name;
        CellValueView::Cell cell;
        Rendering rendering;
        const char* text;
    };
    // One line per case: the cell, the rendering it must choose and the text it must show.
    // Unreadable or blank content ends in the empty mark, while check boxes and switches keep
    // their shape even when off.
    const Case cases[] = {
        {"empty text", cell(column("text_block"), "  "), Rendering::empty, "—"},
        {"empty password", cell(column("password_block"), ""), Rendering::empty, "—"},
        {"unchecked box", cell(column("checkbox_block"), "unchecked"), Rendering::checkbox, ""},
        {"switch", cell(column("switch_block"), "true"), Rendering::toggleSwitch, ""},
        // Calculated check boxes and switches are still drawn as such, never as the empty mark.
        {"automated switch", cell(automated(column("switch_block")), "1"), Rendering::toggleSwitch, ""},
        {"rollup check box", cell(column("checkbox_block", R"({"rollupSource":"tasks.done"})"), "checked"),
         Rendering::checkbox, ""},
        {"select chip not among the options",
         cell(column("single_selection_block", R"({"optionList":[{"label":"Red"}]})"), "Purple"), Rendering::chips, ""},
        {"no select value", cell(column("multi_selection_block"), "[]"), Rendering::empty, "—"},
        {"untitled note", cell(column("note_block"), R"({"title":"  "})"), Rendering::note, "New Note"},
        {"one image", cell(column("image_block"), R"([{"fileName":"p.png"}])"), Rendering::files, "p.png"},
        {"no files", cell(column("file_block"), "garbage"), Rendering::empty, "—"},
        {"unique id without row", {column("unique_id_block"), "", 12, std::nullopt, {}, false}, Rendering::empty, "—"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure inside the loop, since all cases share the same
        // checks.
        SCOPED_TRACE(c.name);
        CellValueView view(c.cell);
        EXPECT_EQ(view.rendering(), c.rendering);
        // Check boxes, switches and chips are judged by their rendering alone, so the empty text
        // in their table lines is a filler and not an expectation.
        if (c.rendering != Rendering::checkbox && c.rendering != Rendering::toggleSwitch &&
            c.rendering != Rendering::chips) {
            EXPECT_EQ(view.shownText(), QString::fromUtf8(c.text));
        }
    }
    EXPECT_TRUE(CellValueView(cell(automated(column("switch_block")), "1")).isOn());
    // The accepted words differ by type: "1" turns a switch on but leaves a check box off, which
    // needs "checked".
    EXPECT_FALSE(CellValueView(cell(column("checkbox_block"), "1")).isOn());

    // The failed calculation takes precedence over the type, so this password cell shows neither
    // its value nor the password mask.
    auto broken = cell(automated(column("password_block")), "secret");
    broken.cannotCompute = true;
    CellValueView cannot(broken);
    EXPECT_EQ(cannot.rendering(), Rendering::cannotCompute);
    EXPECT_EQ(cannot.shownText(), "계산 불가");
}

TEST_F(CellValueViewTest, LinesAreLimitedAndTextsFollowTheLanguage) {
    const char* longText =
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen twenty";
    CellValueView limited(cell(column("long_text_block"), longText, 2));
    CellValueView open(cell(column("long_text_block"), longText));
    // Measured with the theme's body font rather than the widget's default one, because the
    // expected heights are exact multiples of this line spacing.
    const int line = QFontMetrics(kit::theme::ThemeManager::instance().current().font(kit::theme::TextRole::BodyMedium,
                                                                                      limited.font()))
                         .lineSpacing();
    EXPECT_EQ(limited.heightForWidth(120), 2 * line);
    // Shows that the text really needs more than two lines at this width; without it the check
    // above could pass with no limit at work.
    EXPECT_GT(open.heightForWidth(120), 2 * line);
    // A note keeps to two lines unless told otherwise.
    CellValueView note(cell(column("note_block"), longText));
    EXPECT_LE(note.heightForWidth(140), 2 * line);

    CellValueView files(
        cell(column("file_block"), R"([{"fileName":"a.pdf"},{"fileName":"b.pdf"},{"fileName":"c.pdf"}])"));
    CellValueView untitled(cell(column("note_block"), ""));
    CellValueView number(cell(column("number_block"), "1234.5"));
    EXPECT_EQ(files.shownText(), "a.pdf +2 more");
    // The views were built before the switch, so the same objects must replace their texts.
    // Processing events first lets pending change notifications reach them.
    scope_->setLocale(QStringLiteral("ko"));
    QApplication::processEvents();
    EXPECT_EQ(files.shownText(), "a.pdf 외 2개");
    EXPECT_EQ(untitled.shownText(), "새 노트");
    scope_->setLocale(QStringLiteral("ja"));
    QApplication::processEvents();
    EXPECT_EQ(files.shownText(), "a.pdf ほか2件");
    scope_->setLocale(QStringLiteral("zh"));
    QApplication::processEvents();
    EXPECT_EQ(files.shownText(), "a.pdf 等 2 个");
    EXPECT_EQ(untitled.shownText(), "新建笔记");
    // The number keeps its comma grouping and decimal point under the last language set.
    EXPECT_EQ(number.shownText(), "1,234.5");
}

TEST_F(CellValueViewTest, ChipsWrapAndStandAlone) {
    const auto tags = column("multi_selection_block");
    CellValueView view(cell(tags, "Alpha, Beta, Gamma, Delta, Epsilon"));
    // At 2000 pixels all five chips fit side by side, which gives the height of a single row.
    const int oneLine = view.heightForWidth(2000);
    EXPECT_GT(view.heightForWidth(120), 2 * oneLine); // wraps onto more lines when narrow
    SelectChip chip(QStringLiteral("Archived"));
    // A chip on its own is as tall as a one-row view, so the view adds no height around its chips.
    EXPECT_EQ(chip.sizeHint().height(), oneLine);
    EXPECT_EQ(chip.accessibleName(), "Archived");
    // The second argument is an upper bound on the width, which a long label must not exceed.
    EXPECT_LE(SelectChip::chipSize(QStringLiteral("A very long label indeed"), 60, chip.font()).width(), 60);
}

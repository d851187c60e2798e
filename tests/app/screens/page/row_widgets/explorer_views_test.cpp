// The data explorer, last-update, file explorer and auto-import widgets: the table list with its one
// expanded section, the recent-first order, the change lines, the file groups with their retry, and the
// disabled import button.
#include "app/screens/board/grid/grid_board_view.h"
#include "app/screens/page/widgets/explorer_views.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "tests/app/screens/page/row_widgets/row_widgets_fixture.h"

#include <QPushButton>

namespace vl::test {
namespace {

// Builds one table entry for the fake service. An absent row count or update time stays unset
// instead of becoming 0 or an empty string, and the tests below rely on that difference.
DataTableDto table(std::int64_t id, const char* name, std::optional<std::int64_t> rows,
                   std::optional<const char*> updatedAt) {
    DataTableDto t;
    t.dataTableId = id;
    t.name = QString::fromUtf8(name);
    t.rowCount = rows;
    if (updatedAt)
        t.updatedAt = QString::fromUtf8(*updatedAt);
    return t;
}

// Keeps an absent value (nullopt) apart from an empty one (""), so a test can feed both to the
// change list. The time is passed on as written, in whatever precision the caller chose.
LastUpdateDto change(const char* column, std::optional<const char*> value, const char* at) {
    LastUpdateDto c;
    c.columnName = QString::fromUtf8(column);
    if (value)
        c.value = QString::fromUtf8(*value);
    c.updatedAt = QString::fromUtf8(at);
    return c;
}

// Wraps fixed text as a title function that ignores the localizations it is given, so switching
// the locale in a test leaves the title alone. The closure holds its own QString and does not
// depend on the caller's pointer.
LocalizedTitle titled(const char* text) {
    return [t = QString::fromUtf8(text)](const AppLocalizations&) { return t; };
}

TEST(ExplorerText, UpdateTimesAndRecentTables) {
    // The time is cut to minutes and the T becomes a space, with no shift of time zone: 09:30 with
    // a Z stays 09:30. A bare date passes through unchanged.
    EXPECT_EQ(lastUpdateTimeText(QStringLiteral("2024-05-01T09:30:00.000Z")), QStringLiteral("2024-05-01 09:30"));
    EXPECT_EQ(lastUpdateTimeText(QStringLiteral("2024-05-01")), QStringLiteral("2024-05-01"));
    EXPECT_EQ(lastUpdateTimeText(QStringLiteral("2024-05-01 09:30:12")), QStringLiteral("2024-05-01 09:30"));

    // Twelve tables: the ten latest, those without a time last.
    QList<DataTableDto> copy;
    // Table i gets day i, padded to two digits, so ids 1 to 10 run from the oldest to the newest
    // and comparing the dates as text gives the same order as comparing them as dates.
    for (int i = 1; i <= 10; ++i) {
        DataTableDto t = table(i, "t", std::nullopt, std::nullopt);
        t.updatedAt = QStringLiteral("2024-05-%1").arg(i, 2, 10, QLatin1Char('0'));
        copy.append(t);
    }
    // After both insertions the ids stand as 12, 1, 2, 3, 11, 4 to 10. The tables without a time
    // sit at the front and in the middle, so a result that merely kept the input order would fail.
    copy.insert(3, table(11, "no time", std::nullopt, std::nullopt));
    copy.insert(0, table(12, "no time", std::nullopt, std::nullopt));
    // With true the list is sorted newest first and then cut to ten: 10 down to 1 remain, and 11
    // and 12 drop off the end.
    const QList<DataTableDto> recent = explorerTables(copy, true);
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first().dataTableId, 10);
    EXPECT_EQ(recent.last().dataTableId, 1);
    // With false nothing is cut or sorted: all twelve come back, with 12 still in front.
    const QList<DataTableDto> all = explorerTables(copy, false);
    EXPECT_EQ(all.size(), 12);
    EXPECT_EQ(all.first().dataTableId, 12);
    // With fewer than ten, the tables without a time come last.
    const QList<DataTableDto> few = explorerTables(copy.mid(0, 4), true);
    EXPECT_EQ(few.last().dataTableId, 12);
}

TEST(ExplorerText, ChangeValuesStopAtTwoLines) {
    // Sixty words cannot fit on two lines at 200, so the second line has to end in an ellipsis
    // (U+2026).
    rowparts::LineLimitedLabel longValue(QStringLiteral("word ").repeated(60).trimmed(), 2);
    const QStringList lines = longValue.shownLines(200);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // The shortening applies only to the lines shown; the label's own text keeps every word.
    EXPECT_EQ(longValue.text(), longValue.fullText());
    // Line breaks in the value count as lines too. "b" would fit easily, yet it ends in an
    // ellipsis because "c" was left out.
    rowparts::LineLimitedLabel threeLines(QStringLiteral("a\nb\nc"), 2);
    EXPECT_EQ(threeLines.shownLines(200).size(), 2);
    EXPECT_TRUE(threeLines.shownLines(200)[1].endsWith(QChar(0x2026)));
    rowparts::LineLimitedLabel shortValue(QStringLiteral("Done"), 2);
    EXPECT_EQ(shortValue.shownLines(200), QStringList{QStringLiteral("Done")});
}

class ExplorerTest : public RowWidgetTest {
protected:
    void SetUp() override {
        RowWidgetTest::SetUp();
        // The service order is 104, 105, 106, while newest first gives 105, 104, 106, so a test
        // can tell the two apart. 105 has no row count and 106 has no update time, which covers
        // both absent cases.
        views->tables = {table(104, "Support tickets", 75, "2026-05-10T08:00:00Z"),
                         table(105, "Team tasks", std::nullopt, "2026-05-12T10:15:00Z"),
                         table(106, "Budget", 4, std::nullopt)};
    }
    // Finds the clickable line of one section by going through the section's object name first,
    // since every section's line is named sectionLine. It returns null when the section does not
    // exist, so callers wait for the list before clicking.
    static rowparts::TapArea* line(QWidget* in, const QString& section) {
        auto* frame = in->findChild<QWidget*>(section);
        return frame ? frame->findChild<rowparts::TapArea*>(QStringLiteral("sectionLine")) : nullptr;
    }
};

TEST_F(ExplorerTest, DataExplorerExpandsOneTableAtATimeWithItsGrid) {
    fill(3);
    auto* view =
        place(new DataExplorerView(*container, QStringLiteral("Overview"), titled("Data explorer"), services()));
    GroupList* list = view->list();
    ASSERT_TRUE(until([&] { return list->face() == GroupList::Face::Tables; }));
    ASSERT_EQ(list->shownTables().size(), 3);
    EXPECT_EQ(list->shownTables().first().dataTableId, 104); // the service's order
    // This pointer is used again after the locale changes, so the section must be updated in place
    // and not rebuilt. The count label is looked up afresh each time.
    auto* first = view->findChild<QWidget*>(QStringLiteral("group-104"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("sectionCount"))->text(), QStringLiteral("75 rows"));
    // Without a row count the label is missing altogether; it does not read "0 rows".
    EXPECT_EQ(
        view->findChild<QWidget*>(QStringLiteral("group-105"))->findChild<QLabel*>(QStringLiteral("sectionCount")),
        nullptr);
    scope_->setLocale(QStringLiteral("ko"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("sectionCount"))->text(), QStringLiteral("75행"));
    scope_->setLocale(QStringLiteral("en"));

    QTest::mouseClick(line(view, QStringLiteral("group-104")), Qt::LeftButton);
    EXPECT_EQ(list->expandedId(), 104);
    // The grid appears before its rows have loaded, so the wait checks the grid, then its
    // controller, then the three rows that match fill(3).
    ASSERT_TRUE(until([&] {
        auto* grid = view->findChild<GridBoardView*>();
        return grid && grid->controller() && grid->controller()->rows().size() == 3;
    }));
    auto* grid = view->findChild<GridBoardView*>();
    EXPECT_FALSE(grid->controller()->widgetId().has_value()); // loaded without a widget id
    saveBothThemes(*window, QStringLiteral("data_explorer"));

    // Another table closes the first; the same table again closes it.
    QTest::mouseClick(line(view, QStringLiteral("group-105")), Qt::LeftButton);
    settle();
    EXPECT_EQ(list->expandedId(), 105);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("group-104"))->findChild<GridBoardView*>(), nullptr);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("group-105"))->findChild<GridBoardView*>(), nullptr);
    // The section line must also work from the keyboard: Space on the focused line closes the open
    // section just as a click does.
    auto* again = line(view, QStringLiteral("group-105"));
    again->setFocus();
    QTest::keyClick(again, Qt::Key_Space);
    settle();
    EXPECT_FALSE(list->expandedId().has_value());
    EXPECT_EQ(view->findChild<GridBoardView*>(), nullptr);
    // The table list is fetched once for the whole test. Expanding, closing and changing the
    // locale all work on the list already loaded.
    EXPECT_EQ(views->calls.count(QStringLiteral("groups")), 1);
}

TEST_F(ExplorerTest, EmptyAndFailedTableLists) {
    // The tables are cleared before either view is placed, so both load an empty list. The same
    // label name carries a different text in each view.
    views->tables.clear();
    auto* empty = place(new DataExplorerView(*container, std::nullopt, titled("Data explorer"), services()));
    ASSERT_TRUE(until([&] { return empty->list()->face() == GroupList::Face::Empty; }));
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("explorerEmpty"))->text(), QStringLiteral("No tables"));
    auto* noChanges = place(new LastUpdateView(titled("Last update"), services()));
    ASSERT_TRUE(until([&] { return noChanges->list()->face() == GroupList::Face::Empty; }));
    EXPECT_EQ(noChanges->findChild<QLabel*>(QStringLiteral("explorerEmpty"))->text(),
              QStringLiteral("No recent changes"));

    // Set only after both earlier views have reached their Empty face, so that the failure reaches
    // the third view alone.
    views->fail = std::make_exception_ptr(std::runtime_error("down"));
    auto* failed = place(new LastUpdateView(titled("Last update"), services()));
    ASSERT_TRUE(until([&] { return failed->list()->face() == GroupList::Face::Failed; }));
    EXPECT_FALSE(failed->findChild<QLabel*>(QStringLiteral("explorerError"))->text().isEmpty());
    EXPECT_EQ(failed->findChild<QPushButton*>(), nullptr); // no retry for the list
}

TEST_F(ExplorerTest, LastUpdateListsTheLatestTablesAndTheirChanges) {
    // The three changes cover a real value, an absent one and an empty one; the last two both show
    // a dash. Their times come with milliseconds, as a bare date and with minutes only.
    views->updates.insert(105, {change("Status", "Done", "2026-05-12T10:15:00.000Z"),
                                change("Owner", std::nullopt, "2026-05-12"), change("Notes", "", "2026-05-11T07:00Z")});
    // Holds back the answer so that the pending state and its progress indicator can be observed.
    // It must be set before the click that sends the request and is released further down.
    views->holdUpdates = true;
    auto* view = place(new LastUpdateView(titled("Last update"), services()));
    ASSERT_TRUE(until([&] { return view->list()->face() == GroupList::Face::Tables; }));
    QList<std::int64_t> order;
    for (const auto& t : view->list()->shownTables())
        order << t.dataTableId;
    // Newest first, unlike the data explorer, which keeps 104 in front; 106 has no time and comes
    // last.
    EXPECT_EQ(order, (QList<std::int64_t>{105, 104, 106}));

    QTest::mouseClick(line(view, QStringLiteral("group-105")), Qt::LeftButton);
    settle();
    // A search by type alone is enough because only one section is open at a time. The same
    // section object is then followed from pending to loaded.
    auto* section = view->findChild<LastUpdateSection*>();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isPending());
    EXPECT_NE(section->findChild<QWidget*>(QStringLiteral("explorerProgress")), nullptr);
    views->holdUpdates = false;
    ASSERT_TRUE(until([&] { return !section->isPending(); }));
    settle();
    const auto values = section->findChildren<QLabel*>(QStringLiteral("lastUpdateValue"));
    const auto times = section->findChildren<QLabel*>(QStringLiteral("lastUpdateTime"));
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0]->text(), QStringLiteral("Done"));
    EXPECT_EQ(values[1]->text(), QStringLiteral("—"));
    EXPECT_EQ(values[2]->text(), QStringLiteral("—"));
    EXPECT_EQ(times[0]->text(), QStringLiteral("2026-05-12 10:15"));
    EXPECT_EQ(times[1]->text(), QStringLiteral("2026-05-12"));
    saveBothThemes(*window, QStringLiteral("last_update"));

    // Every expansion asks again; a table without changes says so.
    QTest::mouseClick(line(view, QStringLiteral("group-104")), Qt::LeftButton);
    ASSERT_TRUE(until([&] {
        auto* label = view->findChild<QLabel*>(QStringLiteral("lastUpdateEmpty"));
        return label && label->text() == QStringLiteral("No recent changes");
    }));
    QTest::mouseClick(line(view, QStringLiteral("group-105")), Qt::LeftButton);
    settle();
    EXPECT_EQ(views->calls.count(QStringLiteral("updates 105")), 2);
}

TEST_F(ExplorerTest, FileExplorerListsGroupsAndRetriesAFailedFileList) {
    FileGroupDto receipts;
    receipts.category = QStringLiteral("form");
    receipts.identifier = QStringLiteral("17");
    receipts.title = QStringLiteral("Expense receipts");
    receipts.fileCount = 2;
    FileGroupDto contracts = receipts;
    contracts.category = QStringLiteral("viewer");
    contracts.identifier = QStringLiteral("104");
    contracts.title = QStringLiteral("Contracts");
    contracts.fileCount = 1;
    views->groups_ = {receipts, contracts};
    FileItemDto pdf;
    pdf.id = 1;
    pdf.name = QStringLiteral("summary.pdf");
    pdf.uri = QStringLiteral("/files/summary.pdf");
    pdf.size = 2048;
    FileItemDto sheet = pdf;
    sheet.id = 2;
    sheet.name = QStringLiteral("march.xlsx");
    files->byIdentifier.insert(QStringLiteral("17"), {pdf, sheet});
    files->byIdentifier.insert(QStringLiteral("104"), {pdf});

    auto* view = place(new FileExplorerView(*container, titled("File explorer"), services()));
    ASSERT_TRUE(until([&] { return view->face() == FileExplorerView::Face::Groups; }));
    // The view's key is the identifier followed by the category, "17" and "form" giving "17form".
    // The call log below puts them the other way round, as "form 17".
    auto* first = view->findChild<QWidget*>(QStringLiteral("fileGroup-17form"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("sectionCount"))->text(), QStringLiteral("2"));

    // Makes just the next file request fail. It has to be set before the click, because expanding
    // the group is what sends the request.
    files->failures = 1;
    QTest::mouseClick(line(view, QStringLiteral("fileGroup-17form")), Qt::LeftButton);
    EXPECT_EQ(view->expandedKey(), QStringLiteral("17form"));
    ASSERT_TRUE(until([&] { return view->findChild<QPushButton*>(QStringLiteral("fileExplorerRetry")) != nullptr; }));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("fileExplorerError"))->text().isEmpty());
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("fileExplorerRetry")), Qt::LeftButton);
    ASSERT_TRUE(until([&] {
        auto* body = view->findChild<FileListBody*>();
        return body && body->findChildren<QWidget*>(QStringLiteral("fileRow")).size() == 2;
    }));
    // Two equal entries: the failed request and the one sent by the retry button, which reloads
    // the same group while it stays open.
    EXPECT_EQ(files->calls, (QStringList{QStringLiteral("form 17"), QStringLiteral("form 17")}));
    saveBothThemes(*window, QStringLiteral("file_explorer"));

    // Another group closes the first and asks for its own list; reopening asks again.
    QTest::mouseClick(line(view, QStringLiteral("fileGroup-104viewer")), Qt::LeftButton);
    // The body is searched for inside the second group, because a search of the whole view could
    // still match the first group's list.
    ASSERT_TRUE(until([&] {
        auto* body = view->findChild<QWidget*>(QStringLiteral("fileGroup-104viewer"))->findChild<FileListBody*>();
        return body != nullptr;
    }));
    EXPECT_EQ(first->findChild<FileListBody*>(), nullptr);
    QTest::mouseClick(line(view, QStringLiteral("fileGroup-17form")), Qt::LeftButton);
    settle();
    // The three requests are the failed one, the retry and this reopening, so a list loaded
    // earlier is not reused.
    EXPECT_EQ(files->calls.count(QStringLiteral("form 17")), 3);
    QTest::mouseClick(line(view, QStringLiteral("fileGroup-17form")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->expandedKey().has_value());
}

TEST_F(ExplorerTest, FileExplorerEmptyAndFailed) {
    auto* empty = place(new FileExplorerView(*container, titled("File explorer"), services()));
    ASSERT_TRUE(until([&] { return empty->face() == FileExplorerView::Face::Empty; }));
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("explorerEmpty"))->text(), QStringLiteral("No files"));
    views->fail = std::make_exception_ptr(std::runtime_error("down"));
    auto* failed = place(new FileExplorerView(*container, titled("File explorer"), services()));
    ASSERT_TRUE(until([&] { return failed->face() == FileExplorerView::Face::Failed; }));
    EXPECT_NE(failed->findChild<QLabel*>(QStringLiteral("explorerError")), nullptr);
}

TEST_F(ExplorerTest, AutoImportShowsADisabledButton) {
    struct Case {
        const char* properties;
        const char* label;
    };
    // An empty label, a label that is not a string and a missing label all fall back to the
    // default text.
    const Case cases[] = {
        {R"({"label":"Import sales"})", "Import sales"},
        {R"({"label":""})", "Auto import"},
        {R"({"label":3})", "Auto import"},
        {R"({})", "Auto import"},
    };
    for (const Case& c : cases) {
        // These views are never placed in the window, so nothing else owns them and the loop
        // deletes each one. Their children can be checked right after construction, with no
        // loading to wait for.
        auto* view = new AutoImportView(widgetOf("autoImport", c.properties, std::nullopt));
        auto* button = view->findChild<QPushButton*>(QStringLiteral("autoImportButton"));
        EXPECT_EQ(button->text(), QString::fromUtf8(c.label)) << c.properties;
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("autoImportNote"))->text(),
                  QStringLiteral("Available on the web"));
        delete view;
    }
    // With no label set, the button shows the default text, which must follow a locale change made
    // after the widget was placed.
    place(new AutoImportView(widgetOf("autoImport", "{}", std::nullopt)));
    scope_->setLocale(QStringLiteral("ja"));
    saveBothThemes(*window, QStringLiteral("auto_import_ja"));
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("autoImportButton"))->text(),
              QStringLiteral("自動インポート"));
    // The widget shows its button and note without asking the view service for anything.
    EXPECT_TRUE(views->calls.isEmpty());
}

} // namespace
} // namespace vl::test

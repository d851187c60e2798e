// The one-row and explorer widgets against the real dev services: a sales lead shown as a block and
// edited in the row sheet, the newest lead by its update time, the table list with its latest changes,
// and the file groups with their files.
#include "app/screens/board/cells/cell_value_view.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "app/board/table_write_access.h"
#include "app/screens/page/widgets/explorer_views.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "kit/async/detached.h"
#include "kit/ui/modal_overlay.h"
#include "tests/app/screens/me/dev_services.h"
#include "tests/support/page_list.h"

#include <boost/json/parse.hpp>

#include <QLabel>
#include <QScrollArea>

namespace vl::test {
namespace {

class RowWidgetsDevServicesTest : public MeDevServicesTest {
protected:
    // Calls MeTest::SetUp() directly, then starts this fixture's own services and signs in as the
    // owner. The order is fixed, since signing in needs running services. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("owner@velmora.test")));
    }
    // Handles events while it waits and returns as soon as the condition holds, or false after ten
    // seconds of real time.
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

    template <class View>
    View* place(View* view) {
        show(inPageList(view));
        return view;
    }

    // Describes a widget on table 101, the sales leads. The properties must be a JSON object, or
    // parsing throws and the test fails.
    static WidgetConfigDto leads(const char* type, const char* propsJson) {
        WidgetConfigDto widget;
        widget.id = QStringLiteral("w-leads");
        widget.type = QString::fromLatin1(type);
        widget.properties = boost::json::parse(propsJson).as_object();
        widget.dataTableId = 101;
        return widget;
    }

    test::DevServices services;
};

// The steps build on each other: the edit made in the sheet is what turns lead 1 into the most
// recently modified one for the log widget that follows.
TEST_F(RowWidgetsDevServicesTest, BlockEditsTheOldestLeadAndTheNewestFollows) {
    auto* block = place(new OneRowWidget(*container, leads("block", R"({"columnIds":[1,3,6]})"),
                                         QStringLiteral("Sales"), RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return !block->isLoading(); }));
    ASSERT_EQ(block->face(), OneRowWidget::Face::Block);
    EXPECT_EQ(block->row()->rowNum, 1);
    const auto values = block->findChildren<CellValueView*>(QStringLiteral("blockValue"));
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0]->cell().value, QStringLiteral("Northwind Trading"));
    EXPECT_EQ(block->findChildren<QLabel*>(QStringLiteral("blockAutoBadge")).size(), 1);
    // Whether the table may be written is answered separately from the row, so the test waits for
    // that answer before opening the sheet. Only its arrival is checked here; the edit below shows
    // that writing works.
    ASSERT_TRUE(until([&] { return readTableWriteAllowed(*container, 101).has_value(); }));
    saveBothThemes(*window, QStringLiteral("one_row_dev_services"));

    // The amount goes to 20000 and the service recalculates the weighted column.
    QTest::mouseClick(block->findChild<rowparts::TapArea*>(QStringLiteral("rowWidgetTap")), Qt::LeftButton);
    ASSERT_TRUE(until([] { return kit::ui::ModalOverlay::topmost() != nullptr; }));
    auto* sheet = kit::ui::ModalOverlay::topmost()->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    GridCellField* amount = sheet->field(3);
    test::await(amount->startEdit());
    ASSERT_TRUE(amount->isEditing());
    test::await(amount->save(QStringLiteral("20000")));
    EXPECT_FALSE(amount->errorText().has_value());
    kit::ui::ModalOverlay::topmost()->finish();
    // The block gets the new amount after the sheet has closed, so the test polls for it.
    ASSERT_TRUE(until([&] { return block->row()->cells.value(QStringLiteral("3")) == QStringLiteral("20000"); }));
    // Checks only that the weighted value is no longer 6000, which leaves the exact figure to the
    // service.
    EXPECT_NE(block->row()->cells.value(QStringLiteral("6")), QStringLiteral("6000"));

    // Lead 1 is now the most recently modified one.
    auto* newest = place(
        new OneRowWidget(*container, leads("logExtended", R"({"columnId":1,"defaultDisplayRow":"recentModified"})"),
                         std::nullopt, RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return !newest->isLoading(); }));
    ASSERT_EQ(newest->face(), OneRowWidget::Face::Extended);
    // Row 1 is also the oldest, so the row number alone would not tell the two modes apart.
    EXPECT_EQ(newest->row()->rowNum, 1);
    EXPECT_EQ(newest->findChild<QLabel*>(QStringLiteral("rowWidgetListing"))->text(),
              QStringLiteral("  1  Northwind Trading"));

    // A row number the table does not have.
    auto* missing = place(new OneRowWidget(
        *container, leads("voteExtended", R"({"columnId":1,"defaultDisplayRow":"specificRow","specificRowId":999})"),
        std::nullopt, RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return !missing->isLoading(); }));
    // The id is valid but has no row, so the widget stays empty and does not fall back to the
    // oldest lead.
    EXPECT_EQ(missing->face(), OneRowWidget::Face::NoRow);
}

TEST_F(RowWidgetsDevServicesTest, ExplorersListTablesChangesAndFiles) {
    // A title is a function of the localizations; this one ignores them and gives the same text in
    // any language.
    const LocalizedTitle title = [](const AppLocalizations&) { return QStringLiteral("Explorer"); };
    auto* data =
        place(new DataExplorerView(*container, QStringLiteral("Overview"), title, RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return data->list()->face() == GroupList::Face::Tables; }));
    // A lower bound, so further tables in the services do not break the test.
    ASSERT_GE(data->list()->shownTables().size(), 3);
    data->list()->toggle(101);
    // Opening the group brings in the grid, its controller and the rows one after another, so each
    // is checked before the next is used.
    ASSERT_TRUE(until([&] {
        auto* grid = data->findChild<GridBoardView*>();
        return grid && grid->controller() && grid->controller()->rows().size() == 5;
    }));
    saveBothThemes(*window, QStringLiteral("data_explorer_dev_services"));

    auto* last = place(new LastUpdateView(title, RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return last->list()->face() == GroupList::Face::Tables; }));
    // The list of latest changes shows at most ten tables.
    EXPECT_LE(last->list()->shownTables().size(), 10);
    last->list()->toggle(101);
    ASSERT_TRUE(until([&] {
        auto* section = last->findChild<LastUpdateSection*>();
        // The section exists before its changes have arrived, so finding it is not enough.
        return section && !section->isPending();
    }));
    // The lines are widgets of another class than QLabel. Searching for QWidget matches every
    // widget class, so the next check finds the three lines that this one must not.
    EXPECT_EQ(last->findChildren<QLabel*>(QStringLiteral("lastUpdateLine")).size(), 0);
    EXPECT_EQ(last->findChildren<QWidget*>(QStringLiteral("lastUpdateLine")).size(), 3);
    saveBothThemes(*window, QStringLiteral("last_update_dev_services"));

    auto* files = place(new FileExplorerView(*container, title, RowWidgetServices::from(*container)));
    ASSERT_TRUE(until([&] { return files->face() == FileExplorerView::Face::Groups; }));
    ASSERT_EQ(files->groups().size(), 3);
    // File groups are opened by a text key, whereas the table lists above take the table number.
    files->toggle(QStringLiteral("12form"));
    // The body can appear before its files, so the wait covers the three rows as well.
    ASSERT_TRUE(until([&] {
        auto* body = files->findChild<FileListBody*>();
        return body && body->findChildren<QWidget*>(QStringLiteral("fileRow")).size() == 3;
    }));
    saveBothThemes(*window, QStringLiteral("file_explorer_dev_services"));
}

} // namespace
} // namespace vl::test

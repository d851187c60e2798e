#include "app/board/board_config.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace vl {
namespace {

boost::json::object obj(const char* json) { return boost::json::parse(json).as_object(); }

std::optional<boost::json::object> setting(const char* json) { return obj(json); }

TEST(BoardConfig, EditableUnlessDeniedOrReadOnly) {
    struct Case {
        const char* props;
        std::optional<bool> allowed;
        bool editable;
    } cases[] = {
        {"{}", std::nullopt, true},
        {"{}", true, true},
        {"{}", false, false},
        {R"({"mainGridViewConfig": {"isReadOnly": true}})", true, false},
        {R"({"mainGridViewConfig": {"isReadOnly": "true"}})", true, true}, // only the boolean counts
        {R"({"mainGridViewConfig": true})", std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boardCanEdit(obj(c.props), c.allowed), c.editable) << c.props;
}

TEST(BoardConfig, TitleFollowsTheFirstSwitchThatIsOn) {
    const QString page = QStringLiteral("Page");
    const QString table = QStringLiteral("Leads");
    struct Case {
        const char* props;
        std::optional<QString> title;
    } cases[] = {
        {R"({"hideTitle": true, "titleUsePageTitle": true})", std::nullopt},
        {R"({"titleUsePageTitle": true, "widgetTitle": "W"})", page},
        {R"({"titleUseTableTitle": true, "widgetTitle": "W"})", table},
        {R"({"widgetTitle": ""})", QString()},
        {R"({"widgetTitle": 5})", table},
        {R"({"hideTitle": "yes", "widgetTitle": "W"})", QStringLiteral("W")},
        {"{}", table},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveBoardTitle(obj(c.props), page, table), c.title) << c.props;
    EXPECT_EQ(resolveBoardTitle(obj(R"({"titleUsePageTitle": true})"), std::nullopt, table), std::nullopt);
}

TEST(BoardConfig, LockedRows) {
    struct Case {
        const char* setting;
        bool locked;
    } cases[] = {
        {R"({"rowState": {"hidden": true}})", true},
        {R"({"rowState": {"inheritedLock": true}})", true},
        {R"({"rowState": {"locked": false, "inheritedHidden": true}})", true},
        {R"({"rowState": {"locked": "true"}})", false},
        {R"({"rowState": [true]})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        ViewerRowDto row;
        row.setting = obj(c.setting);
        EXPECT_EQ(isRowLocked(row), c.locked) << c.setting;
    }
    EXPECT_FALSE(isRowLocked(ViewerRowDto{}));
}

TEST(BoardConfig, ExcludedColumnsTakeNumbersAndNumericTexts) {
    EXPECT_EQ(excludedColumnIds(obj(R"({"excludeColumnIds": [3, "4", 5.9, "x", null, {}, true]})")),
              (QSet<std::int64_t>{3, 4, 5}));
    EXPECT_TRUE(excludedColumnIds(obj(R"({"excludeColumnIds": "3"})")).isEmpty());
    EXPECT_TRUE(excludedColumnIds(obj("{}")).isEmpty());
}

TEST(BoardConfig, SubGridTable) {
    struct Case {
        const char* setting;
        std::optional<std::int64_t> table;
    } cases[] = {
        {R"({"subGridSharedConfig": {"subGridField": "12"}})", 12},
        {R"({"subGridSharedConfig": {"subGridField": 12.7, "enabled": true}})", 12},
        {R"({"subGridSharedConfig": {"subGridField": "12", "enabled": false}})", std::nullopt},
        {R"({"subGridSharedConfig": {"subGridField": 12, "subGridInactive": true}})", std::nullopt},
        {R"({"subGridSharedConfig": {"subGridField": "twelve"}})", std::nullopt},
        {R"({"subGridSharedConfig": "12"})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subGridTableId(setting(c.setting)), c.table) << c.setting;
    EXPECT_EQ(subGridTableId(std::nullopt), std::nullopt);
}

TEST(BoardConfig, GroupingWidgetDecidesWhenItHoldsAKey) {
    const auto table = setting(R"({"useRowGrouping": true, "rowGroupingColumnField": 7})");
    struct Case {
        const char* props;
        std::optional<boost::json::object> viewer;
        std::optional<QString> column;
    } cases[] = {
        {R"({"mainGridViewConfig": {"useRowGrouping": false}})", table, std::nullopt},
        {R"({"mainGridViewConfig": {"other": 1}})", table, QStringLiteral("7")},
        {"{}", table, QStringLiteral("7")},
        {R"({"mainGridViewConfig": {"useRowGrouping": true, "rowGroupingColumnField": "  "}})", table, std::nullopt},
        {R"({"mainGridViewConfig": {"useRowGrouping": true, "rowGroupingColumnField": " 3 "}})", std::nullopt,
         QStringLiteral("3")},
        {R"({"mainGridViewConfig": {"rowGroupingColumnField": 3}})", table, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowGroupingColumn(obj(c.props), c.viewer), c.column) << c.props;
}

TEST(BoardConfig, DefaultExpandedGroupIsATextOrNone) {
    const auto table = setting(R"({"defaultExpandedGroupValue": "Won"})");
    EXPECT_EQ(defaultExpandedGroupValue(obj("{}"), table), QStringLiteral("Won"));
    EXPECT_EQ(defaultExpandedGroupValue(obj(R"({"mainGridViewConfig": {"defaultExpandedGroupValue": "Lost"}})"), table),
              QStringLiteral("Lost"));
    // Present with another kind: none, and no fall-back to the table.
    EXPECT_EQ(defaultExpandedGroupValue(obj(R"({"mainGridViewConfig": {"defaultExpandedGroupValue": 3}})"), table),
              std::nullopt);
    EXPECT_EQ(defaultExpandedGroupValue(obj("{}"), std::nullopt), std::nullopt);
}

} // namespace
} // namespace vl

/*
 * Answers questions about a board from its JSON settings: editing, title, row locks, excluded
 * columns, the sub-grid table and row grouping. The small readers at the top check the kind of a
 * value before using it, so a missing key or an unexpected kind counts as not set instead of
 * throwing. For grouping, decidingMap first picks which of two settings is read. Nothing is stored
 * between calls.
 */
#include "app/board/board_config.h"

#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"

#include <cmath>

namespace vl {

namespace {

// Only a JSON true counts: a missing key, the text "true" and the number 1 all give false.
bool isTrue(const boost::json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

bool isFalse(const boost::json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    return value && value->is_bool() && !value->get_bool();
}

const boost::json::object* mapAt(const boost::json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    return value ? value->if_object() : nullptr;
}

std::optional<QString> textAt(const boost::json::object& map, std::string_view key) {
    const auto* value = map.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return kit::toQString(value->get_string());
}

// A number truncated to an integer, or a text that is a whole decimal number.
std::optional<std::int64_t> integerOf(const boost::json::value& value) {
    if (value.is_int64())
        return value.get_int64();
    // An unsigned value above INT64_MAX is refused; converted, it would turn negative.
    if (value.is_uint64())
        return value.get_uint64() <= std::uint64_t(INT64_MAX) ? std::optional<std::int64_t>(value.get_uint64())
                                                              : std::nullopt;
    if (value.is_double()) {
        const double number = std::trunc(value.get_double());
        // The bounds lie just inside the 64-bit range, as converting a double outside it is
        // undefined; 12.9 passes as 12, while NaN and 1e19 give none.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_string()) {
        bool ok = false;
        const std::int64_t parsed = kit::toQString(value.get_string()).toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// The grid settings decide when they hold the key, else the viewer setting does.
const boost::json::object* decidingMap(const boost::json::object& widgetProps,
                                       const std::optional<boost::json::object>& viewerSetting,
                                       std::initializer_list<std::string_view> keys) {
    // One of the keys is enough, whatever its value: a grid with useRowGrouping false decides, and
    // the viewer setting is not asked. The result points into the caller's objects and must not
    // outlive them.
    if (const auto* grid = mapAt(widgetProps, "mainGridViewConfig"))
        for (const auto key : keys)
            if (grid->contains(key))
                return grid;
    return viewerSetting ? &*viewerSetting : nullptr;
}

} // namespace

bool gridReadOnly(const boost::json::object& widgetProps) {
    const auto* grid = mapAt(widgetProps, "mainGridViewConfig");
    return grid && isTrue(*grid, "isReadOnly");
}

bool boardCanEdit(const boost::json::object& widgetProps, std::optional<bool> writeAllowed) {
    // An unset writeAllowed is not equal to false, so it leaves the decision to the grid.
    if (writeAllowed == false)
        return false;
    return !gridReadOnly(widgetProps);
}

std::optional<QString> resolveBoardTitle(const boost::json::object& widgetProps,
                                         const std::optional<QString>& pageTitle, const QString& tableName) {
    if (isTrue(widgetProps, "hideTitle"))
        return std::nullopt;
    // pageTitle is returned even when unset; the table name does not step in for it.
    if (isTrue(widgetProps, "titleUsePageTitle"))
        return pageTitle;
    if (isTrue(widgetProps, "titleUseTableTitle"))
        return tableName;
    if (auto title = textAt(widgetProps, "widgetTitle"))
        return title;
    return tableName;
}

bool isRowLocked(const ViewerRowDto& row) {
    if (!row.setting)
        return false;
    const auto* state = mapAt(*row.setting, "rowState");
    if (!state)
        return false;
    // A hidden row counts as locked too, by its own flag or an inherited one.
    return isTrue(*state, "locked") || isTrue(*state, "inheritedLock") || isTrue(*state, "hidden") ||
           isTrue(*state, "inheritedHidden");
}

QSet<std::int64_t> excludedColumnIds(const boost::json::object& widgetProps) {
    QSet<std::int64_t> ids;
    const auto* value = widgetProps.if_contains("excludeColumnIds");
    if (!value || !value->is_array())
        return ids;
    // Elements without an integer form are skipped and repeats fall together: [3, "3", 4.7, "x"]
    // gives 3 and 4.
    for (const auto& element : value->get_array())
        if (const auto id = integerOf(element))
            ids.insert(*id);
    return ids;
}

std::optional<std::int64_t> subGridTableId(const std::optional<boost::json::object>& viewerSetting) {
    if (!viewerSetting)
        return std::nullopt;
    const auto* config = mapAt(*viewerSetting, "subGridSharedConfig");
    // Without "enabled" the sub-grid stays on; only an explicit false there turns it off.
    if (!config || isTrue(*config, "subGridInactive") || isFalse(*config, "enabled"))
        return std::nullopt;
    const auto* field = config->if_contains("subGridField");
    return field ? integerOf(*field) : std::nullopt;
}

std::optional<QString> rowGroupingColumn(const boost::json::object& widgetProps,
                                         const std::optional<boost::json::object>& viewerSetting) {
    // Both keys are read from one map, so a grid that holds only the column field gives no
    // grouping, even where the viewer setting turns it on.
    const auto* map = decidingMap(widgetProps, viewerSetting, {"useRowGrouping", "rowGroupingColumnField"});
    if (!map || !isTrue(*map, "useRowGrouping"))
        return std::nullopt;
    const auto* field = map->if_contains("rowGroupingColumnField");
    if (!field || field->is_null())
        return std::nullopt;
    // Trimmed before the check, so a column made of blanks counts as none.
    const QString column = kit::jsonTextForm(*field).trimmed();
    if (column.isEmpty())
        return std::nullopt;
    return column;
}

std::optional<QString> defaultExpandedGroupValue(const boost::json::object& widgetProps,
                                                 const std::optional<boost::json::object>& viewerSetting) {
    const auto* map = decidingMap(widgetProps, viewerSetting, {"defaultExpandedGroupValue"});
    return map ? textAt(*map, "defaultExpandedGroupValue") : std::nullopt;
}

} // namespace vl

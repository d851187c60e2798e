#pragma once

#include "app/api/dto/viewer_meta_dto.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vl {

// A column's type, decided by its block type alone. The order is fixed: callers test ranges of
// indexes (8-10 numbers, 27-28 attachments, 29-30 booleans, 36-37 row links).
enum class ColumnType : int {
    textBlock,
    longTextBlock,
    linkBlock,
    phoneNumberBlock,
    emailBlock,
    codeBlock,
    passwordBlock,
    noteBlock,
    numberBlock,
    currencyBlock,
    percentageBlock,
    periodBlock,
    dateBlock,
    dateTimeBlock,
    timeBlock,
    deadlineBlock,
    worldTimeBlock,
    singleSelectionBlock,
    multiSelectionBlock,
    nationBlock,
    colorBlock,
    userBlock,
    tagBlock,
    voteBlock,
    clickBlock,
    progressBlock,
    ratingBlock,
    imageBlock,
    fileBlock,
    switchBlock,
    checkboxBlock,
    uniqueIdBlock,
    rowIdBlock,
    timerBlock,
    logBlock,
    lastUpdateBlock,
    connectionBlock,
    rowConnectionBlock,
    dualBlock,
    unknown,
};
inline constexpr int kColumnTypeCount = 40;

constexpr int columnTypeIndex(ColumnType type) { return static_cast<int>(type); }
// "ColumnType." and the value's name, e.g. "ColumnType.dateBlock".
QString columnTypeText(ColumnType type);

// One constant per type; a meta is only ever referenced, never built, so two metas are equal exactly when
// they are the same object.
struct ColumnTypeMeta {
    ColumnType type;

    int index() const { return columnTypeIndex(type); }
};

const ColumnTypeMeta& columnTypeMeta(ColumnType type);

// The block types the client knows, in their fixed order (42 keys; the formula and automation aliases
// share the meta of the type they stand for).
const std::array<std::pair<std::string_view, const ColumnTypeMeta*>, 42>& blockTypeMap();

// The meta stored under the block type, matched exactly; nullptr when absent or unknown.
const ColumnTypeMeta* metaForBlockType(const std::optional<QString>& blockType);
// The same, with an unknown block type read as `unknown`: the form every behaviour uses.
const ColumnTypeMeta& metaForBlockTypeOrUnknown(const std::optional<QString>& blockType);
// A password column: its cells are never shown in the clear.
bool isMaskedColumnType(const std::optional<QString>& blockType);

// Shorthand for a column's type.
ColumnType columnTypeOf(const ViewerColumnDto& column);

} // namespace vl

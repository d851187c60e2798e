#pragma once
// Where a suggested to-do goes as a board row: the boards of a page that take a row, the columns that take
// its title, due date and assignee, the cells written, and the remembered target kept in the member's
// server-side preference "chat_todo_board".

#include "app/api/dto/cell_value.h"
#include "app/api/dto/data_table_dto.h"
#include "app/api/dto/page_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/board/cells/column_type.h"

#include <boost/json/object.hpp>

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace vl {

// The server-side preference that holds the remembered target.
inline constexpr const char* kChatTodoBoardKey = "chat_todo_board";

// Columns chosen for the three fields: none means not chosen yet, -1 means "leave empty".
struct BoardMapping {
    std::optional<std::int64_t> title;
    std::optional<std::int64_t> date;
    std::optional<std::int64_t> assignee;

    static constexpr std::int64_t kNone = -1;

    boost::json::object toJson() const;
    // None unless it is an object whose three members are integers or null (absent counts as null).
    static std::optional<BoardMapping> fromJson(const boost::json::value& json);
    friend bool operator==(const BoardMapping&, const BoardMapping&) = default;
};

struct BoardTargetMemory {
    std::int64_t tableId = 0;
    BoardMapping mapping;
    std::optional<QString> pageId;

    QString encode() const;
    // A broken or foreign value gives none; it never throws.
    static std::optional<BoardTargetMemory> decode(const std::optional<QString>& text);
    friend bool operator==(const BoardTargetMemory&, const BoardTargetMemory&) = default;
};

struct BoardColumn {
    std::int64_t columnId = 0;
    QString name;
    std::optional<QString> blockType;
    bool readOnly = false;

    ColumnType type() const;
    bool isTitle() const;
    bool isDate() const;
    bool isUser() const;

    static BoardColumn fromViewerColumn(const ViewerColumnDto& column);
    friend bool operator==(const BoardColumn&, const BoardColumn&) = default;
};

struct BoardAssignee {
    QString userId;
    std::optional<QString> name;
    friend bool operator==(const BoardAssignee&, const BoardAssignee&) = default;
};

struct PageBoard {
    DataTableDto table;
    QString label;
    friend bool operator==(const PageBoard&, const PageBoard&) = default;
};

BoardMapping autoMapping(const QList<BoardColumn>& columns);
// The saved choice per field where it still fits the columns, the automatic one otherwise; -1 is kept.
BoardMapping restoreMapping(const QList<BoardColumn>& columns, const std::optional<BoardMapping>& saved);

// One board per distinct writable table, in widget order.
QList<PageBoard> pageBoards(const PageDto& page, const QList<WidgetConfigDto>& widgets,
                            const QList<DataTableDto>& tables);

struct HourMinute {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const HourMinute&, const HourMinute&) = default;
};
// "HH:mm"-like text, clamped; anything unreadable is 00:00.
HourMinute hourMinuteOf(const std::optional<QString>& text);
// Two-digit hour ":" two-digit minute.
QString hhmm(int hour, int minute);

QList<CellValue> buildCells(const std::optional<QString>& assigneeId, const std::optional<QString>& assigneeName,
                            const QList<BoardColumn>& columns, const std::optional<QDate>& date,
                            const BoardMapping& mapping, const std::optional<QString>& time, const QString& title);

} // namespace vl

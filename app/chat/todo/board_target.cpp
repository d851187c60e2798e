/*
 * Decides which board and which of its columns receive a title, a date and an assignee, and builds
 * the cells to write there. pageBoards lists the boards of a page that accept data, autoMapping
 * proposes a column for each field, and restoreMapping puts a remembered choice over that proposal
 * where it still fits. BoardTargetMemory stores the choice as JSON text. In a mapping an empty
 * field means no column was found or saved, while kNone is a deliberate "no column" that survives
 * restoring; buildCells writes nothing for either.
 */
#include "app/chat/todo/board_target.h"

#include "app/board/board_config.h"
#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/cell_edit_kind.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vl {

namespace {

QString targetText(const boost::json::string& s) { return kit::toQString(s); }

// An integer or null member; false when it has another type.
bool readOptionalId(const boost::json::object& object, const char* key, std::optional<std::int64_t>& out) {
    // A missing member and a null one both read as no id, and both count as success.
    const auto* value = object.if_contains(key);
    if (!value || value->is_null()) {
        out.reset();
        return true;
    }
    if (value->is_int64()) {
        out = value->as_int64();
        return true;
    }
    // Larger values would not fit the signed id: 9223372036854775808 is refused rather than
    // wrapped to a negative number.
    if (value->is_uint64() && value->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        out = static_cast<std::int64_t>(value->as_uint64());
        return true;
    }
    return false;
}

// An empty id is written as null, which readOptionalId reads back as empty.
boost::json::value idValue(const std::optional<std::int64_t>& id) {
    return id ? boost::json::value(*id) : boost::json::value(nullptr);
}

// The order of the list decides: the first column that passes wins.
std::optional<std::int64_t> firstColumn(const QList<BoardColumn>& columns,
                                        const std::function<bool(const BoardColumn&)>& test) {
    for (const auto& column : columns)
        if (test(column))
            return column.columnId;
    return std::nullopt;
}

// The result points into the given list and is valid only while that list lives unchanged. Null
// covers an empty id, kNone and a column that no longer exists.
const BoardColumn* columnWithId(const QList<BoardColumn>& columns, const std::optional<std::int64_t>& id) {
    if (!id || *id == BoardMapping::kNone)
        return nullptr;
    for (const auto& column : columns)
        if (column.columnId == *id)
            return &column;
    return nullptr;
}

// A saved kNone is kept, and a saved column is kept only if it still exists and passes the test.
// Otherwise the automatic choice steps in: if column 7 was saved but has since become read-only,
// the field gets the automatic column, which may be empty.
std::optional<std::int64_t> restoreField(const QList<BoardColumn>& columns, const std::optional<std::int64_t>& saved,
                                         const std::optional<std::int64_t>& automatic,
                                         bool (BoardColumn::*test)() const) {
    if (saved == BoardMapping::kNone)
        return BoardMapping::kNone;
    if (const BoardColumn* column = columnWithId(columns, saved); column && (column->*test)())
        return saved;
    return automatic;
}

} // namespace

boost::json::object BoardMapping::toJson() const {
    boost::json::object json;
    json["title"] = idValue(title);
    json["date"] = idValue(date);
    json["assignee"] = idValue(assignee);
    return json;
}

// One member of the wrong type, such as "title": "5", rejects the whole mapping, while an empty
// object gives a mapping with three empty fields.
std::optional<BoardMapping> BoardMapping::fromJson(const boost::json::value& json) {
    if (!json.is_object())
        return std::nullopt;
    const auto& object = json.as_object();
    BoardMapping mapping;
    if (!readOptionalId(object, "title", mapping.title) || !readOptionalId(object, "date", mapping.date) ||
        !readOptionalId(object, "assignee", mapping.assignee))
        return std::nullopt;
    return mapping;
}

// The page is left out when there is none; decode() accepts its absence.
QString BoardTargetMemory::encode() const {
    boost::json::object json;
    json["tableId"] = tableId;
    json["mapping"] = mapping.toJson();
    if (pageId)
        json["pageId"] = boost::json::string(pageId->toStdString());
    return QString::fromStdString(boost::json::serialize(json));
}

// All or nothing: text that is absent, broken or of the wrong shape gives none, never a
// half-filled memory.
std::optional<BoardTargetMemory> BoardTargetMemory::decode(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    boost::json::value json;
    try {
        json = kit::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
    if (!json.is_object())
        return std::nullopt;
    const auto& object = json.as_object();
    BoardTargetMemory memory;
    // Older clients wrote "groupId".
    std::optional<std::int64_t> tableId;
    // A null "tableId" also falls back to "groupId", so {"tableId": null, "groupId": 12} reads as
    // 12. A "tableId" of the wrong type does not: it is the key tried, and decoding fails.
    const auto* tableValue = object.if_contains("tableId");
    const char* tableKey = tableValue && !tableValue->is_null() ? "tableId" : "groupId";
    if (!readOptionalId(object, tableKey, tableId) || !tableId)
        return std::nullopt;
    memory.tableId = *tableId;
    const auto* mapping = object.if_contains("mapping");
    // The mapping itself must be present, though its fields may be missing.
    if (!mapping)
        return std::nullopt;
    auto parsed = BoardMapping::fromJson(*mapping);
    if (!parsed)
        return std::nullopt;
    memory.mapping = *parsed;
    if (const auto* page = object.if_contains("pageId"); page && !page->is_null()) {
        if (!page->is_string())
            return std::nullopt;
        memory.pageId = targetText(page->as_string());
    }
    return memory;
}

ColumnType BoardColumn::type() const { return metaForBlockTypeOrUnknown(blockType).type; }

// A read-only column passes none of the three tests, so it is neither proposed nor restored. The
// tests accept different types, so one column cannot serve two fields.
bool BoardColumn::isTitle() const {
    const ColumnType t = type();
    return !readOnly && (t == ColumnType::textBlock || t == ColumnType::longTextBlock);
}

bool BoardColumn::isDate() const {
    const ColumnType t = type();
    return !readOnly && (t == ColumnType::dateBlock || t == ColumnType::dateTimeBlock);
}

bool BoardColumn::isUser() const { return !readOnly && type() == ColumnType::userBlock; }

BoardColumn BoardColumn::fromViewerColumn(const ViewerColumnDto& column) {
    BoardColumn result;
    result.columnId = column.columnId;
    result.name = column.columnName;
    result.blockType = column.blockType;
    // type() works from blockType, so that must be set first. A user column counts as read-only
    // only when it is a rollup; for the other types the cell's edit kind decides.
    result.readOnly = result.type() == ColumnType::userBlock ? isRollupColumn(column)
                                                             : cellEditKindFor(column) == CellEditKind::readOnly;
    return result;
}

BoardMapping autoMapping(const QList<BoardColumn>& columns) {
    BoardMapping mapping;
    // Two passes: a plain text column is preferred wherever it stands, and a long text column is
    // taken only when there is none. With long text column 3 ahead of text column 8, the title
    // goes to 8.
    mapping.title =
        firstColumn(columns, [](const BoardColumn& c) { return c.isTitle() && c.type() == ColumnType::textBlock; });
    if (!mapping.title)
        mapping.title = firstColumn(columns, [](const BoardColumn& c) { return c.isTitle(); });
    mapping.date = firstColumn(columns, [](const BoardColumn& c) { return c.isDate(); });
    mapping.assignee = firstColumn(columns, [](const BoardColumn& c) { return c.isUser(); });
    return mapping;
}

BoardMapping restoreMapping(const QList<BoardColumn>& columns, const std::optional<BoardMapping>& saved) {
    const BoardMapping automatic = autoMapping(columns);
    if (!saved)
        return automatic;
    // Each field is restored on its own, so losing the date column does not undo the chosen title
    // column.
    BoardMapping mapping;
    mapping.title = restoreField(columns, saved->title, automatic.title, &BoardColumn::isTitle);
    mapping.date = restoreField(columns, saved->date, automatic.date, &BoardColumn::isDate);
    mapping.assignee = restoreField(columns, saved->assignee, automatic.assignee, &BoardColumn::isUser);
    return mapping;
}

QList<PageBoard> pageBoards(const PageDto& page, const QList<WidgetConfigDto>& widgets,
                            const QList<DataTableDto>& tables) {
    // Only tables the member may write to go in, so a widget on another table fails the lookup
    // below.
    QHash<std::int64_t, DataTableDto> writable;
    for (const auto& table : tables)
        if (table.canWriteData)
            writable.insert(table.dataTableId, table);
    QList<PageBoard> boards;
    QSet<std::int64_t> taken;
    for (const auto& widget : widgets) {
        if (!widget.dataTableId || widget.dataTableInactive)
            continue;
        const std::int64_t tableId = *widget.dataTableId;
        // A table is listed once, for its first usable widget. It is marked as taken only after
        // all checks pass, so a read-only grid does not hide a later editable grid on the same
        // table.
        if (taken.contains(tableId) || !writable.contains(tableId) || gridReadOnly(widget.properties))
            continue;
        taken.insert(tableId);
        const DataTableDto& table = writable[tableId];
        const auto title = resolveBoardTitle(widget.properties, page.name, table.name);
        // A missing or blank title falls back to the table's name.
        boards.append(PageBoard{table, title && !title->trimmed().isEmpty() ? *title : table.name});
    }
    return boards;
}

HourMinute hourMinuteOf(const std::optional<QString>& text) {
    // The sign is allowed so that a negative part is clamped instead of failing the match: "-3:5"
    // becomes 0:05 and "25:70" becomes 23:59. Text that does not fit, or none at all, gives a
    // default HourMinute.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(-?\\d{1,2}):(-?\\d{1,2})\\s*$"));
    const auto match = pattern.match(text.value_or(QString()));
    if (!match.hasMatch())
        return {};
    return {std::clamp(match.captured(1).toInt(), 0, 23), std::clamp(match.captured(2).toInt(), 0, 59)};
}

// Pads both parts to two digits, 9 and 5 giving "09:05"; it does not limit their range.
QString hhmm(int hour, int minute) {
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// Each field stands alone: one with no usable column or value simply adds no cell, so the result
// may be empty.
QList<CellValue> buildCells(const std::optional<QString>& assigneeId, const std::optional<QString>& assigneeName,
                            const QList<BoardColumn>& columns, const std::optional<QDate>& date,
                            const BoardMapping& mapping, const std::optional<QString>& time, const QString& title) {
    QList<CellValue> cells;
    if (const BoardColumn* column = columnWithId(columns, mapping.title); column && !title.trimmed().isEmpty())
        cells.append(CellValue{column->columnId, title.trimmed()});
    if (const BoardColumn* column = columnWithId(columns, mapping.date); column && date && date->isValid()) {
        // The column's type decides whether the time counts: a plain date column ignores it, and a
        // date-time column without a readable time gets the default HourMinute.
        if (column->type() == ColumnType::dateTimeBlock) {
            const HourMinute at = hourMinuteOf(time);
            cells.append(CellValue{column->columnId, writeDateTimeCell(QDateTime(*date, QTime(at.hour, at.minute)))});
        } else {
            cells.append(CellValue{column->columnId, writeDateCell(*date)});
        }
    }
    if (const BoardColumn* column = columnWithId(columns, mapping.assignee); column && assigneeId) {
        const QString name = assigneeName.value_or(QString()).trimmed();
        // The cell text joins name and id, as in "Name(42)". Without a name nothing is written,
        // even when the id is known.
        if (!name.isEmpty())
            cells.append(CellValue{column->columnId, name + QLatin1Char('(') + *assigneeId + QLatin1Char(')')});
    }
    return cells;
}

} // namespace vl

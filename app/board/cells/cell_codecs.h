#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/board/cells/cell_edit_kind.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <optional>

// Every cell travels as one text; these read and write the texts whose meaning a column type fixes.
// The readers are lenient and never throw: they trim, accept several forms and fall back.
namespace vl {

// "yyyy-MM-dd" of the date's own fields; the year padded to at least four digits.
QString writeDateCell(const QDate& date);
// "yyyy-MM-ddTHH:mm" of the moment's own fields: no seconds, no zone, no conversion.
QString writeDateTimeCell(const QDateTime& moment);

// A date cell's fields as written, before any zone conversion.
struct CellDateFields {
    QDate date;
    QTime time;                          // midnight for a date alone
    bool hasTime = false;                // hours and minutes were written
    std::optional<int> utcOffsetSeconds; // written with a zone ("Z" is 0)
};
// An ISO 8601 date, or date with hours and minutes (optional seconds, fraction and zone); the first
// blank may stand for the "T". None for an empty or unreadable text or an impossible date.
std::optional<CellDateFields> readDateCellFields(const QString& text);
// The same as a moment: local time without a zone, the written offset with one.
std::optional<QDateTime> readDateCell(const QString& text);

struct DeadlineCell {
    bool completed = false;
    std::optional<QDateTime> date;
    friend bool operator==(const DeadlineCell&, const DeadlineCell&) = default;
};
// {"date": ..., "completed": true} or a bare date text.
DeadlineCell readDeadlineCell(const QString& text);

// Switches are on for "1" and "true"; check boxes (every other kind) for "true", "on" and "checked".
bool readBoolCell(CellEditKind kind, const QString& text);

// The labels a select column offers: its option list, else its custom data and the loaded rows' values.
QStringList selectOptions(const ViewerColumnDto& column, const QStringList& rowValues = {});
// The chosen label: the text itself, or the n-th option for a number n that names one.
std::optional<QString> readSingleSelect(const ViewerColumnDto& column, const QString& text);
// The chosen labels, without repeats: a JSON list (numbers name options) or labels separated by ",".
QStringList readMultiSelect(const ViewerColumnDto& column, const QString& text);
QString writeMultiSelect(const QStringList& labels);

// A note's title: the "title" of its JSON object, else the text itself (trimmed).
QString noteTitle(const QString& text);

struct RowLinkCell {
    std::optional<std::int64_t> rowId;
    QString value;
    friend bool operator==(const RowLinkCell&, const RowLinkCell&) = default;
};
// {"rowId": integer, "value": text}; anything else gives (none, "").
RowLinkCell readRowLinkCell(const QString& text);

// The non-empty "fileName"s of a JSON list of attachments, in order.
QStringList fileCellNames(const QString& text);

} // namespace vl

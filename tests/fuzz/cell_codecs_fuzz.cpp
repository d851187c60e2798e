// The board's cell codecs on any text. The first line is the column's JSON (a column of text type when it
// does not read), the rest the cell, read as that column and as one other column type. A date that reads is
// written back and must read the same; a number is shown in a bounded text.
#include "fuzz_text.h"

#include "app/board/cells/cell_codecs.h"
#include "app/board/cells/cell_display.h"
#include "app/board/cells/cell_edit_kind.h"
#include "app/board/cells/column_type.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <QDateTime>
#include <QStringList>

#include <string_view>

namespace {

vl::ViewerColumnDto fuzzColumn(const QByteArray& line) {
    try {
        const auto json = vl::kit::parseJson(std::string_view(line.constData(), std::size_t(line.size())));
        if (json.is_object())
            return vl::ViewerColumnDto::fromJson(vl::kit::JsonReader::tolerant(json));
    } catch (const vl::kit::JsonDecodeError&) {}
    return {};
}

void checkDateRoundTrip(const QString& cell) {
    const auto fields = vl::readDateCellFields(cell);
    (void)vl::readDateCell(cell);
    if (!fields)
        return;
    VL_FUZZ_CHECK(fields->date.isValid() && fields->time.isValid());
    if (!fields->hasTime) {
        const auto back = vl::readDateCellFields(vl::writeDateCell(fields->date));
        VL_FUZZ_CHECK(back && back->date == fields->date && !back->hasTime);
        return;
    }
    const auto back = vl::readDateCellFields(vl::writeDateTimeCell(QDateTime(fields->date, fields->time)));
    VL_FUZZ_CHECK(back && back->date == fields->date && back->hasTime);
    VL_FUZZ_CHECK(back->time == QTime(fields->time.hour(), fields->time.minute()));
}

void readAsColumn(const vl::ViewerColumnDto& column, const QString& cell) {
    const vl::CellEditKind kind = vl::cellEditKindFor(column);
    (void)vl::readBoolCell(kind, cell);
    (void)vl::flippedBoolCell(kind, cell);
    (void)vl::selectOptions(column, {cell});
    if (const auto single = vl::readSingleSelect(column, cell))
        VL_FUZZ_CHECK(!single->isEmpty());
    QStringList chosen = vl::readMultiSelect(column, cell);
    (void)vl::writeMultiSelect(chosen);
    VL_FUZZ_CHECK(chosen.removeDuplicates() == 0);
    (void)vl::displayCellValue(column, cell, QStringLiteral("en"), 7, 3);
    (void)vl::displayCellValue(column, cell, QStringLiteral("ko"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = vl::fuzz::bytesOf(data, size);
    const qsizetype newline = bytes.indexOf('\n');
    vl::ViewerColumnDto column = fuzzColumn(newline < 0 ? QByteArray() : bytes.left(newline));
    const QString cell = QString::fromUtf8(newline < 0 ? bytes : bytes.mid(newline + 1));

    checkDateRoundTrip(cell);
    (void)vl::readDeadlineCell(cell);
    (void)vl::noteTitle(cell);
    (void)vl::fileCellNames(cell);
    const vl::RowLinkCell link = vl::readRowLinkCell(cell);
    VL_FUZZ_CHECK(link.rowId || link.value.isEmpty());

    // Whatever its exponent, a number is shown in a few hundred characters at most (the widest double
    // written out and grouped), or as typed.
    if (const auto number = vl::formatCellNumber(cell, QStringLiteral("en")))
        VL_FUZZ_CHECK(number->size() <= 512);
    // The column as read, then as one more block type the client knows, picked by the input's length.
    readAsColumn(column, cell);
    const auto& other = vl::blockTypeMap()[size % vl::blockTypeMap().size()].first;
    column.blockType = QString::fromLatin1(other.data(), qsizetype(other.size()));
    readAsColumn(column, cell);
    return 0;
}

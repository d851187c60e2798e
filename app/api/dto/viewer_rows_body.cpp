/*
 * Fills a page of rows from the parser's events while the bytes go by, keeping a stack of open
 * containers and the member the next value belongs to. A key sets the member; the value after it
 * is then stored, skipped, or collected whole if it is formulaMeta or setting. A row is built in
 * one reused object and moved into the page when its JSON object closes. A shape the handler does
 * not take makes the event return false, which stops the parse, and the partly filled page is
 * dropped.
 */
#include "app/api/dto/viewer_rows_body.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vl {

namespace {

// Where the parser is: the containers the rows are read from. Anything else is skipped whole or
// kept as a value (formulaMeta, setting).
enum class RowsPlace : std::uint8_t { root, data, rows, row, cells };

// Which member the next value belongs to.
enum class RowsMember : std::uint8_t {
    other,
    data,
    rows,
    totalRows,
    rowNum,
    dataRowId,
    cells,
    formulaMeta,
    setting,
    cell
};

// The parser's events straight into rows. Returning false stops the parse: the answer is then read as a
// document, which decides its result or its error.
struct RowsBodyHandler {
    // The same limits as the document reading, so both accept the same texts.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using ec_t = boost::json::error_code;
    using sv = boost::json::string_view;

    ViewerRowsDto page;
    bool dataRead = false;

    // The open containers, innermost last. Containers being skipped or kept are only counted in
    // skipped and kept, so top() stays at the place that holds them.
    std::vector<RowsPlace> places;
    RowsMember member = RowsMember::other;
    int skipped = 0; // depth inside a container nobody reads
    int kept = 0;    // depth inside formulaMeta or setting
    RowsMember keptMember = RowsMember::other;
    boost::json::value_stack keptValue;
    bool seenData = false;
    bool seenRows = false;
    bool seenTotal = false;
    // One bit for each member read in the current row, by its number in RowsMember: rowNum is 4,
    // so its bit is 16. Cleared when a row begins.
    unsigned seenInRow = 0;
    ViewerRowDto row;
    ViewerCellsReader cells;
    std::string parts;  // a key or text the parser gave in parts
    std::string number; // a number's text the parser gave in parts

    bool refuse(ec_t& ec) {
        // Some error has to be set; readViewerRowsBody tests that there is one, not which.
        ec = boost::json::error::syntax;
        return false;
    }
    RowsPlace top() const { return places.back(); }
    // The last piece comes with the closing event, so the pieces "row" and "Num" are joined to
    // "rowNum". The joined view points into parts and is good only until parts changes.
    std::string_view whole(sv s) {
        if (parts.empty())
            return {s.data(), s.size()};
        parts.append(s.data(), s.size());
        return parts;
    }
    // A member the row reads, at most once each.
    bool rowMember(RowsMember m) {
        const unsigned bit = 1u << unsigned(m);
        if (seenInRow & bit)
            return false;
        seenInRow |= bit;
        member = m;
        return true;
    }
    // For members that may come once in the whole body, unlike a row's members, whose marks start
    // anew with each row.
    bool once(bool& seen, RowsMember m) {
        if (seen)
            return false;
        seen = true;
        member = m;
        return true;
    }

    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }

    bool on_object_begin(ec_t& ec) {
        // Kept and skipped containers are dealt with first in every event, since neither is on the
        // stack and a key inside them must not touch member.
        if (kept) {
            ++kept;
            return true;
        }
        if (skipped) {
            ++skipped;
            return true;
        }
        if (places.empty()) {
            places.push_back(RowsPlace::root);
            return true;
        }
        // The place is tested before the member: between two rows, member still holds the last key
        // of the previous row and says nothing about the next element.
        switch (top()) {
        case RowsPlace::rows:
            // The previous row was moved into the page, so this starts from fresh values; a member
            // this row lacks must not carry over.
            row = ViewerRowDto();
            seenInRow = 0;
            places.push_back(RowsPlace::row);
            return true;
        case RowsPlace::cells:
            return refuse(ec);
        default:
            break;
        }
        switch (member) {
        case RowsMember::data:
            places.push_back(RowsPlace::data);
            return true;
        case RowsMember::cells:
            cells.beginRow();
            places.push_back(RowsPlace::cells);
            return true;
        case RowsMember::formulaMeta:
        case RowsMember::setting:
            keptMember = member;
            keptValue.reset();
            // Counts this object as the first level: {"a": {"b": 1}} goes 1, 2, 1, 0, and at 0 the
            // value is complete.
            kept = 1;
            return true;
        case RowsMember::other:
            skipped = 1;
            return true;
        default:
            // An object where a list or an integer belongs, such as for totalRows.
            return refuse(ec);
        }
    }

    bool on_object_end(std::size_t n, ec_t& ec) {
        if (kept) {
            // The members are already on the value stack; this folds the last n of them into one
            // object.
            keptValue.push_object(n);
            if (--kept == 0) {
                boost::json::value value = keptValue.release();
                auto& target = keptMember == RowsMember::formulaMeta ? row.formulaMeta : row.setting;
                target = std::move(value.get_object());
            }
            return true;
        }
        if (skipped) {
            --skipped;
            return true;
        }
        const RowsPlace place = top();
        places.pop_back();
        switch (place) {
        case RowsPlace::cells: {
            std::optional<ViewerCells> read = cells.endRow();
            // Without cells from the reader this row cannot be finished here, so the whole body is
            // left to the document reading.
            if (!read)
                return refuse(ec);
            row.cells = std::move(*read);
            return true;
        }
        case RowsPlace::row:
            page.rows.push_back(std::move(row));
            return true;
        case RowsPlace::data:
            // Set when the object closes, so {"data": {}} gives an empty page with a total of 0,
            // while a body without "data" gives none.
            dataRead = true;
            return true;
        default:
            return true;
        }
    }

    bool on_array_begin(ec_t& ec) {
        if (kept) {
            ++kept;
            return true;
        }
        if (skipped) {
            ++skipped;
            return true;
        }
        if (places.empty() || top() == RowsPlace::rows || top() == RowsPlace::cells)
            return refuse(ec);
        if (member == RowsMember::rows) {
            places.push_back(RowsPlace::rows);
            return true;
        }
        if (member == RowsMember::other) {
            skipped = 1;
            return true;
        }
        return refuse(ec);
    }

    bool on_array_end(std::size_t n, ec_t&) {
        if (kept) {
            keptValue.push_array(n);
            // Nothing is released here: a kept value starts as an object, so an array inside it
            // never brings the depth to 0.
            --kept;
            return true;
        }
        if (skipped) {
            --skipped;
            return true;
        }
        // Only the "rows" list gets this far, as on_array_begin puts no other place on the stack.
        places.pop_back();
        return true;
    }

    // A piece of a key or a string split across the input's buffers.
    bool piece(sv s) {
        if (kept)
            keptValue.push_chars(s);
        else if (!skipped)
            parts.append(s.data(), s.size());
        return true;
    }

    bool on_key_part(sv s, std::size_t, ec_t&) { return piece(s); }

    bool on_key(sv s, std::size_t, ec_t& ec) {
        if (kept) {
            keptValue.push_key(s);
            return true;
        }
        if (skipped)
            return true;
        const std::string_view key = whole(s);
        bool fine = true;
        // An unknown key keeps this, so its value is passed over whatever its kind, and the key
        // may also be repeated.
        member = RowsMember::other;
        switch (top()) {
        case RowsPlace::root:
            if (key == "data")
                fine = once(seenData, RowsMember::data);
            break;
        case RowsPlace::data:
            if (key == "rows")
                fine = once(seenRows, RowsMember::rows);
            else if (key == "totalRows")
                fine = once(seenTotal, RowsMember::totalRows);
            break;
        case RowsPlace::row:
            if (key == "rowNum")
                fine = rowMember(RowsMember::rowNum);
            else if (key == "dataRowId")
                fine = rowMember(RowsMember::dataRowId);
            else if (key == "cells")
                fine = rowMember(RowsMember::cells);
            else if (key == "formulaMeta")
                fine = rowMember(RowsMember::formulaMeta);
            else if (key == "setting")
                fine = rowMember(RowsMember::setting);
            break;
        case RowsPlace::cells:
            cells.cellKey(key);
            member = RowsMember::cell;
            break;
        case RowsPlace::rows:
            break;
        }
        // Emptied after an unknown key too; otherwise its text would stand before the next key or
        // string.
        parts.clear();
        return fine || refuse(ec);
    }

    // A scalar where the place and member allow it; a cell takes its value, the rest is decided here.
    bool scalar(ec_t& ec, CellData* cell, const std::int64_t* integer, bool isNull) {
        if (places.empty())
            return refuse(ec);
        switch (top()) {
        case RowsPlace::cells:
            // An integer past the signed range comes without a cell.
            if (!cell)
                return refuse(ec);
            cells.cellValue(std::move(*cell));
            return true;
        case RowsPlace::rows:
            return refuse(ec);
        default:
            break;
        }
        switch (member) {
        case RowsMember::other:
            return true;
        case RowsMember::rows:
        case RowsMember::cells:
        case RowsMember::formulaMeta:
        case RowsMember::setting:
            // null counts as absent and leaves the empty value in place; another scalar is
            // refused.
            return isNull || refuse(ec);
        case RowsMember::totalRows:
        case RowsMember::rowNum:
        case RowsMember::dataRowId:
            // Neither 3.5 nor "3" is taken for an integer. null gives 0, or no value for
            // dataRowId.
            if (!integer && !isNull)
                return refuse(ec);
            if (member == RowsMember::totalRows)
                page.totalRows = integer ? *integer : 0;
            else if (member == RowsMember::rowNum)
                row.rowNum = integer ? *integer : 0;
            else if (integer)
                row.dataRowId = *integer;
            else
                row.dataRowId.reset();
            return true;
        default:
            // "data" that is not an object: the answer is read from its root instead.
            return refuse(ec);
        }
    }

    bool on_string_part(sv s, std::size_t, ec_t&) { return piece(s); }

    bool on_string(sv s, std::size_t, ec_t& ec) {
        if (kept) {
            keptValue.push_string(s);
            return true;
        }
        if (skipped)
            return true;
        bool fine = true;
        // A cell's text is made here with the reader's shared texts. Elsewhere a string passes
        // scalar() only for a member nobody reads.
        if (!places.empty() && top() == RowsPlace::cells) {
            cells.cellValue(CellData::text(whole(s), &cells.texts()));
        } else {
            fine = scalar(ec, nullptr, nullptr, false);
        }
        parts.clear();
        return fine;
    }

    bool on_number_part(sv s, ec_t&) {
        number.append(s.data(), s.size());
        return true;
    }

    bool on_int64(std::int64_t i, sv, ec_t& ec) {
        // Number parts are collected even inside skipped containers, so they are dropped before
        // the state is looked at. The parser hands over the finished integer, so their text is not
        // needed.
        number.clear();
        if (kept) {
            keptValue.push_int64(i);
            return true;
        }
        if (skipped)
            return true;
        CellData cell = CellData::integer(i);
        return scalar(ec, &cell, &i, false);
    }

    bool on_uint64(std::uint64_t u, sv, ec_t& ec) {
        number.clear();
        if (kept) {
            keptValue.push_uint64(u);
            return true;
        }
        if (skipped)
            return true;
        // Past the signed range a cell is its text and a count out of range: the document reading decides.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return scalar(ec, nullptr, nullptr, false);
        // At most 9223372036854775807 here, so the cast keeps the value.
        const auto i = std::int64_t(u);
        CellData cell = CellData::integer(i);
        return scalar(ec, &cell, &i, false);
    }

    bool on_double(double d, sv s, ec_t& ec) {
        // Read exactly, as the document reading does: the parser's own value can be one unit off.
        number.append(s.data(), s.size());
        double precise = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), precise);
        number.clear();
        // On failure, such as a number out of range, from_chars leaves precise at 0, so the
        // parser's value is used instead.
        const double value = result.ec == std::errc() ? precise : d;
        if (kept) {
            keptValue.push_double(value);
            return true;
        }
        if (skipped)
            return true;
        CellData cell = CellData::real(value);
        return scalar(ec, &cell, nullptr, false);
    }

    bool on_bool(bool b, ec_t& ec) {
        if (kept) {
            keptValue.push_bool(b);
            return true;
        }
        if (skipped)
            return true;
        // No integer is passed on, so a bool is taken as a cell's text or for an unread member and
        // refused for rowNum and its like.
        CellData cell = CellData::text(b ? std::string_view("true") : std::string_view("false"));
        return scalar(ec, &cell, nullptr, false);
    }

    bool on_null(ec_t& ec) {
        if (kept) {
            keptValue.push_null();
            return true;
        }
        if (skipped)
            return true;
        // A null cell is an empty text; the flag lets the other members treat null as absent.
        CellData cell = CellData::text(std::string_view());
        return scalar(ec, &cell, nullptr, true);
    }

    bool on_comment_part(sv, ec_t&) { return true; }
    bool on_comment(sv, ec_t&) { return true; }
};

} // namespace

std::optional<ViewerRowsDto> readViewerRowsBody(std::string_view body) {
    boost::json::basic_parser<RowsBodyHandler> parser{boost::json::parse_options()};
    boost::json::error_code error;
    // The false says that no more input follows, so a text cut short is an error and not a wait
    // for the rest.
    const std::size_t used = parser.write_some(false, body.data(), body.size(), error);
    // The page counts only if there was no error, nothing is left after the document, the document
    // is complete and its "data" object was read to the end.
    if (error || used < body.size() || !parser.done() || !parser.handler().dataRead)
        return std::nullopt;
    return std::move(parser.handler().page);
}

} // namespace vl

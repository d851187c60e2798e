// The row cell store: each JSON kind's text form, keys shared across the rows of an answer, and copies
// that change apart; rows read straight from an answer's bytes as from its document.
#include <gtest/gtest.h>

#include "app/api/api_envelope.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/api/dto/viewer_rows_body.h"
#include "app/api/rows_answer.h"
#include "kit/http/response.h"
#include "kit/json/json_decode_error.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>
#include <utility>

using namespace vl;

namespace {

// Takes the rows object itself, without an envelope. The parsed document is gone when this
// returns, so the rows must not point into it.
ViewerRowsDto readRows(const char* json) {
    const auto value = boost::json::parse(json);
    return ViewerRowsDto::fromJson(kit::JsonReader::of(value));
}

} // namespace

TEST(ViewerCells, EachJsonKindKeepsItsTextForm) {
    // The kind shows how a value is stored and the text shows what a reader of the cell gets, so
    // both are checked.
    struct Case {
        const char* json;
        CellData::Kind kind;
        const char* text;
    };
    // Integers are held in the signed 64-bit range; 18446744073709551615 is past it and is kept as
    // its 20 digits, too long for a short text. Short texts end at 14 bytes, counted in UTF-8: the
    // Korean text has 11 characters but takes 27 bytes, so it is long. Lists and objects become a
    // plain text without quotes, 12 bytes for the list. Null is stored like an empty text.
    const Case cases[] = {
        {"12", CellData::Kind::integer, "12"},
        {"-9223372036854775808", CellData::Kind::integer, "-9223372036854775808"},
        {"18446744073709551615", CellData::Kind::longText, "18446744073709551615"},
        {"2.0", CellData::Kind::real, "2.0"},
        {"0.5", CellData::Kind::real, "0.5"},
        {"1e21", CellData::Kind::real, "1e+21"},
        {"null", CellData::Kind::shortText, ""},
        {"true", CellData::Kind::shortText, "true"},
        {R"("")", CellData::Kind::shortText, ""},
        {R"("fourteen bytes")", CellData::Kind::shortText, "fourteen bytes"},
        {R"("fifteen bytes!!")", CellData::Kind::longText, "fifteen bytes!!"},
        {R"("고객 서울 지점 주문")", CellData::Kind::longText, "고객 서울 지점 주문"},
        {R"([1, "a", null])", CellData::Kind::shortText, "[1, a, null]"},
        {R"({"k": 2})", CellData::Kind::shortText, "{k: 2}"},
    };
    for (const Case& c : cases) {
        const CellData cell = CellData::fromJson(boost::json::parse(c.json));
        EXPECT_EQ(cell.kind(), c.kind) << c.json;
        EXPECT_EQ(cell.toString(), QString::fromUtf8(c.text)) << c.json;
        // A copy, and a copy of a copy assigned over a long text, read the same.
        CellData copy = cell;
        // The target starts with a long text so that each kind is also assigned over a cell that
        // already holds one, not just over a new cell.
        CellData other = CellData::text(std::string_view("a text longer than fourteen bytes"));
        other = copy;
        EXPECT_EQ(other.toString(), QString::fromUtf8(c.text)) << c.json;
        // Cells of different kinds can be equal: the integer 12 equals the text "12". By the same
        // rule 2 and 2.0 differ below, since their texts do.
        EXPECT_TRUE(other == CellData::text(QString::fromUtf8(c.text))) << "equal by text form: " << c.json;
    }
    EXPECT_FALSE(CellData::integer(2) == CellData::real(2.0)) << "2 and 2.0 are different texts";
    // A null read from JSON equals an empty text, as the table above shows, but a default-made
    // cell does not. Code that uses one for the other would lose the difference between no cell
    // and a blank one.
    EXPECT_FALSE(CellData() == CellData::text(std::string_view())) << "an absent cell is not an empty one";
}

// The keys are learned from the first row and checked in order on the next: rows in another order, with
// fewer or more keys, must still put every value under its own key.
TEST(ViewerCells, RowsOfOneAnswerShareKeysWhateverTheirOrder) {
    // Row 1 sets the keys 1, 2 and 10. Row 2 follows them, row 3 has them in another order, row 4
    // leaves two out, row 5 has 3 where 10 was, and row 6 has none. Row 7 returns to the first
    // order, to show that the rows between did not upset what was learned.
    const auto page = readRows(R"({"rows": [
        {"rowNum": 1, "cells": {"1": "a", "2": 10, "10": null}},
        {"rowNum": 2, "cells": {"1": "b", "2": 20, "10": "x"}},
        {"rowNum": 3, "cells": {"10": "y", "1": "c", "2": 30}},
        {"rowNum": 4, "cells": {"2": 40}},
        {"rowNum": 5, "cells": {"1": "e", "2": 50, "3": "new"}},
        {"rowNum": 6, "cells": {}},
        {"rowNum": 7, "cells": {"1": "g", "2": 70, "10": "z"}}
    ], "totalRows": 7})");
    ASSERT_EQ(page.rows.size(), 7);
    // The expected cells are all texts while the read ones include integers; they can be compared
    // because cells are equal by text. The order in which the keys are listed here does not matter
    // either.
    const QList<ViewerCells> expected{
        {{"1", "a"}, {"2", "10"}, {"10", ""}},   {{"1", "b"}, {"2", "20"}, {"10", "x"}},
        {{"1", "c"}, {"2", "30"}, {"10", "y"}},  {{"2", "40"}},
        {{"1", "e"}, {"2", "50"}, {"3", "new"}}, {},
        {{"1", "g"}, {"2", "70"}, {"10", "z"}},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page.rows[i].cells, expected[i]) << "row " << i + 1;
        // The keys are compared on their own as well, so a surplus or missing key shows up by
        // name.
        EXPECT_EQ(page.rows[i].cells.keys(), expected[i].keys()) << "row " << i + 1;
    }
    EXPECT_FALSE(page.rows[3].cells.contains("1"));
    // Row 4 was sent without key 1, so the fallback is returned. The null in row 1 is different:
    // its key is there, and its value is an empty text, not the fallback.
    EXPECT_EQ(page.rows[3].cells.value("1", "<none>"), "<none>");
    EXPECT_TRUE(page.rows[0].cells.contains("10")) << "a null cell is present and empty";
    // Rows 1 and 2 list their keys in the same order and row 3 does not, yet all three must give
    // equal column keys.
    EXPECT_EQ(page.rows[0].cells.columnKeys(), page.rows[1].cells.columnKeys());
    EXPECT_EQ(page.rows[0].cells.columnKeys(), page.rows[2].cells.columnKeys());
}

TEST(ViewerCells, CopiesChangeApartAndIterateInKeyOrder) {
    // The keys are sent out of order, and the cells are an integer, a long text and a short text,
    // so copying and sorting are tested on each way of storing a value.
    const auto page =
        readRows(R"({"rows": [{"rowNum": 1, "cells": {"2": 5, "11": "long enough to be shared", "1": "a"}}]})");
    const ViewerCells original = page.rows[0].cells;
    ViewerCells changed = original;
    // Inserting under a key that exists replaces its value, here the integer 5 with a text; "0" is
    // new and has to go in front of the others.
    changed.insert("2", "6");
    changed.insert("0", "first");
    // remove returns how many cells it took out: 1 the first time, 0 once the key is gone or if it
    // was never there.
    EXPECT_EQ(changed.remove("11"), 1);
    EXPECT_EQ(changed.remove("11"), 0);
    EXPECT_EQ(changed.remove("missing"), 0);

    // None of the edits reach the row that was copied. It keeps its long text although the copy
    // removed that cell.
    EXPECT_EQ(original, (ViewerCells{{"1", "a"}, {"11", "long enough to be shared"}, {"2", "5"}}));
    EXPECT_EQ(changed, (ViewerCells{{"0", "first"}, {"1", "a"}, {"2", "6"}}));
    QStringList order;
    for (auto it = original.constBegin(); it != original.constEnd(); ++it)
        order << it.key() + QLatin1Char('=') + it.value();
    // Keys are compared as text, not as numbers, so 11 comes before 2. Code that needs columns in
    // number order has to sort them itself.
    EXPECT_EQ(order, QStringList({"1=a", "11=long enough to be shared", "2=5"})) << "texts sort as a map's keys";
    EXPECT_EQ(original.size(), 3);
    // Three cells to start with, one added, one replaced and one removed leaves three again.
    EXPECT_EQ(changed.size(), 3);
    EXPECT_TRUE(ViewerCells().isEmpty());
    // An empty row must give equal iterators, or a loop over it would run past the end.
    EXPECT_EQ(ViewerCells().constBegin(), ViewerCells().constEnd());
}

// Assignment in every form leaves each side its own cells; a change to the last holder of a row's cells
// must not reach a row that was assigned from it before.
TEST(ViewerCells, AssignedRowsKeepTheirOwnCells) {
    const auto page = readRows(R"({"rows": [{"rowNum": 1, "cells": {"1": "a", "2": "long enough to be shared"}},
                                             {"rowNum": 2, "cells": {"1": "b"}}]})");
    // Both are copies of rows the page still holds, so the page is one more holder of these cells
    // and is checked again at the end.
    ViewerCells first = page.rows[0].cells;
    ViewerCells second = page.rows[1].cells;
    // The target already has cells and other keys of its own, which must be let go and replaced as
    // a whole; the insert after it must then change only this side.
    second = first;
    second.insert("1", "changed");
    EXPECT_EQ(first.value("1"), "a");
    EXPECT_EQ(second.value("2"), "long enough to be shared");

    // Assigning a row to itself must not let go of its cells before taking them again, or the long
    // text would be lost.
    ViewerCells& self = first;
    first = self;
    EXPECT_EQ(first.value("2"), "long enough to be shared");

    // The move takes the cells and leaves an empty row behind, not an unusable one: it is assigned
    // to again just below.
    ViewerCells moved = std::move(first);
    EXPECT_TRUE(first.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from row reads as empty
    EXPECT_EQ(moved.value("1"), "a");
    first = moved;
    // At this point first and moved hold the same cells. Moving another row into moved may give up
    // only its own hold, so first still reads "a".
    moved = std::move(second);
    EXPECT_EQ(moved.value("1"), "changed");
    EXPECT_EQ(first.value("1"), "a");

    {
        ViewerCells onlyHolder = ViewerCells{{"1", "x"}};
        ViewerCells before = onlyHolder;
        // Once before is emptied, onlyHolder is again the only holder of its cells. Sharing has
        // come and gone, and the inserts must work both for replacing a value and for adding a
        // key.
        before = ViewerCells();
        onlyHolder.insert("1", "y");
        onlyHolder.insert("3", "z");
        EXPECT_EQ(onlyHolder, (ViewerCells{{"1", "y"}, {"3", "z"}}));
    }
    // After all the copies, moves and inserts, the page's own rows still read as they were sent.
    EXPECT_EQ(page.rows[0].cells, (ViewerCells{{"1", "a"}, {"2", "long enough to be shared"}}));
    EXPECT_EQ(page.rows[1].cells, (ViewerCells{{"1", "b"}}));
}

// Long texts of one answer share large blocks: rows kept after the answer and the other rows are gone
// must still read their own texts, across several blocks.
TEST(ViewerCells, KeptRowsOutliveTheirAnswer) {
    std::string json = R"({"rows":[)";
    // Each long text ends in its row number, so a row that read another row's text would be
    // noticed. The comma goes before every row but the first.
    for (int i = 0; i < 5000; ++i)
        json += (i ? "," : "") + std::string(R"({"rowNum":)") + std::to_string(i) +
                R"(,"cells":{"1":"a text long enough for a block )" + std::to_string(i) + R"(","2":)" +
                std::to_string(i) + "}}";
    json += "]}";
    // Declared outside the inner block so that the kept rows outlive both the document and the
    // page.
    QList<ViewerCells> kept;
    {
        const auto value = boost::json::parse(json);
        const ViewerRowsDto page = ViewerRowsDto::fromJson(kit::JsonReader::of(value));
        // Steps of 997 over 5000 rows pick rows 0, 997, 1994, 2991, 3988 and 4985: six rows spread
        // over the whole answer, so their texts do not all sit close together.
        for (qsizetype i = 0; i < page.rows.size(); i += 997)
            kept.append(page.rows[i].cells);
        // A copy that was changed before the page went away must keep both its new text and the
        // cells it did not touch.
        ViewerCells edited = page.rows[1].cells;
        edited.insert("1", "edited");
        kept.append(edited);
    }
    // Six picked rows and the edited one. The count is asserted first because the lines after it
    // index into the list.
    ASSERT_EQ(kept.size(), 7);
    for (qsizetype k = 0; k < 6; ++k)
        EXPECT_EQ(kept[k].value("1"), QStringLiteral("a text long enough for a block %1").arg(k * 997));
    EXPECT_EQ(kept[6].value("1"), "edited");
    // The untouched integer of row 1 is still there beside the replaced text.
    EXPECT_EQ(kept[6].value("2"), "1");
}

namespace {

// Everything a page holds, cell kinds included, as one text to compare.
std::string describePage(const ViewerRowsDto& page) {
    std::string out = "total " + std::to_string(page.totalRows);
    for (const ViewerRowDto& row : page.rows) {
        // An absent id, formula member or setting is written as a dash, so it cannot be mistaken
        // for an id of 0 or an empty object.
        out += "\nrow " + std::to_string(row.rowNum) + " id " +
               (row.dataRowId ? std::to_string(*row.dataRowId) : std::string("-")) + " |";
        // Iteration goes in key order, so two pages give the same text even if their cells arrived
        // in different orders.
        for (auto it = row.cells.constBegin(); it != row.cells.constEnd(); ++it)
            out += " " + it.key().toStdString() + "=" + std::to_string(int(it.cell().kind())) + ":" +
                   it.value().toStdString();
        out += " | meta " + (row.formulaMeta ? boost::json::serialize(*row.formulaMeta) : std::string("-"));
        out += " | setting " + (row.setting ? boost::json::serialize(*row.setting) : std::string("-"));
    }
    return out;
}

// The page, or the error, the answer gives when read as a document.
std::string readAsDocument(const std::string& body) {
    // Only JsonDecodeError is turned into text. Any other exception leaves the function and fails
    // the test, so a body that cannot be parsed has to be reported as a decode error too.
    try {
        const QByteArray bytes = QByteArray::fromStdString(body);
        const auto parsed = kit::http::Response::decode(bytes, kit::http::ResponseType::json);
        return describePage(ViewerRowsDto::fromJson(api::unwrapEnvelope(parsed)));
    } catch (const kit::JsonDecodeError& e) {
        return std::string("error: ") + e.what();
    }
}

// The same result through rowsAnswer, which works from the raw bytes. Errors get the same prefix
// as above, so their wording is compared as well.
std::string readAsBytes(const std::string& body) {
    kit::http::Response response;
    response.rawBody = QByteArray::fromStdString(body);
    try {
        return describePage(api::rowsAnswer(response));
    } catch (const kit::JsonDecodeError& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

// An answer read from its bytes gives what its document gives: the same rows, or the same error. The
// usual shape is read without a document; any other goes the document's way, which the table shows too.
TEST(ViewerRowsBody, ReadsAsTheDocumentDoes) {
    struct Case {
        const char* name;
        std::string body;
        bool direct; // read without building the document
    };
    // Forty lists inside one another, placed under data, make 42 levels with the two objects
    // around them. Skipping a member nobody reads must not skip the check on depth.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    // The direct cases include what is easy to get wrong when reading in one pass: a member called
    // rows inside another member, keys written with escapes, and a 9000-byte text that arrives in
    // pieces. The others must be noticed and handed over: a fraction that has to be truncated, a
    // cell that is a list, or a key sent twice, where the document decides which value counts. One
    // repeat comes after a learned row, so following the known keys must not hide it.
    const Case cases[] = {
        {"a page of every kind",
         R"({"success":true,"data":{"rows":[
            {"rowNum":1,"dataRowId":10001,"cells":{"1":"Customer 1 고객","2":33,"3":"2026-03-11","4":null,"5":1.25,
              "6":true,"7":false,"8":"a text longer than fourteen bytes","9":-9223372036854775808}},
            {"rowNum":2,"dataRowId":10002,"cells":{"1":"b","2":34,"3":"","4":null,"5":0.1,"6":false,"7":true,
              "8":"x","9":0},
             "formulaMeta":{"5":{"calcStatus":"cannot_compute","v":[1.5,{"a":null},18446744073709551615,-1]}},
             "setting":{"rowState":{"locked":true}}}],"totalRows":2}})",
         true},
        {"members nobody reads, of every kind and depth",
         R"({"meta":{"a":[1,{"b":[2.5,"c",null]}]},"data":{"extra":[{"rows":[1]}],"rows":[
            {"rowNum":1,"other":{"cells":[1]},"list":[[]],"n":18446744073709551615,"cells":{"1":"a"}}],
            "totalRows":1,"more":"x"},"rows":"ignored beside data"})",
         true},
        {"escaped keys and texts, and texts split across the parser's buffer",
         R"({"data":{"rows":[{"row\u004eum":3,"cells":{"\u0031":"line\nbreak \"quoted\" \u00e9",
            "2":")" +
             std::string(9000, 'x') + R"(\u0041"}}],"total\u0052ows":5}})",
         true},
        {"nulls read as absent members",
         R"({"data":{"rows":[{"rowNum":null,"dataRowId":null,"cells":null,"formulaMeta":null,"setting":null}],
            "totalRows":null}})",
         true},
        {"rows null", R"({"data":{"rows":null,"totalRows":4}})", true},
        {"no rows member", R"({"data":{}})", true},
        {"rows in another order, with fewer, more and no keys",
         R"({"data":{"rows":[{"rowNum":1,"cells":{"1":"a","2":10,"10":null}},
            {"rowNum":2,"cells":{"10":"y","1":"c","2":30}},{"rowNum":3,"cells":{"2":40}},
            {"rowNum":4,"cells":{"1":"e","2":50,"3":"new"}},{"rowNum":5,"cells":{}},
            {"rowNum":6,"cells":{"1":"g","2":70,"3":"z","10":"w"}}]}})",
         true},
        {"numbers that need exact reading",
         R"({"data":{"rows":[{"cells":{"1":0.1,"2":2.0,"3":1e21,"4":5e-324,"5":1.7976931348623157e308,
            "6":-0.0,"7":123456789.123456789,"8":9007199254740993.0}}]}})",
         true},
        // Read the document's way.
        {"rows at the root", R"({"rows":[{"rowNum":8},{"rowNum":9}],"totalRows":2})", false},
        {"data null: rows at the root", R"({"data":null,"rows":[{"rowNum":1}]})", false},
        {"data a list: rows at the root", R"({"data":[],"rows":[{"rowNum":1}]})", false},
        {"a fractional row number", R"({"data":{"rows":[{"rowNum":8.9,"dataRowId":-2.5}],"totalRows":1e3}})", false},
        {"cells of lists, objects and past the signed range",
         R"({"data":{"rows":[{"cells":{"1":[1,"a"],"2":{"k":2},"3":18446744073709551615}}]}})", false},
        {"a cell key twice", R"({"data":{"rows":[{"cells":{"1":"a","2":"b","1":"c"}}]}})", false},
        {"a cell key twice after a learned row",
         R"({"data":{"rows":[{"cells":{"1":"a","2":"b"}},{"cells":{"1":"a","1":"c"}}]}})", false},
        {"a row member twice", R"({"data":{"rows":[{"rowNum":1,"cells":{"1":"a"},"rowNum":2}]}})", false},
        {"data twice", R"({"data":{"rows":[{"rowNum":1}]},"data":{"rows":[{"rowNum":2}]}})", false},
        // Failures.
        {"empty", "", false},
        {"blank", " \n ", false},
        {"not JSON", "<html>gateway</html>", false},
        {"cut short", R"({"data":{"rows":[{"rowNum":1,"cells":{"1":"a)", false},
        {"cut short after a whole row", R"({"data":{"rows":[{"rowNum":1,"cells":{"1":"a"}},)", false},
        {"trailing bytes", R"({"data":{"rows":[]}} x)", false},
        {"two documents", R"({"data":{"rows":[]}}{"data":{}})", false},
        {"a list at the root", "[1,2]", false},
        {"a text at the root", R"("rows")", false},
        {"a row that is not an object", R"({"data":{"rows":[{"rowNum":1},2]}})", false},
        {"rows an object", R"({"data":{"rows":{"rowNum":1}}})", false},
        {"a row number as text", R"({"data":{"rows":[{"rowNum":"1"}]}})", false},
        {"cells a list", R"({"data":{"rows":[{"cells":[1]}]}})", false},
        {"formulaMeta a text", R"({"data":{"rows":[{"formulaMeta":"x"}]}})", false},
        {"a total past the range", R"({"data":{"rows":[],"totalRows":18446744073709551615}})", false},
        {"nesting deeper than allowed in a member nobody reads", R"({"data":{"rows":[],"x":)" + deep + "}}", false},
        {"invalid UTF-8 in a cell", "{\"data\":{\"rows\":[{\"cells\":{\"1\":\"\xC3\x28\"}}]}}", false},
        {"a comment", R"({"data":{"rows":[]} /* x */})", false},
    };
    for (const Case& c : cases) {
        // Names the case in any failure inside the loop, since bodies of several thousand bytes
        // are hard to recognise.
        SCOPED_TRACE(c.name);
        // Holds for every case, direct or not, because rowsAnswer has to give a result either way.
        EXPECT_EQ(readAsBytes(c.body), readAsDocument(c.body));
        // The direct reader returns nothing both for a shape it does not handle and for a broken
        // body; it does not report the error itself. Without this check a reader that always gave
        // up would still pass the comparison above.
        EXPECT_EQ(readViewerRowsBody(c.body).has_value(), c.direct);
    }
}

// Rows read from bytes are the same rows: they share keys, and texts that outlive the answer.
TEST(ViewerRowsBody, RowsShareKeysAndOutliveTheAnswer) {
    // The rows are put under data because rows at the root are not read directly, and this test
    // calls the direct reader without anything to fall back on.
    std::string body = R"({"data":{"rows":[)";
    for (int i = 0; i < 3000; ++i)
        body += (i ? "," : "") + std::string(R"({"rowNum":)") + std::to_string(i) +
                R"(,"cells":{"1":"a text long enough for a block )" + std::to_string(i) + R"(","2":)" +
                std::to_string(i) + "}}";
    body += "]}}";
    QList<ViewerCells> kept;
    {
        const std::optional<ViewerRowsDto> page = readViewerRowsBody(body);
        // Stops the test if the body was not read directly, before the page is used below.
        ASSERT_TRUE(page);
        ASSERT_EQ(page->rows.size(), 3000);
        // The first and the last row have to give equal column keys, so sharing must hold over the
        // whole answer and not just between neighbours.
        EXPECT_EQ(page->rows[0].cells.columnKeys(), page->rows[2999].cells.columnKeys());
        // With 3000 rows the steps of 997 pick rows 0, 997, 1994 and 2991, which gives the four
        // kept rows counted below.
        for (qsizetype i = 0; i < page->rows.size(); i += 997)
            kept.append(page->rows[i].cells);
    }
    ASSERT_EQ(kept.size(), 4);
    // The page and the rows that were not kept are gone by now, so each text must be held by the
    // row that was kept.
    for (qsizetype k = 0; k < kept.size(); ++k)
        EXPECT_EQ(kept[k].value("1"), QStringLiteral("a text long enough for a block %1").arg(k * 997));
}

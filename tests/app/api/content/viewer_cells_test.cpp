// The row cell store: each JSON kind's text form, keys shared across the rows of an answer, and copies
// that change apart.
#include <gtest/gtest.h>

#include "app/api/dto/viewer_row_dto.h"

#include <boost/json/parse.hpp>

#include <utility>

using namespace vl;

namespace {

ViewerRowsDto readRows(const char* json) {
    const auto value = boost::json::parse(json);
    return ViewerRowsDto::fromJson(kit::JsonReader::of(value));
}

} // namespace

TEST(ViewerCells, EachJsonKindKeepsItsTextForm) {
    struct Case {
        const char* json;
        CellData::Kind kind;
        const char* text;
    };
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
        CellData other = CellData::text(std::string_view("a text longer than fourteen bytes"));
        other = copy;
        EXPECT_EQ(other.toString(), QString::fromUtf8(c.text)) << c.json;
        EXPECT_TRUE(other == CellData::text(QString::fromUtf8(c.text))) << "equal by text form: " << c.json;
    }
    EXPECT_FALSE(CellData::integer(2) == CellData::real(2.0)) << "2 and 2.0 are different texts";
    EXPECT_FALSE(CellData() == CellData::text(std::string_view())) << "an absent cell is not an empty one";
}

// The keys are learned from the first row and checked in order on the next: rows in another order, with
// fewer or more keys, must still put every value under its own key.
TEST(ViewerCells, RowsOfOneAnswerShareKeysWhateverTheirOrder) {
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
    const QList<ViewerCells> expected{
        {{"1", "a"}, {"2", "10"}, {"10", ""}},   {{"1", "b"}, {"2", "20"}, {"10", "x"}},
        {{"1", "c"}, {"2", "30"}, {"10", "y"}},  {{"2", "40"}},
        {{"1", "e"}, {"2", "50"}, {"3", "new"}}, {},
        {{"1", "g"}, {"2", "70"}, {"10", "z"}},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page.rows[i].cells, expected[i]) << "row " << i + 1;
        EXPECT_EQ(page.rows[i].cells.keys(), expected[i].keys()) << "row " << i + 1;
    }
    EXPECT_FALSE(page.rows[3].cells.contains("1"));
    EXPECT_EQ(page.rows[3].cells.value("1", "<none>"), "<none>");
    EXPECT_TRUE(page.rows[0].cells.contains("10")) << "a null cell is present and empty";
    EXPECT_EQ(page.rows[0].cells.columnKeys(), page.rows[1].cells.columnKeys());
    EXPECT_EQ(page.rows[0].cells.columnKeys(), page.rows[2].cells.columnKeys());
}

TEST(ViewerCells, CopiesChangeApartAndIterateInKeyOrder) {
    const auto page =
        readRows(R"({"rows": [{"rowNum": 1, "cells": {"2": 5, "11": "long enough to be shared", "1": "a"}}]})");
    const ViewerCells original = page.rows[0].cells;
    ViewerCells changed = original;
    changed.insert("2", "6");
    changed.insert("0", "first");
    EXPECT_EQ(changed.remove("11"), 1);
    EXPECT_EQ(changed.remove("11"), 0);
    EXPECT_EQ(changed.remove("missing"), 0);

    EXPECT_EQ(original, (ViewerCells{{"1", "a"}, {"11", "long enough to be shared"}, {"2", "5"}}));
    EXPECT_EQ(changed, (ViewerCells{{"0", "first"}, {"1", "a"}, {"2", "6"}}));
    QStringList order;
    for (auto it = original.constBegin(); it != original.constEnd(); ++it)
        order << it.key() + QLatin1Char('=') + it.value();
    EXPECT_EQ(order, QStringList({"1=a", "11=long enough to be shared", "2=5"})) << "texts sort as a map's keys";
    EXPECT_EQ(original.size(), 3);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_TRUE(ViewerCells().isEmpty());
    EXPECT_EQ(ViewerCells().constBegin(), ViewerCells().constEnd());
}

// Assignment in every form leaves each side its own cells; a change to the last holder of a row's cells
// must not reach a row that was assigned from it before.
TEST(ViewerCells, AssignedRowsKeepTheirOwnCells) {
    const auto page = readRows(R"({"rows": [{"rowNum": 1, "cells": {"1": "a", "2": "long enough to be shared"}},
                                             {"rowNum": 2, "cells": {"1": "b"}}]})");
    ViewerCells first = page.rows[0].cells;
    ViewerCells second = page.rows[1].cells;
    second = first;
    second.insert("1", "changed");
    EXPECT_EQ(first.value("1"), "a");
    EXPECT_EQ(second.value("2"), "long enough to be shared");

    ViewerCells& self = first;
    first = self;
    EXPECT_EQ(first.value("2"), "long enough to be shared");

    ViewerCells moved = std::move(first);
    EXPECT_TRUE(first.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from row reads as empty
    EXPECT_EQ(moved.value("1"), "a");
    first = moved;
    moved = std::move(second);
    EXPECT_EQ(moved.value("1"), "changed");
    EXPECT_EQ(first.value("1"), "a");

    {
        ViewerCells onlyHolder = ViewerCells{{"1", "x"}};
        ViewerCells before = onlyHolder;
        before = ViewerCells();
        onlyHolder.insert("1", "y");
        onlyHolder.insert("3", "z");
        EXPECT_EQ(onlyHolder, (ViewerCells{{"1", "y"}, {"3", "z"}}));
    }
    EXPECT_EQ(page.rows[0].cells, (ViewerCells{{"1", "a"}, {"2", "long enough to be shared"}}));
    EXPECT_EQ(page.rows[1].cells, (ViewerCells{{"1", "b"}}));
}

// Long texts of one answer share large blocks: rows kept after the answer and the other rows are gone
// must still read their own texts, across several blocks.
TEST(ViewerCells, KeptRowsOutliveTheirAnswer) {
    std::string json = R"({"rows":[)";
    for (int i = 0; i < 5000; ++i)
        json += (i ? "," : "") + std::string(R"({"rowNum":)") + std::to_string(i) +
                R"(,"cells":{"1":"a text long enough for a block )" + std::to_string(i) + R"(","2":)" +
                std::to_string(i) + "}}";
    json += "]}";
    QList<ViewerCells> kept;
    {
        const auto value = boost::json::parse(json);
        const ViewerRowsDto page = ViewerRowsDto::fromJson(kit::JsonReader::of(value));
        for (qsizetype i = 0; i < page.rows.size(); i += 997)
            kept.append(page.rows[i].cells);
        ViewerCells edited = page.rows[1].cells;
        edited.insert("1", "edited");
        kept.append(edited);
    }
    ASSERT_EQ(kept.size(), 7);
    for (qsizetype k = 0; k < 6; ++k)
        EXPECT_EQ(kept[k].value("1"), QStringLiteral("a text long enough for a block %1").arg(k * 997));
    EXPECT_EQ(kept[6].value("1"), "edited");
    EXPECT_EQ(kept[6].value("2"), "1");
}

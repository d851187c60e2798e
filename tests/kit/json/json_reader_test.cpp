/*
 * Tests reading JSON through JsonReader, from raw text to typed members. Most cases pass a
 * fragment of JSON to readX, which parses it as member x, wraps the body in a reader and applies
 * one read to it; the tables then state the value or the failure expected in strict mode. Further
 * tests cover error paths, lists, tolerant mode, renamed members and the answer envelope. The last
 * table bypasses the reader and checks how parseJson itself rounds numbers.
 */
#include "kit/json/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using vl::kit::JsonDecodeError;
using vl::kit::JsonReader;
using vl::kit::parseJson;

namespace {

// Strict unless told otherwise, so a test that wants defaults in place of errors has to ask for
// them.
JsonReader readerOf(const boost::json::value& v, JsonReader::Mode mode = JsonReader::Mode::Strict) {
    return JsonReader::of(v, {}, mode);
}

// Runs read on {"x": <json>} (or {} when json is empty) and reports the value or the failing member.
template <class F>
auto readX(const std::string& json, F read, JsonReader::Mode mode = JsonReader::Mode::Strict) {
    // An empty fragment gives {}, which makes "absent" a different case from "null"; "7" gives
    // {"x": 7}. The body is destroyed when this function returns, so read has to hand back a value
    // of its own and not a pointer or view into the document.
    const boost::json::value body = parseJson(json.empty() ? "{}" : "{\"x\": " + json + "}");
    return read(readerOf(body, mode));
}

// One wire value with the outcome of both integer reads, the one that drops a fraction and the one
// that refuses doubles.
struct IntegerCase {
    std::string json;
    std::optional<std::int64_t> truncated; // none: the read fails
    std::optional<std::int64_t> strict;    // none: the read fails
    bool absent = false;
};

class IntegerRead : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRead, BothModes) {
    const IntegerCase& c = GetParam();
    // The default of -1 cannot be mistaken for a zero produced by a failed conversion.
    const auto truncate = [](const JsonReader& r) { return r.integer("x", -1); };
    const auto strict = [](const JsonReader& r) { return r.strictInteger("x", -1); };
    // An empty expectation demands an exception, so quietly returning the default for a wrong kind
    // fails the test as well.
    if (c.truncated)
        EXPECT_EQ(readX(c.json, truncate), *c.truncated);
    else
        EXPECT_THROW(readX(c.json, truncate), JsonDecodeError);
    if (c.strict)
        EXPECT_EQ(readX(c.json, strict), *c.strict);
    else
        EXPECT_THROW(readX(c.json, strict), JsonDecodeError);
}

// How the number is written decides the strict column: 1e3 is whole, yet its exponent makes it a
// double, so strictInteger refuses it while integer gives 1000. Both limits of int64 must come
// through exactly, and 9223372036854775808, one past the upper limit, must fail in both reads.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerRead,
    testing::Values(IntegerCase{"", -1, -1},     // absent: the default
                    IntegerCase{"null", -1, -1}, // null reads as absent
                    IntegerCase{"7", 7, 7}, IntegerCase{"-7", -7, -7},
                    IntegerCase{"2.0", 2, std::nullopt}, // a double on the wire is not a strict integer
                    IntegerCase{"2.9", 2, std::nullopt},
                    IntegerCase{"-2.9", -2, std::nullopt}, // toward zero, not floor
                    IntegerCase{"1e3", 1000, std::nullopt},
                    IntegerCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::max()},
                    IntegerCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::min()},
                    IntegerCase{"9223372036854775808", std::nullopt, std::nullopt}, // beyond int64: no silent wrap
                    IntegerCase{"1e30", std::nullopt, std::nullopt}, IntegerCase{"\"42\"", std::nullopt, std::nullopt},
                    IntegerCase{"true", std::nullopt, std::nullopt}, IntegerCase{"[1]", std::nullopt, std::nullopt}));

// The first value is 2^64 - 1, which a detour through int64 or double would spoil.
TEST(JsonReader, UnsignedKeepsIdsBeyondInt64) {
    EXPECT_EQ(readX("18446744073709551615", [](const JsonReader& r) { return r.optUnsigned("x"); }),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(readX("12", [](const JsonReader& r) { return r.optUnsigned("x"); }), 12u);
    // A plain cast would turn -1 into the largest uint64, so a negative number has to be refused.
    EXPECT_THROW(readX("-1", [](const JsonReader& r) { return r.optUnsigned("x"); }), JsonDecodeError);
    // Unlike integer(), this read does not cut off a fraction.
    EXPECT_THROW(readX("1.5", [](const JsonReader& r) { return r.optUnsigned("x"); }), JsonDecodeError);
}

// The two lenient checks have plain bool results because they do not throw on any kind in the
// table; flag() alone can fail.
struct FlagCase {
    std::string json;
    std::optional<bool> strict; // none: fails
    bool isTrue;
    bool isNotFalse;
};

class FlagRead : public testing::TestWithParam<FlagCase> {};

// isTrue holds for a literal true alone, and isNotFalse fails for a literal false alone.
// Everything else, such as 1, "true", null or an absent member, is therefore neither true nor
// false to them, which lets a caller choose the side that unclear input falls on.
TEST_P(FlagRead, Variants) {
    const FlagCase& c = GetParam();
    const auto strict = [](const JsonReader& r) { return r.flag("x", false); };
    if (c.strict)
        EXPECT_EQ(readX(c.json, strict), *c.strict);
    else
        EXPECT_THROW(readX(c.json, strict), JsonDecodeError);
    EXPECT_EQ(readX(c.json, [](const JsonReader& r) { return r.isTrue("x"); }), c.isTrue);
    EXPECT_EQ(readX(c.json, [](const JsonReader& r) { return r.isNotFalse("x"); }), c.isNotFalse);
}

INSTANTIATE_TEST_SUITE_P(Table, FlagRead,
                         testing::Values(FlagCase{"", false, false, true}, FlagCase{"null", false, false, true},
                                         FlagCase{"true", true, true, true}, FlagCase{"false", false, false, false},
                                         FlagCase{"1", std::nullopt, false, true},
                                         FlagCase{"\"true\"", std::nullopt, false, true},
                                         FlagCase{"{}", std::nullopt, false, true}));

// The trimmed read has three outcomes: a text, nothing, or an error. Nothing is already spelled
// nullopt, so the error needs the marker text, and an input that trims to the marker itself cannot
// be used as a case.
struct TextCase {
    std::string json;
    std::optional<QString> text;    // strict text; none: fails
    std::optional<QString> trimmed; // trimmed text; "<fail>" marks a failure
};

class TextRead : public testing::TestWithParam<TextCase> {};

TEST_P(TextRead, PlainAndTrimmed) {
    const TextCase& c = GetParam();
    // The default shows up for absent and null; an empty string on the wire is a value and comes
    // back empty.
    const auto text = [](const JsonReader& r) { return r.text("x", QStringLiteral("dflt")); };
    const auto trimmed = [](const JsonReader& r) { return r.trimmedText("x"); };
    if (c.text)
        EXPECT_EQ(readX(c.json, text), *c.text);
    else
        EXPECT_THROW(readX(c.json, text), JsonDecodeError);
    if (c.trimmed == QStringLiteral("<fail>"))
        EXPECT_THROW(readX(c.json, trimmed), JsonDecodeError);
    else
        EXPECT_EQ(readX(c.json, trimmed), c.trimmed);
}

// Blank text separates the two reads: three spaces are returned untouched by text() but count as
// no value for trimmedText(). In the accented case two letters arrive as characters and the third
// as a JSON escape, and both forms must decode alike.
INSTANTIATE_TEST_SUITE_P(Table, TextRead,
                         testing::Values(TextCase{"", QStringLiteral("dflt"), std::nullopt},
                                         TextCase{"null", QStringLiteral("dflt"), std::nullopt},
                                         TextCase{"\"\"", QString(""), std::nullopt},
                                         TextCase{"\"   \"", QStringLiteral("   "), std::nullopt},
                                         TextCase{"\"  Lead  \"", QStringLiteral("  Lead  "), QStringLiteral("Lead")},
                                         TextCase{"\"\u00ed\u00e9 \\u00fc\"", QStringLiteral("\u00ed\u00e9 \u00fc"),
                                                  QStringLiteral("\u00ed\u00e9 \u00fc")},
                                         TextCase{"12", std::nullopt, QStringLiteral("<fail>")},
                                         TextCase{"false", std::nullopt, QStringLiteral("<fail>")}));

// The first row has no dataRowId, which is no error for an optional read; the second has a string
// there. List positions count from zero, so the path reads rows[1].dataRowId.
TEST(JsonReader, WrongKindNamesTheMemberPath) {
    const auto body = parseJson(R"({"rows": [{"rowNum": 1}, {"rowNum": 2, "dataRowId": "abc"}]})");
    try {
        // Reaching the next line means nothing was thrown, and FAIL then ends the test.
        readerOf(body).objectList("rows", [](const JsonReader& row) { return row.optInteger("dataRowId"); });
        FAIL() << "expected a decoding error";
    } catch (const JsonDecodeError& e) {
        EXPECT_EQ(e.memberPath(), QStringLiteral("rows[1].dataRowId"));
        EXPECT_EQ(e.expected(), QStringLiteral("number"));
        EXPECT_EQ(e.found(), QStringLiteral("string"));
        // The path has to be in what() too, since that is what a log of the plain exception would
        // show.
        EXPECT_NE(std::string(e.what()).find("rows[1].dataRowId"), std::string::npos);
    }
}

TEST(JsonReader, StrictAndTolerantLists) {
    const auto body = parseJson(R"({"groups": [{"n": 1}, "stray", 3, null, {"n": 2}], "notList": {"n": 1}})");
    const auto r = readerOf(body);
    const auto readN = [](const JsonReader& g) { return g.integer("n"); };

    // The string, the number and the null are skipped and the two objects keep their order. The
    // strict read rejects the same list as a whole.
    EXPECT_EQ(r.tolerantObjectList("groups", readN), (QList<std::int64_t>{1, 2}));
    EXPECT_THROW(r.objectList("groups", readN), JsonDecodeError);
    EXPECT_TRUE(r.objectList("absent", readN).isEmpty());
    // A tolerant list still needs a list.
    EXPECT_THROW(r.tolerantObjectList("notList", readN), JsonDecodeError);

    const auto texts = parseJson(R"({"t": ["a", 1, "b"]})");
    // The number is dropped, not converted to the text "1".
    EXPECT_EQ(readerOf(texts).tolerantTextList("t"), (QStringList{"a", "b"}));
    EXPECT_THROW(readerOf(texts).textList("t"), JsonDecodeError);
}

// The wrong kinds that throw in strict mode give the caller's default, a null pointer or an empty
// list here.
TEST(JsonReader, TolerantModeGivesDefaultsForWrongKinds) {
    const auto body = parseJson(R"({"a": 5, "b": "x", "c": [1], "d": "y", "e": 1e40, "nested": {"f": true}})");
    const auto r = readerOf(body, JsonReader::Mode::Tolerant);
    EXPECT_EQ(r.text("a", QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(r.integer("b", 3), 3);
    EXPECT_EQ(r.optObject("c"), nullptr);
    EXPECT_FALSE(r.flag("d"));
    // 1e40 is a number, but it does not fit int64, so being out of range counts as a wrong kind.
    EXPECT_EQ(r.integer("e", 4), 4);
    EXPECT_TRUE(r.tolerantObjectList("d", [](const JsonReader&) { return 0; }).isEmpty());
    // Nested readers keep the mode.
    EXPECT_EQ(r.optReader("nested")->integer("f", 9), 9);
}

// firstPresent tries the names in the order given and passes over a member that is null as if it
// were absent. With both set, tableId wins and gives 4; with tableId null, groupId gives 9.
TEST(JsonReader, RenamedMemberFallback) {
    EXPECT_EQ(readerOf(parseJson(R"({"groupId": 9})"))
                  .integer(readerOf(parseJson(R"({"groupId": 9})")).firstPresent({"tableId", "groupId"})),
              9);
    const auto both = parseJson(R"({"tableId": 4, "groupId": 9})");
    EXPECT_EQ(readerOf(both).integer(readerOf(both).firstPresent({"tableId", "groupId"})), 4);
    const auto nullNew = parseJson(R"({"tableId": null, "groupId": 9})");
    EXPECT_EQ(readerOf(nullNew).integer(readerOf(nullNew).firstPresent({"tableId", "groupId"})), 9);
}

// Tolerance covers members, not the root: both factories throw when the body is no object.
// parseJson takes one complete value with whitespace around it and refuses anything more after it.
TEST(JsonReader, RootMustBeAnObject) {
    EXPECT_THROW(JsonReader::of(parseJson("[1]")), JsonDecodeError);
    EXPECT_THROW(JsonReader::tolerant(parseJson("\"x\"")), JsonDecodeError);
    EXPECT_THROW(parseJson("{\"a\": "), JsonDecodeError);
    EXPECT_THROW(parseJson("{} x"), JsonDecodeError);
    EXPECT_NO_THROW(parseJson(" {} \n"));
}

// The envelope is unwrapped when "data" is an object; otherwise the body itself is the answer.
// Comparing addresses proves that the same value comes back and not a copy, so the result must not
// outlive the body passed in.
TEST(JsonReader, AnswerEnvelope) {
    const auto wrapped = parseJson(R"({"success": true, "data": {"id": 3}})");
    EXPECT_EQ(vl::kit::answerData(wrapped).at("id").as_int64(), 3);
    // "data" that is not an object: the whole body is the answer.
    const auto listData = parseJson(R"({"data": [1, 2], "id": 5})");
    EXPECT_EQ(&vl::kit::answerData(listData), &listData);
    const auto bare = parseJson(R"({"id": 4})");
    EXPECT_EQ(&vl::kit::answerData(bare), &bare);
    const auto array = parseJson(R"([1])");
    EXPECT_EQ(&vl::kit::answerData(array), &array);
}

TEST(JsonReader, MemberOrderIsKeptOnReading) {
    // The keys are out of alphabetical order on purpose: a sorting container would give a, b, m,
    // z.
    const auto body = parseJson(R"({"z": 1, "a": 2, "m": 3, "b": 4})");
    QStringList keys;
    for (const auto& member : readerOf(body).object())
        keys << QString::fromUtf8(member.key().data(), qsizetype(member.key().size()));
    EXPECT_EQ(keys, (QStringList{"z", "a", "m", "b"}));
}

} // namespace

namespace {

// The integer flag picks the expectation to use: exactInteger when it is set, value when it is
// not.
struct NumberCase {
    std::string json;
    double value; // compared bit for bit, so the sign of zero counts
    bool integer = false;
    std::int64_t exactInteger = 0;
};

class NumberRead : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberRead, EveryNumberIsTheNearestDouble) {
    const NumberCase& c = GetParam();
    // The number is copied out of the array here, so it stays valid after the parsed document is
    // gone.
    const boost::json::value read = parseJson("[" + c.json + "]").as_array().at(0);
    ASSERT_TRUE(read.is_number()) << c.json;
    // The kind is part of the result: digits alone that fit 64 bits must stay an integer, and the
    // rest must become a double.
    EXPECT_EQ(read.is_double(), !c.integer) << c.json;
    if (c.integer) {
        EXPECT_EQ(read.to_number<std::int64_t>(), c.exactInteger) << c.json;
        return;
    }
    const double got = read.as_double();
    // Comparing with == would accept 0.0 where -0.0 is due; the bit patterns differ.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.value)) << c.json << " read as " << got;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows sit on rounding edges. 9007199254740993 is 2^53 + 1, which no double can hold: as an
// integer it stays exact, but with ".0" it is a tie and goes to the even neighbour, ...992.
// Likewise 1 + 2^-53 written out in full rounds to 1.0, and one more nonzero digit far behind tips
// it to the next double. A zero mantissa stays zero however large the exponent.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberRead,
    testing::Values(
        NumberCase{"0e309", 0.0}, NumberCase{"-0e309", -0.0}, NumberCase{"0.000e99999", 0.0}, NumberCase{"1e400", kInf},
        NumberCase{"-1e400", -kInf}, NumberCase{"1e999999", kInf}, NumberCase{"1.7976931348623159e308", kInf},
        NumberCase{"1.7976931348623158e308", std::numeric_limits<double>::max()}, NumberCase{"1e-400", 0.0},
        NumberCase{"-1e-400", -0.0}, NumberCase{"0.00000000000000000000000000000000000000001e-300", 0.0},
        NumberCase{"5e-324", std::numeric_limits<double>::denorm_min()},
        NumberCase{"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        NumberCase{"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        // "-0" is written as an integer and reads as one; a fraction or exponent keeps the sign.
        NumberCase{"-0", 0.0, true, 0}, NumberCase{"-0.0", -0.0}, NumberCase{"-0e0", -0.0}, NumberCase{"0.1", 0.1},
        NumberCase{"9007199254740993", 0, true, 9007199254740993}, NumberCase{"9007199254740993.0", 9007199254740992.0},
        NumberCase{"18446744073709551617", 18446744073709551616.0},
        NumberCase{"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        NumberCase{"1.00000000000000011102230246251565404236316680908203125", 1.0},
        NumberCase{"1.000000000000000111022302462515654042363166809082031250000000001", 0x1.0000000000001p0},
        NumberCase{"123456789012345678901234567890e-10", 12345678901234567890.1234567890},
        NumberCase{"-957951.5431665459", -957951.5431665459}));

} // namespace

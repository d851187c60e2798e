/*
 * Checks the text form given to JSON values, where strings appear without quotes and numbers keep
 * a sign of their kind. A table covers values parsed from text, a second test reads the cells of a
 * row through JsonReader, and a random run sends doubles to text, through the parser and back to
 * text.
 */
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

struct TextFormCase {
    std::string json;
    QString text;
};

class TextForm : public testing::TestWithParam<TextFormCase> {};

TEST_P(TextForm, OfReceivedValue) {
    EXPECT_EQ(vl::kit::jsonTextForm(vl::kit::parseJson(GetParam().json)), GetParam().text) << GetParam().json;
}

// Doubles are written plainly from 0.000001 up to below 1e21 and with an exponent outside that
// range, so 1e20 ends in ".0" and 1e21 becomes 1e+21. The ".0" keeps 2.0 apart from the integer 2.
// Null is empty on its own but spelled out inside a list or object, where an empty place would be
// unclear.
INSTANTIATE_TEST_SUITE_P(
    Table, TextForm,
    testing::Values(TextFormCase{"\"plain text\"", "plain text"}, TextFormCase{"\"\"", ""}, TextFormCase{"null", ""},
                    TextFormCase{"12", "12"}, TextFormCase{"-12", "-12"}, TextFormCase{"0", "0"},
                    TextFormCase{"18446744073709551615", "18446744073709551615"}, TextFormCase{"2.0", "2.0"},
                    TextFormCase{"12.5", "12.5"}, TextFormCase{"0.5", "0.5"}, TextFormCase{"-0.5", "-0.5"},
                    TextFormCase{"0.1", "0.1"}, TextFormCase{"100.25", "100.25"},
                    TextFormCase{"1E2", "100.0"},                                     // exponent on the wire: a double
                    TextFormCase{"123456789012345680000", "123456789012345680000.0"}, // beyond uint64: a double
                    TextFormCase{"-957951.5431665459", "-957951.5431665459"},         // needs an exactly rounded parse
                    TextFormCase{"5.409760742964738e+124", "5.409760742964738e+124"},
                    TextFormCase{"1e20", "100000000000000000000.0"}, TextFormCase{"1e21", "1e+21"},
                    TextFormCase{"1.5e21", "1.5e+21"}, TextFormCase{"-2.5e300", "-2.5e+300"},
                    TextFormCase{"0.000001", "0.000001"}, TextFormCase{"0.0000001", "1e-7"},
                    TextFormCase{"1.25e-7", "1.25e-7"}, TextFormCase{"0.0", "0.0"}, TextFormCase{"-0.0", "-0.0"},
                    TextFormCase{"true", "true"}, TextFormCase{"false", "false"},
                    TextFormCase{"[1, \"a\", null, 2.0, [true]]", "[1, a, null, 2.0, [true]]"},
                    TextFormCase{"[]", "[]"},
                    TextFormCase{"{\"b\": 1, \"a\": {\"c\": \"x\"}, \"n\": null}", "{b: 1, a: {c: x}, n: null}"},
                    TextFormCase{"{}", "{}"}));

TEST(TextForm, CellsOfARow) {
    const auto row = vl::kit::parseJson(R"({"cells": {"3": 12, "4": null, "5": "text", "6": 2.0, "7": true}})");
    const auto cells = vl::kit::JsonReader::of(row).optReader("cells");
    // The next lines dereference the reader, so the test has to stop here if there is none.
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->textForm("3"), "12");
    EXPECT_EQ(cells->textForm("4"), "");
    EXPECT_EQ(cells->textForm("5"), "text");
    EXPECT_EQ(cells->textForm("6"), "2.0");
    EXPECT_EQ(cells->textForm("7"), "true");
    // A missing cell reads like the null in cell 4: both give empty text.
    EXPECT_EQ(cells->textForm("8"), "");
}

} // namespace

namespace {

// Every double written in its shortest form must parse back to itself and keep that text form.
TEST(TextForm, DoublesRoundTripExactly) {
    // The fixed seed repeats the same doubles in each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 5000; ++i) {
        // Random bits, unlike random values from a range, reach all magnitudes and both signs.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN have no JSON number to be written as.
        if (!std::isfinite(value))
            continue;
        const QString text = vl::kit::doubleTextForm(value);
        const boost::json::value parsed = vl::kit::parseJson(text.toStdString());
        // A whole value written without ".0" or an exponent would come back as an integer and fail
        // here.
        ASSERT_TRUE(parsed.is_double()) << text.toStdString();
        ASSERT_EQ(parsed.get_double(), value) << text.toStdString();
        // This also catches a lost minus on zero, which the == above lets through.
        ASSERT_EQ(vl::kit::jsonTextForm(parsed), text);
    }
}

} // namespace

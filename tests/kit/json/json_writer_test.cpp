/*
 * Tests building and serializing JSON, comparing the exact bytes so that member order, spacing and
 * number format all count. JsonObjectBuilder collects members through chained calls and gives up
 * its object with take() or its text with toBytes(); serializeJson writes a finished value. Where
 * meaning matters more than form, the output is parsed again and read through JsonReader.
 */
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"
#include "kit/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vl::kit::JsonObjectBuilder;

// Nested objects are finished with take() before they are set into the outer one. The empty
// optional leaves no widgetId member at all, not even a null. In the text, the quote is escaped
// while the accented letter is written as plain UTF-8.
TEST(JsonWriter, MembersInTheCallersOrder) {
    JsonObjectBuilder inner;
    inner.set("columnId", 3).set("rowNum", std::int64_t(12));
    JsonObjectBuilder body;
    body.set("targetType", "cell")
        .set("changeType", QStringLiteral("put"))
        .set("targetField", inner.take())
        .set("changeInfo",
             JsonObjectBuilder().set("field", "cell").set("cellValue", QStringLiteral("\u00e9\"x")).take())
        .setIfPresent("widgetId", std::optional<QString>());
    EXPECT_EQ(body.toBytes(),
              QByteArray(R"({"targetType":"cell","changeType":"put","targetField":{"columnId":3,"rowNum":12},)"
                         R"("changeInfo":{"field":"cell","cellValue":")") +
                  QStringLiteral("\u00e9").toUtf8() + R"(\"x"}})");
}

// Leaving out and writing null are separate choices: the empty c vanishes, while setNull keeps e
// as null. Setting a again changes its value from 1 to true, even across kinds.
TEST(JsonWriter, OptionalMembersAndReplacement) {
    JsonObjectBuilder body;
    body.set("a", 1)
        .setIfPresent("b", std::optional<int>(2))
        .setIfNotEmpty("c", QString())
        .setIfNotEmpty("d", QStringLiteral("x"))
        .setNull("e")
        .set("a", true); // replaced in place, keeps its position
    EXPECT_EQ(body.toBytes(), QByteArray(R"({"a":true,"b":2,"d":"x","e":null})"));
}

TEST(JsonWriter, RoundTripKeepsOrderAndNumberKinds) {
    const auto value = vl::kit::parseJson(R"({"z": 1, "a": 2.0, "m": [3, 4.5], "big": 18446744073709551615})");
    // 2.0 is written as 2E0, because a bare 2 would be read back as an integer. The largest uint64
    // keeps all its digits.
    EXPECT_EQ(vl::kit::serializeJson(value), QByteArray(R"({"z":1,"a":2E0,"m":[3,4.5E0],"big":18446744073709551615})"));
}

// U+FEFF at the start of a text is content: a label or a key that begins with it reads back whole.
TEST(JsonWriter, TextsAndKeysStartingWithFeffReadBackWhole) {
    const QString texts[] = {QString::fromUtf16(u"\uFEFF"), QString::fromUtf16(u"\uFEFFlabel"),
                             QString::fromUtf16(u"\uFEFF\uFEFFtwo"), QString::fromUtf16(u"mid\uFEFF"),
                             QStringLiteral("plain")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray key = text.toUtf8();
        JsonObjectBuilder body;
        // The text goes in as a value, as list elements and as a key. A text equal to "text" or
        // "list" would replace that member, so it cannot be added to the samples.
        body.set("text", text).set("list", vl::kit::toJson(QStringList{text, text})).set(key.toStdString(), 1);
        const boost::json::value read = vl::kit::parseJson(body.toBytes().toStdString());
        const auto reader = vl::kit::JsonReader::of(read);
        EXPECT_EQ(reader.text("text"), text);
        EXPECT_EQ(reader.textList("list"), (QStringList{text, text}));
        EXPECT_EQ(vl::kit::jsonTextForm(read.at("text")), text);
        EXPECT_EQ(vl::kit::jsonTextForm(read.at("list")), QStringLiteral("[%1, %1]").arg(text));
        EXPECT_EQ(vl::kit::jsonTextForm(boost::json::object{{key.toStdString(), 1}}),
                  QStringLiteral("{%1: 1}").arg(text));
        EXPECT_EQ(vl::kit::toQString(read.at("text").get_string()), text);
    }
}

TEST(JsonWriter, NumbersThatAreNotFiniteBecomeNull) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1e400 overflows to infinity while being parsed, so received data can hold such a number too.
    boost::json::object inner{{"overflow", vl::kit::parseJson("1e400")}, {"fine", 1}};
    // The bad numbers sit in a member, in a list and in a nested object, so the replacement has to
    // go down through all of them.
    const boost::json::value value{
        {"a", inf}, {"b", boost::json::array{std::numeric_limits<double>::quiet_NaN(), -inf, 2}}, {"c", inner}};
    EXPECT_EQ(vl::kit::serializeJson(value),
              QByteArray(R"({"a":null,"b":[null,null,2],"c":{"overflow":null,"fine":1}})"));
    // The value written is left as it was.
    EXPECT_TRUE(std::isinf(value.at("a").as_double()));
    // A number at the root has no container around it and needs the same treatment.
    EXPECT_EQ(vl::kit::serializeJson(inf), QByteArray("null"));
}

} // namespace

// The text forms of settings-form values and the visibility rules, as tables.
#include "app/screens/me/settings/dynamic_form_state.h"
#include "app/screens/me/settings/form_codecs.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <random>

namespace vl {
namespace {

TEST(MultiSelectCodec, ReadsCommaListsAndJsonLists) {
    struct Case {
        const char* text;
        QStringList items;
    };
    // A text whose first character after trimming is "[" is read as JSON, and anything else is
    // split at commas, with the pieces trimmed and empty ones dropped. In a JSON list, entries
    // that are not strings come back as their JSON text, so null becomes "null" and a nested list
    // stays one item. A broken JSON list gives no items at all rather than one odd item, while a
    // quoted "a" outside a list keeps its quotes.
    const std::vector<Case> cases = {
        {"", {}},
        {"   ", {}},
        {" a , b ,, c ", {"a", "b", "c"}},
        {"a,b", {"a", "b"}},
        {R"(["a", 2, null])", {"a", "2", "null"}},
        {R"( ["x,y", "[z"] )", {"x,y", "[z"}},
        {"[not json", {}},
        {R"({"a": 1})", {R"({"a": 1})"}}, // no leading "[": one item
        {"{}", {"{}"}},
        {R"(["a", true, 1.5])", {"a", "true", "1.5"}},
        {"[1, [2, 3]]", {"1", "[2, 3]"}},
        {R"("a")", {R"("a")"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMultiSelectValue(QString::fromUtf8(c.text)), c.items) << c.text;
}

TEST(MultiSelectCodec, WritesWhatReadsBackAsChosen) {
    struct Case {
        QStringList items;
        const char* text;
    };
    // The plain comma form is expected only where it can be read back. A comma inside an item, a
    // leading "[", blanks at either end or an empty item turns the whole list into JSON, because
    // the reader would split, trim or drop such items. This also keeps no choice, written as "",
    // apart from one empty choice, written as [""].
    const std::vector<Case> cases = {
        {{}, ""},
        {{"a"}, "a"},
        {{"b", "a"}, "b,a"}, // the order of choosing
        {{"design, ux", "qt"}, R"(["design, ux","qt"])"},
        {{"[x]"}, R"(["[x]"])"},
        {{"a", " [y"}, R"(["a"," [y"])"},
        {{"한국어", "é"}, "한국어,é"},
        {{"q\"uote", "x,y"}, R"(["q\"uote","x,y"])"},
        {{" a", ""}, R"([" a",""])"},
        {{""}, R"([""])"},
        {{"a "}, R"(["a "])"},
        {{"a", "\t"}, R"(["a","\t"])"},
    };
    for (const Case& c : cases) {
        const QString text = encodeMultiSelectValue(c.items);
        // The exact text is checked as well as the way back, since a list written as JSON without
        // need would still read back correctly.
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(parseMultiSelectValue(text), c.items) << c.text;
    }
}

TEST(DateCodec, FormatsAndReadsWithCalendarCarry) {
    EXPECT_EQ(formatFormDate(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    // The year is padded to four digits.
    EXPECT_EQ(formatFormDate(QDate(999, 12, 31)), QStringLiteral("0999-12-31"));
    struct Case {
        const char* text;
        QDate date; // invalid: nothing
    };
    // Month and day may leave their ranges and carry over. Month 13 of 2024 is January 2025, 30
    // February 2024 is 1 March because that February has 29 days, and day 0 is the last day of the
    // month before. Parts may have blanks around them or be in hex, so 0x0A is month 10. The limit
    // of years 1 to 9999 applies after the carry: 0-13-01 reads as 1 January of year 1, but 1-1-0
    // falls back into year 0 and gives nothing.
    const std::vector<Case> cases = {
        {"2024-05-07", QDate(2024, 5, 7)},
        {"2024-5-7", QDate(2024, 5, 7)},
        {" 2024 - 05 - 07 ", QDate(2024, 5, 7)},
        {"2024-13-01", QDate(2025, 1, 1)},
        {"2024-02-30", QDate(2024, 3, 1)},
        {"2024-0x0A-01", QDate(2024, 10, 1)},
        {"2024-1-0", QDate(2023, 12, 31)},
        {"0-13-01", QDate(1, 1, 1)}, // carried out of year 0
        {"1-1-1", QDate(1, 1, 1)},
        {"9999-12-31", QDate(9999, 12, 31)},
        {"2025--1-01", QDate()},
        // Carried outside the years the written form holds, or beyond any int: nothing.
        {"2024-4294967297-1", QDate()},
        {"2024-1-4294967297", QDate()},
        {"2024-9223372036854775807-9223372036854775807", QDate()},
        {"-9999--9223372036854775808-1", QDate()},
        {"9999-12-32", QDate()},
        {"1-0-1", QDate()},
        {"1-1-0", QDate()},
        {"0-1-1", QDate()},
        {"2024/05/07", QDate()},
        {"2024-05", QDate()},
        {"2024-05-07-1", QDate()},
        {"2024-May-07", QDate()},
        {"", QDate()},
    };
    for (const Case& c : cases) {
        const auto parsed = parseFormDate(QString::fromUtf8(c.text));
        // The invalid date in the table stands for "no result", so those rows check only that
        // nothing came back.
        if (c.date.isValid()) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, c.date) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
    // Blanks around the tilde are accepted when reading but are not written.
    const auto range = parseFormDateRange(QStringLiteral("2024-05-01 ~ 2024-05-09"));
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(formatFormDateRange(range->first, range->second), QStringLiteral("2024-05-01~2024-05-09"));
    // A range needs exactly two parts, and both must read as dates.
    EXPECT_FALSE(parseFormDateRange(QStringLiteral("2024-05-01")).has_value());
    EXPECT_FALSE(parseFormDateRange(QStringLiteral("2024-05-01~x~2024-05-02")).has_value());
    EXPECT_FALSE(parseFormDateRange(QStringLiteral("2024-05-01~soon")).has_value());
}

// Every value the codecs write reads back as itself, over generated values.
TEST(FormCodecsRoundTrip, WrittenValuesReadBack) {
    // The fixed seed gives the same random sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(53);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // The pieces are mostly what the two written forms treat specially: separators, brackets,
    // quotes, the backslash, blanks and words that look like JSON.
    const QStringList pieces = {"a",  "b",    " ", ",", "[",  "]",  "\"", "\\", "\t",
                                "\n", "null", "1", "é", "가", "{}", "~",  "-"};
    for (int round = 0; round < 3000; ++round) {
        QStringList items;
        // Both counts can be zero, so empty lists and empty items turn up as well. The count is
        // drawn once, when the loop starts.
        for (int i = pick(0, 4); i > 0; --i) {
            QString item;
            for (int j = pick(0, 4); j > 0; --j)
                item += pieces[pick(0, int(pieces.size()) - 1)];
            items << item;
        }
        const QString text = encodeMultiSelectValue(items);
        ASSERT_EQ(parseMultiSelectValue(text), items) << text.toStdString();

        // A day offset from 1 January of year 1, so every day up to the last of 9999 can be drawn.
        const QDate start = QDate(1, 1, 1).addDays(pick(0, int(QDate(1, 1, 1).daysTo(QDate(9999, 12, 31)))));
        // Days stop at 28 so that each month and year drawn makes a valid date. The end is drawn
        // without regard to the start and may lie before it; the range has to come back in the
        // order it was written.
        const QDate end = QDate(pick(1, 9999), pick(1, 12), pick(1, 28));
        ASSERT_EQ(parseFormDate(formatFormDate(start)), start) << formatFormDate(start).toStdString();
        const auto range = parseFormDateRange(formatFormDateRange(start, end));
        ASSERT_TRUE(range.has_value()) << formatFormDateRange(start, end).toStdString();
        ASSERT_EQ(*range, std::make_pair(start, end));
    }
}

// Whatever date a text reads as is one whose written form reads back, however far the carry goes.
TEST(FormCodecsRoundTrip, ReadDatesWriteBackToThemselves) {
    // The 64-bit generator is needed for the numbers below that span the whole qint64 range.
    std::mt19937_64 random(53);
    const auto number = [&random]() -> QString {
        switch (random() % 4) {
        case 0:
            // From -8 to 31: months and days in range, and slightly outside it.
            return QString::number(qint64(random() % 40) - 8);
        case 1:
            // From -2 to 19997: years on both sides of the limits 1 and 9999.
            return QString::number(qint64(random() % 20000) - 2);
        case 2:
            // Any 64-bit value, negative ones included, to try a carry far beyond what an int
            // holds.
            return QString::number(qint64(random()));
        default:
            // Hex up to 0xffffffff, as the reader takes hex parts too.
            return QStringLiteral("0x") + QString::number(random() % 0x100000000ULL, 16);
        }
    };
    int dates = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString text = number() + QLatin1Char('-') + number() + QLatin1Char('-') + number();
        const auto date = parseFormDate(text);
        // Most shapes of random text are no date, and the rule under test speaks only of texts
        // that are.
        if (!date)
            continue;
        ++dates;
        ASSERT_TRUE(date->isValid()) << text.toStdString();
        // The text itself may differ after the first reading, since 2024-13-01 is written as
        // 2025-01-01. What must stay the same is the date.
        ASSERT_EQ(parseFormDate(formatFormDate(*date)), *date) << text.toStdString();
    }
    // Without this count the test would pass even if the reader refused every text.
    EXPECT_GT(dates, 100) << "the generator should reach readable dates";
}

// The two sides are compared as numbers only if both read as numbers; otherwise both are compared
// as text. "includes" looks for a piece of text in any case, and an operator that is not known
// gives false.
TEST(FormCondition, NumbersByValueTextsByUtf16Order) {
    struct Case {
        const char* actual;
        const char* op;
        const char* expected;
        bool result;
    };
    // "10" is greater than "9" as a number, but against "9a" it is compared as text and "1" sorts
    // before "9". The two 19-digit values would be equal as doubles, so whole numbers need an
    // exact comparison. NaN equals nothing, itself included. The emoji sorts below U+FFFD because
    // its first code unit is 0xD83D, although its code point is higher.
    const std::vector<Case> cases = {
        // numeric
        {"10", ">", "9", true},
        {"1.0", "==", "1", true},
        {"1", "!=", "1.0", false},
        {"-2", "<", "1e0", true},
        {"0x10", "==", "16", true},
        {" 3 ", ">=", "3", true},
        {"2.5", "<=", "2.4", false},
        {"NaN", "==", "NaN", false},
        {"NaN", "!=", "1", true},
        {"Infinity", ">", "1e308", true},
        {"9223372036854775807", ">", "9223372036854775806", true},
        // text, because one side is no number
        {"10", ">", "9a", false},
        {"abc", "<", "abd", true},
        {"B", "<", "a", true},
        {"a", ">=", "a", true},
        {"", "==", "", true},
        {"x", "!=", "y", true},
        {"\xEA\xB0\x80", ">", "z", true},                // 가 (U+AC00) after z
        {"\xF0\x9F\x98\x80", "<", "\xEF\xBF\xBD", true}, // a surrogate pair sorts before U+FFFD by code unit
        // includes
        {"a,b", "includes", "a", true},
        {"a,b", "includes", "", true},
        {"abc", "includes", "d", false},
        {"10", "includes", "1", true},
        // unknown operators
        {"a", "contains", "a", false},
        {"1", "=", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            evaluateFormCondition(QString::fromUtf8(c.actual), QString::fromUtf8(c.op), QString::fromUtf8(c.expected)),
            c.result)
            << c.actual << " " << c.op << " " << c.expected;
}

TEST(FormNumber, WhatReadsAsANumber) {
    // Blanks around the number, a sign, hex, and a decimal point with digits on only one side are
    // all accepted.
    for (const char* yes : {"0", "-1", "+7", "0x1F", "1.", ".5", "1e3", "1.5E-2", "NaN", "-Infinity", " 4 "})
        EXPECT_TRUE(readFormNumber(QString::fromLatin1(yes)).has_value()) << yes;
    // The whole text has to fit: "0x" and "1e" lack their digits, and group commas or inner blanks
    // are refused. The special names depend on case, so "NaN" reads but "nan" does not. Empty text
    // is no number, not zero.
    for (const char* no : {"", "abc", "1,000", "0x", "1e", "--1", "inf", "nan", "1 2"})
        EXPECT_FALSE(readFormNumber(QString::fromLatin1(no)).has_value()) << no;
}

// --- the form's state

FormFieldDto field(const char* id, const char* type, std::int64_t order, bool required = false) {
    FormFieldDto f;
    f.id = QString::fromLatin1(id);
    f.name = f.id;
    f.type = QString::fromLatin1(type);
    f.order = order;
    f.required = required;
    return f;
}

VisibilityConditionDto condition(const char* ref, const char* op, const char* valueJson,
                                 std::optional<QString> logic = std::nullopt) {
    VisibilityConditionDto c;
    c.referenceWidgetId = QString::fromLatin1(ref);
    c.operator_ = QString::fromLatin1(op);
    // The value is given as JSON text, so a string needs its own quotes: "3" is a number and
    // "\"false\"" a string. A null pointer leaves the value unset.
    if (valueJson)
        c.value = boost::json::parse(valueJson);
    c.logic = std::move(logic);
    return c;
}

// Keeps the order of the collected pairs, so a comparison checks the order too.
QStringList ids(const QList<QPair<QString, QString>>& collected) {
    QStringList out;
    for (const auto& [id, value] : collected)
        out << id;
    return out;
}

TEST(DynamicFormState, InitialValuesOrderVisibilityAndCollecting) {
    auto form = std::make_shared<FormDto>();
    // The fields go into the form out of order, so the sorted list below can only come from their
    // order numbers.
    FormFieldDto count = field("count", "number-input", 3);
    count.defaultValue = boost::json::parse("3");
    FormFieldDto flag = field("flag", "checkbox", 1);
    flag.defaultValue = boost::json::parse("true");
    FormFieldDto note = field("note", "text-input", 2, true);
    // The default of count is 3, so this field starts out visible and can be hidden by lowering
    // the count.
    note.visibilityConditions = {condition("count", ">", "2")};
    FormFieldDto either = field("either", "text-input", 4);
    // Only the first condition's logic counts, in any case.
    either.visibilityConditions = {condition("flag", "==", "\"false\"", QStringLiteral("or")),
                                   condition("count", "==", "3", QStringLiteral("AND"))};
    FormFieldDto both = field("both", "text-input", 5);
    // No logic is given, so both conditions must hold; the first does not, as flag starts as true.
    both.visibilityConditions = {condition("flag", "==", "\"false\""), condition("count", "==", "3")};
    FormFieldDto ghost = field("ghost", "text-input", 6);
    ghost.visibilityConditions = {condition("missing", "==", "\"\"")};
    // Required but never given a value, to show that it does not block the form.
    FormFieldDto upload = field("upload", "file-uploader", 0, true);
    FormFieldDto odd = field("odd", "signature", 7, true);
    form->fields = {count, flag, note, either, both, ghost, upload, odd};
    auto initial = std::make_shared<FormInitialValues>(FormInitialValues{{"odd", "scribble"}});

    DynamicFormRendererState state(form, initial);
    // Defaults arrive as JSON and are held as text: the number 3 as "3" and true as "true".
    EXPECT_EQ(state.value("count"), QStringLiteral("3"));
    EXPECT_EQ(state.value("flag"), QStringLiteral("true"));
    EXPECT_EQ(state.value("note"), QString());
    QStringList sorted;
    for (const auto& f : state.sortedFields())
        sorted << f.id;
    EXPECT_EQ(sorted, (QStringList{"upload", "flag", "note", "count", "either", "both", "ghost", "odd"}));
    // These indexes follow the form's own list, not the sorted one: 2 is note, 3 either, 4 both
    // and 5 ghost.
    EXPECT_TRUE(state.isVisible(form->fields[2]));
    EXPECT_TRUE(state.isVisible(form->fields[3])) << "or: the second condition holds";
    EXPECT_FALSE(state.isVisible(form->fields[4])) << "and: the first fails";
    EXPECT_TRUE(state.isVisible(form->fields[5])) << "an unknown field reads as empty";

    // A required blank field fails; the uploader never does; an unknown type takes part with its value.
    state.setValue(QStringLiteral("note"), QStringLiteral("   "));
    // Only blanks count as empty. The field odd is required too, but its initial value fills it.
    EXPECT_FALSE(state.validate(QStringLiteral("required")));
    EXPECT_EQ(state.errors().keys(), QStringList{"note"});
    state.setValue(QStringLiteral("note"), QStringLiteral(" hi "));
    EXPECT_TRUE(state.errors().isEmpty()) << "a change clears the field's error";
    EXPECT_TRUE(state.validate(QStringLiteral("required")));
    const auto collected = state.collectValues();
    // Missing are both, which is hidden, and upload, which is visible but not collected.
    EXPECT_EQ(ids(collected), (QStringList{"flag", "note", "count", "either", "ghost", "odd"}));
    EXPECT_EQ(collected[1].second, QStringLiteral(" hi ")) << "sent untrimmed";
    EXPECT_EQ(collected.last().second, QStringLiteral("scribble"));

    // Hiding a required field skips it; its value comes back when shown again.
    state.setValue(QStringLiteral("count"), QStringLiteral("1"));
    state.setValue(QStringLiteral("note"), QString());
    EXPECT_TRUE(state.validate(QStringLiteral("required")));
    EXPECT_FALSE(ids(state.collectValues()).contains(QStringLiteral("note")));
    // Set while the field is hidden: the state must hold on to it until count makes the field
    // visible again.
    state.setValue(QStringLiteral("note"), QStringLiteral("kept"));
    state.setValue(QStringLiteral("count"), QStringLiteral("5"));
    // Index 1, because only flag has a lower order number among the collected fields.
    EXPECT_EQ(state.collectValues()[1], qMakePair(QStringLiteral("note"), QStringLiteral("kept")));

    // A cleared checkbox holds "false", which passes a required check.
    FormFieldDto box = field("box", "checkbox", 0, true);
    auto boxForm = std::make_shared<FormDto>();
    boxForm->fields = {box};
    // False means nothing was taken over. Passing the same two objects again must not reset what
    // the member typed.
    EXPECT_FALSE(state.setInputs(form, initial)) << "the same objects keep the edits";
    EXPECT_EQ(state.value("note"), QStringLiteral("kept"));
    // Another form object replaces the old one, even though the initial values are the same object
    // as before.
    EXPECT_TRUE(state.setInputs(boxForm, initial));
    state.setValue(QStringLiteral("box"), QStringLiteral("false"));
    EXPECT_TRUE(state.validate(QStringLiteral("required")));
}

} // namespace
} // namespace vl

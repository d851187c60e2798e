#include <gtest/gtest.h>

#include <string>

#include "utils.h"

namespace {

struct Conversion {
    const wchar_t* input;
    std::string expected;
};

TEST(WideToUtf8, ConvertsValidTextAndRejectsInvalidText) {
    const Conversion cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"a", "a"},
        {L"b c", "b c"},
        {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {L"\xD83D\xDE00", "\xf0\x9f\x98\x80"}, // a surrogate pair is one character
        {L"\xD800", ""},                       // unpaired high surrogate
        {L"ok\xDC00", ""},                     // unpaired low surrogate after valid text
    };
    for (const Conversion& conversion : cases) {
        EXPECT_EQ(WideToUtf8(conversion.input), conversion.expected) << "input index " << (&conversion - cases);
    }
}

} // namespace

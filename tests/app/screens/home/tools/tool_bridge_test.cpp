// What the tool page may post, how the client's answers are written into the page, and where the page
// may navigate.
#include "app/screens/home/tools/tool_bridge.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace vl {
namespace {

// Checks the bridge between a tool page and the client with literal data, without a live page or
// service. Text from the page goes through a strict parser that yields a ToolFrameMessage or
// nothing. Replies are built from such a message, repeating its action id and key, and then turned
// into a script that posts them into the page. A separate function decides by URL, load state and
// window whether a navigation may go ahead.
boost::json::value json(const char* text) { return boost::json::parse(text); }

TEST(ToolBridge, AcceptsOnlyWellFormedPresses) {
    // The two accepted keys sit on the length limits, 16 and 64; the table also tries 15 and 65.
    // The longer one brings in upper case and a hyphen.
    const QString key16 = QString(16, QLatin1Char('a'));
    const QString key64 = QString(63, QLatin1Char('Z')) + QLatin1Char('-');
    struct Case {
        std::string text;
        bool accepted;
    };
    // The key is spliced in without JSON escaping, so a backslash and n in it reach the parser as
    // an escape and become a real newline in the key.
    const auto press = [](const QString& key, const char* extra = "") {
        return std::string(R"({"source":"torvel-tool","type":"action","actionId":"a1","key":")") + key.toStdString() +
               "\"" + extra + "}";
    };
    // Each rejected row breaks one rule while the rest stays valid. The key ending in a newline
    // has 17 characters, within the limits, so the newline itself must be what rejects it; a
    // pattern ending in $ can let a final newline through. The numeric key has 17 digits, so it
    // fails for its type and not its length.
    const std::vector<Case> cases{
        {press(key16), true},
        {press(key64), true},
        {press(QString(15, QLatin1Char('a'))), false},
        {press(QString(65, QLatin1Char('a'))), false},
        {press(QStringLiteral("abcdefghijklmno.")), false},
        {press(QStringLiteral("abcdefgh ijklmnop")), false},
        {press(QStringLiteral("abcdefghijklmnop\\n")), false},
        {R"({"source":"torvel-tool","type":"click","actionId":"a1","key":"aaaaaaaaaaaaaaaa"})", false},
        {R"({"source":"other","type":"action","actionId":"a1","key":"aaaaaaaaaaaaaaaa"})", false},
        {R"({"source":"torvel-tool","type":"action","actionId":"","key":"aaaaaaaaaaaaaaaa"})", false},
        {R"({"source":"torvel-tool","type":"action","actionId":7,"key":"aaaaaaaaaaaaaaaa"})", false},
        {R"({"source":"torvel-tool","type":"action","actionId":"a1","key":12345678901234567})", false},
        {R"(["torvel-tool"])", false},
        {R"("text")", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFrameMessage(boost::json::parse(c.text)).has_value(), c.accepted) << c.text;
    // Text that is not JSON must give an empty result and not an exception, so it goes through the
    // overload that does the parsing itself.
    EXPECT_FALSE(parseFrameMessageText(QStringLiteral("{not json")).has_value());
}

TEST(ToolBridge, InputsKeepTheirOrderSkipNonTextAndStopAtFifty) {
    std::string inputs = R"({"z":"1","a":"2","n":3,"m":"4")";
    // Three text fields and these sixty make 63, more than the limit lets through.
    for (int i = 0; i < 60; ++i)
        inputs += ",\"k" + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    inputs += "}";
    const std::string text =
        R"({"source":"torvel-tool","type":"action","actionId":"a1","key":"aaaaaaaaaaaaaaaa","inputs":)" + inputs + "}";
    const auto message = parseFrameMessageText(QString::fromStdString(text));
    ASSERT_TRUE(message);
    ASSERT_EQ(message->inputs.size(), kToolMaxInputs);
    // Page order is kept, not alphabetical order: z stays ahead of a.
    EXPECT_EQ(message->inputs[0], qMakePair(QStringLiteral("z"), QStringLiteral("1")));
    EXPECT_EQ(message->inputs[1], qMakePair(QStringLiteral("a"), QStringLiteral("2")));
    EXPECT_EQ(message->inputs[2], qMakePair(QStringLiteral("m"), QStringLiteral("4"))); // the number is skipped
    // The skipped number takes no place in the limit: z, a and m fill three of the fifty, leaving
    // 47 for k0 to k46.
    EXPECT_EQ(message->inputs.last().first, QStringLiteral("k46"));
    // The order survives into what the service receives.
    EXPECT_EQ(boost::json::serialize(message->inputsJson()).substr(0, 25), R"({"z":"1","a":"2","m":"4",)");

    // Inputs of the wrong shape do not reject the press; it is accepted with no inputs.
    const auto noInputs = parseFrameMessage(
        json(R"({"source":"torvel-tool","type":"action","actionId":"a1","key":"aaaaaaaaaaaaaaaa","inputs":[1]})"));
    ASSERT_TRUE(noInputs);
    EXPECT_TRUE(noInputs->inputs.isEmpty());
}

TEST(ToolBridge, RepliesAndTheirScriptEscaping) {
    ToolFrameMessage press{QStringLiteral("a1"), QStringLiteral("aaaaaaaaaaaaaaaa"), {}};
    // Comparing the serialized text fixes the order of the fields as well as their values.
    EXPECT_EQ(boost::json::serialize(hostRefused(press, QStringLiteral("photo_required"), QStringLiteral("x"))),
              R"({"source":"torvel-tool-host","type":"refused","actionId":"a1","key":"aaaaaaaaaaaaaaaa",)"
              R"("reason":"photo_required","message":"x"})");
    EXPECT_EQ(boost::json::serialize(
                  hostRecorded(press, QStringLiteral("2026-01-01T00:00:00Z"), boost::json::object{{"kind", "none"}})),
              R"({"source":"torvel-tool-host","type":"recorded","actionId":"a1","key":"aaaaaaaaaaaaaaaa",)"
              R"("recordedAt":"2026-01-01T00:00:00Z","place":{"kind":"none"}})");
    EXPECT_EQ(boost::json::serialize(hostViewResult(QStringLiteral("v"), boost::json::object{{"rows", 1}})),
              R"({"source":"torvel-tool-host","type":"viewResult","viewId":"v","result":{"rows":1},"append":false})");

    // The text holds a closing script tag, which would end an inline script early, and the two
    // Unicode separators that older JavaScript treats as line ends inside string literals.
    const QString text = QStringLiteral("</script><script>alert(1)</script>") + QChar(0x2028) + QChar(0x2029);
    const QString script = hostMessageScript(hostFailed(press, text));
    EXPECT_TRUE(script.startsWith(QStringLiteral("window.postMessage({")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("}, \"*\");")));
    EXPECT_FALSE(script.contains(QStringLiteral("</")));
    EXPECT_FALSE(script.contains(QChar(0x2028)));
    EXPECT_FALSE(script.contains(QChar(0x2029)));
    // The escapes change the spelling only: JavaScript reads the escaped slash as a plain slash,
    // so the page receives the original text.
    EXPECT_TRUE(script.contains(QStringLiteral("<\\/script><script>alert(1)<\\/script>\\u2028\\u2029")));
}

TEST(ToolBridge, ThePageCannotLeaveItsDocument) {
    struct Case {
        const char* url;
        bool firstLoadStopped;
        bool newWindow;
        ToolNavigation expected;
    };
    // A data URL passes only until the first load has stopped, which lets the tool's own document
    // in once. Blank and about pages pass afterwards too, but a new window is cancelled even for
    // about:blank.
    const Case cases[] = {
        {"", true, false, ToolNavigation::Allow},
        {"about:blank", true, false, ToolNavigation::Allow},
        {"about:srcdoc", true, false, ToolNavigation::Allow},
        {"data:text/html,x", false, false, ToolNavigation::Allow},
        {"data:text/html,x", true, false, ToolNavigation::Cancel},
        {"https://example.com/", false, false, ToolNavigation::Cancel},
        {"http://127.0.0.1:9/", true, false, ToolNavigation::Cancel},
        {"javascript:alert(1)", true, false, ToolNavigation::Cancel},
        {"file:///etc/passwd", false, false, ToolNavigation::Cancel},
        {"about:blank", true, true, ToolNavigation::Cancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolNavigationFor(QUrl(QString::fromLatin1(c.url)), c.firstLoadStopped, c.newWindow), c.expected)
            << c.url << " " << c.firstLoadStopped;
}

} // namespace
} // namespace vl

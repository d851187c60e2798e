// Texts that the services, the stored preferences, widget settings and tool pages send as JSON reach the screens
// whole: a leading U+FEFF is a character of the text, not a byte order mark, and a NUL does not end it.
#include "app/api/notification_api.h"
#include "app/api/session_api.h"
#include "app/api/user_preference_api.h"
#include "app/chat/chat_errors.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/board/boards/kanban_board_view.h"
#include "app/screens/board/charts/chart_data.h"
#include "app/screens/board/charts/chart_view.h"
#include "app/screens/home/tools/tool_bridge.h"
#include "app/screens/page/web/torvel_html.h"
#include "app/screens/page/widgets/explorer_views.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "app/screens/page/widgets/widget_style.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/serialize.hpp>

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vl {
namespace {

// A reader, given a JSON string literal (quotes included) to place where it reads a text.
struct Reader {
    const char* name;
    // The literal keeps its quotes, so the same string fits as a value or as a member name; a
    // reader splices it in unchanged and adds no quotes of its own.
    std::function<QString(const std::string& literal)> read;
};

boost::json::value parsed(const std::string& text) { return kit::parseJson(text); }

boost::json::object parsedObject(const std::string& text) { return parsed(text).as_object(); }

std::string literalOf(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return boost::json::serialize(boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
}

// Members without the enclosing braces: each tool reader puts "{" before them and appends its own
// members, beginning with a comma, and the closing brace.
const std::string kPress = R"("source":"torvel-tool","type":"action","key":"aaaaaaaaaaaaaaaa")";

// One row per place where a text is read; a new row is run against all the texts of the test
// below. Where a reader uses value(0) or value("k"), a dropped entry gives an empty text, which
// fails the comparison.
const Reader kReaders[] = {
    // Answers of the API service.
    {"server preference value",
     [](const std::string& t) {
         return userPreferencesFromBody(parsed(R"({"data":{"preferences":{"k":)" + t + "}}}")).value("k");
     }},
    {"server preference key",
     [](const std::string& t) {
         // The text is the member name here, and preferences sits at the top of the body instead
         // of under data: "Plan" gives {"preferences":{"Plan":"v"}}.
         return userPreferencesFromBody(parsed(R"({"preferences":{)" + t + R"(:"v"}})")).firstKey();
     }},
    {"notification preference key",
     [](const std::string& t) {
         return notificationPrefsFromBody(parsed(R"({"data":{"app":{)" + t + ":false}}}")).value(0).first;
     }},
    {"signed-in device label",
     [](const std::string& t) {
         return deviceSessionsFromBody(parsed(R"({"data":{"sessions":[{"sessionId":"s1","deviceLabel":)" + t + "}]}}"))
             .value(0)
             .deviceLabel;
     }},
    {"messenger error code",
     [](const std::string& t) {
         kit::http::Response response;
         response.statusCode = 400;
         response.data = parsed(R"({"error":)" + t + "}");
         // chatErrorCode takes an exception pointer, so the error is wrapped directly and nothing
         // has to be thrown and caught.
         const auto error = std::make_exception_ptr(
             kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused")));
         // A missing code becomes an empty text, so the row fails as a mismatch instead of
         // throwing on an empty optional.
         return chatErrorCode(error).value_or(QString());
     }},
    // Board settings.
    {"kanban lane title",
     [](const std::string& t) {
         return boards::definedLanes(parsedObject(R"({"kanbanColumns":[{"title":)" + t + "}]}"))->value(0).title;
     }},
    {"chart title",
     [](const std::string& t) {
         // The bar chart row supplies its title under titleConfig.text, the card chart row below
         // under a plain title; both go through chartConfig first.
         return charts::chartCardTitle(charts::chartConfig(parsedObject(R"({"titleConfig":{"text":)" + t + "}}"), {}),
                                       QStringLiteral("barChart"));
     }},
    {"card chart title",
     [](const std::string& t) {
         return charts::chartCardTitle(charts::chartConfig(parsedObject(R"({"title":)" + t + "}"), {}),
                                       QStringLiteral("cardChart"));
     }},
    // Page widgets.
    {"note text",
     [](const std::string& t) {
         // The whole document passes through a QString. It starts with a brace, so a U+FEFF in the
         // text is never at the front, where the UTF-8 conversion would drop it as a byte order
         // mark.
         const std::string note = R"({"content":[{"type":"paragraph","content":)" + t + "}]}";
         return blockPlainText(noteBlocks(QString::fromStdString(note)).value(0));
     }},
    {"auto-import label",
     [](const std::string& t) {
         WidgetConfigDto widget;
         widget.properties = parsedObject(R"({"label":)" + t + "}");
         // The label is set in the properties, so the result has to be that text and not one from
         // the English catalogue.
         return autoImportLabel(*lookupAppLocalizations(QLocale(QStringLiteral("en"))), widget);
     }},
    {"design widget text",
     [](const std::string& t) { return design::text(parsedObject(R"({"content":)" + t + "}"), "content").value(); }},
    {"HTML widget source",
     [](const std::string& t) {
         return TorvelHtmlProps::parse(parsedObject(R"({"css":"","js":"","html":)" + t + "}"))->html;
     }},
    // Tool pages.
    {"tool action id",
     [](const std::string& t) {
         return parseFrameMessage(parsed("{" + kPress + R"(,"actionId":)" + t + "}"))->actionId;
     }},
    {"tool input key",
     [](const std::string& t) {
         // One input only, so value(0) is the pair under test: its first is the key, and the next
         // row reads second for the value.
         return parseFrameMessage(parsed("{" + kPress + R"(,"actionId":"a","inputs":{)" + t + R"(:"v"}})"))
             ->inputs.value(0)
             .first;
     }},
    {"tool input value",
     [](const std::string& t) {
         return parseFrameMessage(parsed("{" + kPress + R"(,"actionId":"a","inputs":{"k":)" + t + "}}"))
             ->inputs.value(0)
             .second;
     }},
};

TEST(JsonTextReaders, KeepALeadingFeffAndANul) {
    // The NUL is joined on as a QChar, making a text of five characters; a reader that stops there
    // returns "Pl". The last text starts with two U+FEFF, so one that strips a single mark still
    // returns a wrong text, and its Korean letters take several bytes each.
    const QString texts[] = {
        QChar(0xFEFF) + QStringLiteral("Plan"),
        QStringLiteral("Pl") + QChar(0) + QStringLiteral("an"),
        QString(2, QChar(0xFEFF)) + QStringLiteral("두 번"),
    };
    // Expectations do not stop the loop, so one run reports every failing pair of reader and text.
    for (const Reader& reader : kReaders)
        for (const QString& text : texts)
            EXPECT_EQ(reader.read(literalOf(text)), text) << reader.name << ", " << literalOf(text);
}

} // namespace
} // namespace vl

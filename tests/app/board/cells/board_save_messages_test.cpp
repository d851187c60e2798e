/*
 * Checks how the failure of a board save turns into the sentence shown and the choice to leave the
 * editor open. Each failure is built in memory as an exception_ptr, either a rejection with an
 * optional code and message or an HTTP error, and is handed over with the localizations of one
 * language. The cases share no state, so their order does not matter.
 */
#include "app/api/error_messages.h"
#include "app/board/cells/board_save_messages.h"
#include "app/l10n/localization_scope.h"
#include "kit/http/http_error.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <QLocale>

using namespace vl;

namespace {

// Both parts are optional because the cases tell them apart: a code decides alone, and the message
// counts when the code is nullopt.
std::exception_ptr rejected(std::optional<QString> code, std::optional<QString> message = std::nullopt) {
    return std::make_exception_ptr(ViewerSaveRejected(std::move(code), std::move(message)));
}

// The body must be valid JSON: boost::json::parse throws on anything else, which would end the
// test before the function under test runs.
std::exception_ptr httpError(int status, const char* body) {
    kit::http::Response response;
    response.statusCode = status;
    response.data = boost::json::parse(body);
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, std::move(response), QStringLiteral("refused")));
}

} // namespace

TEST(BoardSaveMessages, CodesChooseTheSentence) {
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    struct Case {
        std::exception_ptr error;
        QString text;
        bool keepsOpen;
    };
    const QString generic = en->boardSaveGeneric();
    // A code is found in a rejection, under data.code or under error of a response body. The
    // editor stays open for codes about the value entered, such as CELL_VALUE_TOO_LONG, and not
    // for a locked row or a denied table. Without a code, a Korean message is shown as it is,
    // while "Bad format" gives way to the generic sentence.
    const Case cases[] = {
        {rejected("ROW_LOCKED"), "This row is locked", false},
        {httpError(409, R"({"data":{"code":"ROW_LOCKED"}})"), "This row is locked", false},
        {httpError(400, R"({"error":"REQUIRED_MISSING"})"), "A required field is empty", true},
        {rejected("READ_ONLY_COLUMN"), "This field is calculated automatically", false},
        {rejected("DEADLINE_FORMULA_READONLY"), "This field is calculated automatically", false},
        {rejected("SUBGRID_ROLLUP_READONLY"), "This field is calculated automatically", false},
        {rejected("INVALID_CELL_FORMAT"), "The value format is invalid", true},
        {rejected("CELL_VALUE_TOO_LONG"), "The value format is invalid", true},
        {rejected("NUMBER_OUT_OF_RANGE"), "The value format is invalid", true},
        {rejected("CELL_UNIQUE_VIOLATION"), "This value already exists (unique field)", true},
        {rejected("TABLE_WRITE_DENIED"), "You don’t have permission to edit this table", false},
        {rejected("SOMETHING_NEW", "뭔가 잘못됐어요"), generic, false}, // the message counts only without a code
        {rejected(std::nullopt, "형식이 틀렸어요"), "형식이 틀렸어요", false},
        {rejected(std::nullopt, "Bad format"), generic, false},
        {rejected(std::nullopt), generic, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(viewerSaveErrorMessage(*en, c.error), c.text);
        EXPECT_EQ(keepsEditorOpen(c.error), c.keepsOpen);
    }
    // Pinned as a literal because the rows above compare with the same call and would pass
    // whatever it returned.
    EXPECT_EQ(generic, "Something went wrong. Please try again in a moment. Contact support if this keeps happening.");
}

TEST(BoardSaveMessages, OtherFailuresKeepTheirGeneralMessage) {
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    // The general message speaks the service's own Korean sentence, which a rejection with a code never shows.
    const auto unknownCode = httpError(400, R"({"error":"WEIRD_CODE","message":"요청한 표를 찾을 수 없습니다."})");
    EXPECT_EQ(viewerSaveErrorMessage(*en, unknownCode), errorMessage(*en, unknownCode));
    // Without this, the equality above would also hold if both functions fell back to the generic
    // sentence.
    EXPECT_NE(viewerSaveErrorMessage(*en, unknownCode), en->boardSaveGeneric());
    const auto timeout = std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("slow")));
    EXPECT_EQ(viewerSaveErrorMessage(*en, timeout), errorMessage(*en, timeout));
    EXPECT_FALSE(keepsEditorOpen(timeout));
    EXPECT_FALSE(keepsEditorOpen(std::make_exception_ptr(std::runtime_error("boom"))));
}

TEST(BoardSaveMessages, EveryLanguageHasItsSentence) {
    const std::pair<const char*, const char*> expected[] = {
        {"ko", "잠긴 행이라 고칠 수 없어요"},
        {"ja", "ロックされた行は編集できません"},
        {"zh", "此行已锁定，无法编辑"},
    };
    for (const auto& [language, text] : expected) {
        const auto l10n = lookupAppLocalizations(QLocale(QString::fromLatin1(language)));
        EXPECT_EQ(viewerSaveErrorMessage(*l10n, rejected("ROW_LOCKED")), QString::fromUtf8(text)) << language;
        // A Korean sentence of the service is shown as it is in every language.
        EXPECT_EQ(viewerSaveErrorMessage(*l10n, rejected(std::nullopt, "잠시 후 다시")), "잠시 후 다시") << language;
    }
}

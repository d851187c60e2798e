/*
 * Turns a caught failure into a text for the user, a code for the caller to act on, or a line for
 * diagnosis. An exception_ptr is mostly resolved first to the exception inside it, and for an HTTP
 * failure the answer's JSON body is searched for codes and texts. errorMessage tries its sources
 * in a fixed order that ends in the generic text, and the first that fits wins. The other
 * functions ask narrower questions, and the order in which they look at the body's members differs
 * between them.
 */
#include "app/api/error_messages.h"

#include "app/api/api_client.h"
#include "app/api/auth_exceptions.h"
#include "app/api/write_outcome.h"
#include "app/storage/token_storage.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_text_form.h"

#include <QRegularExpression>

#include <functional>

namespace vl {

using kit::http::ErrorKind;
using kit::http::HttpError;

namespace {

// Rethrows to get at the exception, as an exception_ptr cannot be looked into. No error, or a
// thrown value that is not a std::exception, gives null, which bodyMap accepts.
const std::exception* resolve(const std::exception_ptr& error) {
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return &e; // lives as long as `error`
    } catch (...) {
        return nullptr;
    }
}

// Gives null for a failure without an answer or whose body is not a JSON object. The pointer leads
// into the exception's own response, so it must not outlive the exception.
const boost::json::object* bodyMap(const std::exception* error) {
    const auto* http = dynamic_cast<const HttpError*>(error);
    if (!http || !http->response() || !http->response()->data.is_object())
        return nullptr;
    return &http->response()->data.get_object();
}

const boost::json::value* member(const boost::json::object& map, std::string_view key) {
    const auto it = map.find(key);
    // null counts as absent, so with "message": null the search goes on to "callMessage".
    if (it == map.end() || it->value().is_null())
        return nullptr;
    return &it->value();
}

std::optional<QString> textMember(const boost::json::object& map, std::string_view key) {
    const auto* value = member(map, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return kit::toQString(value->get_string());
}

// "data"."code" when "data" is a map and its "code" a text.
std::optional<QString> dataCode(const boost::json::object& map) {
    const auto* data = member(map, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    return textMember(data->get_object(), "code");
}

const QRegularExpression& hangulPattern() {
    // Matches whole syllables; a text of single letters such as ㅋㅋ does not count.
    static const QRegularExpression pattern(QStringLiteral("[가-힣]"));
    return pattern;
}

const QRegularExpression& sentenceEnd() {
    // A closing mark or one of four endings: "저장했습니다" passes, "저장 실패" does not.
    static const QRegularExpression pattern(QStringLiteral("([다요죠오]|[.!?。])\\s*$"));
    return pattern;
}

bool looksLikeSentence(const QString& text) { return sentenceEnd().match(text.trimmed()).hasMatch(); }

// The service's own human-readable text: "message", or "callMessage" when "message" is absent.
std::optional<QString> serverText(const std::exception* error) {
    const auto* body = bodyMap(error);
    if (!body)
        return std::nullopt;
    const boost::json::value* text = member(*body, "message");
    if (!text)
        text = member(*body, "callMessage");
    // Once "message" has a value, even a number or a blank text, "callMessage" is not tried.
    if (!text || !text->is_string())
        return std::nullopt;
    QString result = kit::toQString(text->get_string());
    if (result.trimmed().isEmpty())
        return std::nullopt;
    return result;
}

// Like serverErrorCode, but keeps an empty code.
std::optional<QString> rawServerErrorCode(const std::exception* error) {
    const auto* body = bodyMap(error);
    return body ? textMember(*body, "error") : std::nullopt;
}

bool tableInactive(const std::exception* error) {
    const auto* body = bodyMap(error);
    if (!body)
        return false;
    const auto isInactive = [](const std::optional<QString>& code) {
        // A missing code matches neither, as an empty optional does not equal a text.
        return code == QStringLiteral("TABLE_INACTIVE") || code == QStringLiteral("GROUP_INACTIVE");
    };
    return isInactive(textMember(*body, "error")) || isInactive(dataCode(*body));
}

// Only the first of the three members that has a value is searched, in its text form, so the word
// also counts inside a longer text.
bool reportsInvalidCredentials(const boost::json::value& body) {
    if (!body.is_object())
        return false;
    const auto& map = body.get_object();
    const boost::json::value* text = member(map, "message");
    if (!text)
        text = member(map, "code");
    if (!text)
        text = member(map, "callMessage");
    return text && kit::jsonTextForm(*text).contains(QStringLiteral("INVALID_CREDENTIALS"));
}

using CodeText = QString (AppLocalizations::*)() const;

// Holds the getter and not the text, so the language comes from the AppLocalizations given at the
// call.
struct CodeRow {
    const char* code;
    CodeText text;
};

// Codes are matched whole. GROUP_NOT_FOUND and GROUP_WRITE_DENIED share the texts of their TABLE_
// pairs, and each spelling needs its own row.
const CodeRow kCodeRows[] = {
    {"INQUIRY_COUNT_INVALID", &AppLocalizations::errorCodeInquiryCountInvalid},
    {"INQUIRY_COUNT_TOO_LARGE", &AppLocalizations::errorCodeInquiryCountTooLarge},
    {"INQUIRY_CAPACITY_REQUIRED", &AppLocalizations::errorCodeInquiryCapacityRequired},
    {"INQUIRY_CAPACITY_TOO_LONG", &AppLocalizations::errorCodeInquiryCapacityTooLong},
    {"INQUIRY_CAPACITY_INVALID", &AppLocalizations::errorCodeInquiryCapacityInvalid},
    {"INQUIRY_KIND_INVALID", &AppLocalizations::errorCodeInquiryKindInvalid},
    {"INQUIRY_PLAN_REQUIRED", &AppLocalizations::errorCodeInquiryPlanRequired},
    {"INQUIRY_PLAN_TOO_LONG", &AppLocalizations::errorCodeInquiryPlanTooLong},
    {"INQUIRY_SUBJECT_MESSAGE_REQUIRED", &AppLocalizations::errorCodeInquirySubjectMessageRequired},
    {"COLUMN_NAME_QUOTE_NOT_ALLOWED", &AppLocalizations::errorCodeColumnNameQuoteNotAllowed},
    {"COLUMN_NAME_TOO_LONG", &AppLocalizations::errorCodeColumnNameTooLong},
    {"ROW_ID_COLUMN_CREATE_DENIED", &AppLocalizations::errorCodeRowIdColumnCreateDenied},
    {"ROW_ID_COLUMN_DELETE_DENIED", &AppLocalizations::errorCodeRowIdColumnDeleteDenied},
    {"PRESET_NOT_FOUND", &AppLocalizations::errorCodePresetNotFound},
    {"VIEWER_NAME_DUPLICATE", &AppLocalizations::errorCodeViewerNameDuplicate},
    {"WIDGET_NOT_IN_PAGE", &AppLocalizations::errorCodeWidgetNotInPage},
    {"INVALID_AREA_ID", &AppLocalizations::errorCodeInvalidAreaId},
    {"NO_GRID_SECTION", &AppLocalizations::errorCodeNoGridSection},
    {"AUTH_REQUIRED", &AppLocalizations::errorCodeAuthRequired},
    {"MISSING_REQUIRED_FIELDS", &AppLocalizations::errorCodeMissingRequiredFields},
    {"COMPANY_ID_REQUIRED", &AppLocalizations::errorCodeCompanyIdRequired},
    {"PERMISSION_DENIED", &AppLocalizations::errorCodePermissionDenied},
    {"TABLE_NOT_FOUND", &AppLocalizations::errorCodeTableNotFound},
    {"GROUP_NOT_FOUND", &AppLocalizations::errorCodeTableNotFound},
    {"OWNER_ONLY", &AppLocalizations::errorCodeOwnerOnly},
    {"TABLE_READ_DENIED", &AppLocalizations::errorCodeTableReadDenied},
    {"TABLE_WRITE_DENIED", &AppLocalizations::errorCodeTableWriteDenied},
    {"GROUP_WRITE_DENIED", &AppLocalizations::errorCodeTableWriteDenied},
};

// A request refused again after the token refresh and its repeat, while a token is still held: the client it
// went through kept the session (the messenger's does), so the member is signed in and told so.
bool refusedAfterRepeatWhileSignedIn(const HttpError& error) {
    // Without "_retried" the variant is invalid and reads as false, so a request not marked as
    // repeated never counts.
    return error.request().extra.value(QStringLiteral("_retried")).toBool() &&
           TokenStorage::instance().accessToken().has_value();
}

QString nullOr(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

} // namespace

// text_ is made from toString(), which reads code_ and message_. Members are initialised in the
// order of their declaration, so text_ has to be declared after both.
ViewerSaveRejected::ViewerSaveRejected(std::optional<QString> code, std::optional<QString> message)
    : code_(std::move(code)), message_(std::move(message)), text_(toString().toUtf8()) {}

QString ViewerSaveRejected::toString() const {
    // One arg call puts both in, so a %2 inside the code is not replaced by the message. No code
    // and the message x give "ViewerSaveRejected(null, x)".
    return QStringLiteral("ViewerSaveRejected(%1, %2)").arg(nullOr(code_), nullOr(message_));
}

// Timeouts, failed connections and an unsupported version are settled before the body is read. An
// inactive table goes before the server's own text, so the app's wording is shown for it. The code
// table serves when the server's text is missing, has no Korean or does not end like a sentence.
QString errorMessage(const AppLocalizations& l10n, const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    if (http) {
        switch (http->kind()) {
        case ErrorKind::connectionTimeout:
        case ErrorKind::sendTimeout:
        case ErrorKind::receiveTimeout:
            return l10n.errorTimeout();
        case ErrorKind::connectionError:
            // One that closed after the request went out did reach the server: not this text.
            if (!http->closedAfterSending())
                return l10n.errorConnectionFailed();
            break;
        default:
            break;
        }
        // Decided here so that a message in the body of a 426 answer is not shown instead.
        if (http->response() && http->response()->statusCode == 426)
            return l10n.errorAppVersionUnsupported();
    }
    if (tableInactive(&error))
        return l10n.errorTableInactive();
    // "Access denied." ends like a sentence but has no Korean syllable, so the answer's code
    // decides the text.
    if (const auto text = serverText(&error); text && text->contains(hangulPattern()) && looksLikeSentence(*text))
        return *text;
    if (const auto text = serverCodeMessage(l10n, rawServerErrorCode(&error)))
        return *text;
    if (dynamic_cast<const MissingAuthDataException*>(&error))
        return l10n.errorMissingAuthData();
    if (dynamic_cast<const NetworkUnavailableException*>(&error))
        return l10n.errorConnectionFailed();
    if (http) {
        const auto& response = http->response();
        const bool unauthorized = response && response->statusCode == 401;
        // A 401 to the member's work, past the token refresh, means the session is over; only the sign-in
        // family's own requests are refused for the e-mail and password.
        const QString& path = http->request().path;
        // A 401 on /api/roles gives the session text, or the messenger's if the repeat was refused
        // too and a token is still held. An empty path falls through to the sign-in text.
        if (unauthorized && !path.isEmpty() && !path.contains(QLatin1String("/api/auth/")))
            return refusedAfterRepeatWhileSignedIn(*http) ? l10n.errorMessengerSigninRefused()
                                                          : l10n.logoutReasonSessionEnded();
        // Another status, for example 400, gives the same text if the body reports
        // INVALID_CREDENTIALS.
        if (unauthorized || (response && reportsInvalidCredentials(response->data)))
            return l10n.errorSigninFailed();
    }
    return l10n.errorGeneric();
}

QString errorMessage(const AppLocalizations& l10n, const std::exception_ptr& error) {
    if (const auto* e = resolve(error))
        return errorMessage(l10n, *e);
    // Reached for an empty pointer and for a thrown value that is not a std::exception.
    return l10n.errorGeneric();
}

// Follows the causes of unknown write outcomes down to the failure beneath them and gives its
// what(). An unknown outcome without a cause gives its own. Unlike resolve, this does not test for
// null, so a failure must be given.
QString failureDiagnostic(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WriteOutcomeUnknown& unknown) {
        return unknown.cause() ? failureDiagnostic(unknown.cause()) : QString::fromUtf8(unknown.what());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {}
    return QStringLiteral("unknown error");
}

// The comparison respects case. An empty or unknown code gives none, and errorMessage then goes on
// to its next source.
std::optional<QString> serverCodeMessage(const AppLocalizations& l10n, const std::optional<QString>& code) {
    if (!code)
        return std::nullopt;
    for (const auto& row : kCodeRows) {
        if (*code == QLatin1String(row.code))
            return std::invoke(row.text, l10n);
    }
    return std::nullopt;
}

std::optional<QString> logoutReasonMessage(const AppLocalizations& l10n, const std::optional<QString>& reason) {
    if (reason == QStringLiteral("SESSION_REPLACED"))
        return l10n.logoutReasonSessionReplaced();
    if (reason == QStringLiteral("SESSION_ENDED"))
        return l10n.logoutReasonSessionEnded();
    // No reason and an unknown reason both end here, and the caller gets no text.
    return std::nullopt;
}

bool isTableInactiveError(const std::exception_ptr& error) { return tableInactive(resolve(error)); }

// Either place is enough: the body's "error" or the "code" inside its "data".
bool isTableReadDeniedError(const std::exception_ptr& error) {
    const auto* body = bodyMap(resolve(error));
    if (!body)
        return false;
    const QString denied = QStringLiteral("TABLE_READ_DENIED");
    return textMember(*body, "error") == denied || dataCode(*body) == denied;
}

// An empty code is given as none, so a returned code has at least one character.
std::optional<QString> serverErrorCode(const std::exception& error) {
    auto code = rawServerErrorCode(&error);
    if (code && code->isEmpty())
        return std::nullopt;
    return code;
}

std::optional<QString> serverErrorCode(const std::exception_ptr& error) {
    const auto* e = resolve(error);
    return e ? serverErrorCode(*e) : std::nullopt;
}

// A rejected save answers with its own code, even when it has none. In a body the inner code goes
// first: {"error": "A", "data": {"code": "B"}} gives B here, while serverErrorCode gives A.
std::optional<QString> viewerRejectionCode(const std::exception_ptr& error) {
    const auto* e = resolve(error);
    if (const auto* rejected = dynamic_cast<const ViewerSaveRejected*>(e))
        return rejected->code();
    const auto* body = bodyMap(e);
    if (!body)
        return std::nullopt;
    if (auto code = dataCode(*body))
        return code;
    return textMember(*body, "error");
}

// The id is copied as the JSON value it came as, so the caller has to deal with its kind. A null
// "tableId" counts as absent and "groupId" is used.
std::optional<boost::json::value> tableIdOf(const boost::json::object& map) {
    if (const auto* id = member(map, "tableId"))
        return *id;
    if (const auto* id = member(map, "groupId"))
        return *id;
    return std::nullopt;
}

} // namespace vl

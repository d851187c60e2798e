/*
 * Reads the messenger service's error code out of a failed HTTP answer and picks a localised text
 * for the codes that have one.
 */
#include "app/chat/chat_errors.h"

#include "app/l10n/app_localizations.h"
#include "kit/http/http_error.h"
#include "kit/json/json_reader.h"

#include <boost/json.hpp>

namespace vl {

std::optional<QString> chatErrorCode(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again; the catch-all
        // below turns any other exception into none.
        std::rethrow_exception(error);
    } catch (const kit::http::HttpError& http) {
        if (!http.response() || !http.response()->data.is_object())
            return std::nullopt;
        const auto& body = http.response()->data.as_object();
        const auto* code = body.if_contains("error");
        if (code && code->is_string())
            return kit::toQString(code->as_string());
    } catch (...) {}
    return std::nullopt;
}

QString chatErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error, const QString& fallback) {
    // An absent code equals none of the literals, so failures without an answer and unlisted codes
    // both end at the fallback.
    const auto code = chatErrorCode(error);
    if (code == QLatin1String("FILE_TOO_LARGE"))
        return l10n.chatErrorFileTooLarge();
    if (code == QLatin1String("FILE_TYPE_NOT_ALLOWED"))
        return l10n.chatErrorFileType();
    if (code == QLatin1String("OPERATOR_MUST_TRANSFER"))
        return l10n.chatErrorOperatorTransfer();
    return fallback;
}

} // namespace vl

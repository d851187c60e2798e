/*
 * Fetches rows as raw bytes and reads them straight into ViewerRowsDto, with a full JSON decode as
 * the fallback. getRows() ties the steps together: rawAnswerGet() builds the request and marks it
 * with a flag in extra, rowsAnswer() reads a success, and withJsonAnswer() uses the flag to
 * recognise a failure whose body still has to be decoded.
 */
#include "app/api/rows_answer.h"

#include "app/api/api_envelope.h"
#include "app/api/dto/viewer_rows_body.h"
#include "kit/http/http_client.h"

#include <optional>
#include <string_view>
#include <utility>

namespace vl::api {

namespace {
const QString kRawAnswerFlag = QStringLiteral("_rawAnswer");
} // namespace

kit::http::RequestOptions rawAnswerGet(QString path, kit::http::QueryParameters query) {
    kit::http::RequestOptions options;
    options.method = "GET";
    options.path = std::move(path);
    options.query = std::move(query);
    options.responseType = kit::http::ResponseType::bytes;
    options.extra.insert(kRawAnswerFlag, true);
    return options;
}

kit::http::HttpError withJsonAnswer(kit::http::HttpError error) {
    const auto& answer = error.response();
    // Data that is already filled in is not decoded again, and an error without an answer has
    // nothing to decode.
    if (!answer || !error.request().extra.value(kRawAnswerFlag).toBool() || !answer->data.is_null())
        return error;
    kit::http::Response decoded = *answer;
    decoded.data = kit::http::Response::decode(decoded.rawBody, kit::http::ResponseType::json);
    return kit::http::HttpError(error.kind(), error.request(), std::move(decoded), error.message());
}

ViewerRowsDto rowsAnswer(const kit::http::Response& response) {
    // An answer made without bytes (a hook's stand-in) carries its document only.
    if (response.rawBody.isEmpty() || !response.data.is_null())
        return ViewerRowsDto::fromJson(unwrapEnvelope(response.data));
    const std::string_view bytes(response.rawBody.constData(), std::size_t(response.rawBody.size()));
    // An empty result is not yet an error: the full decode below then gives either the rows or the
    // exception.
    if (std::optional<ViewerRowsDto> rows = readViewerRowsBody(bytes))
        return std::move(*rows);
    return ViewerRowsDto::fromJson(
        unwrapEnvelope(kit::http::Response::decode(response.rawBody, kit::http::ResponseType::json)));
}

QCoro::Task<ViewerRowsDto> getRows(kit::http::HttpClient& client, QString path, kit::http::QueryParameters query) {
    auto request = client.request(rawAnswerGet(std::move(path), std::move(query)));
    // Declared outside the try block so that rows are read after it: an error from reading them
    // does not pass through the handler for failed requests.
    std::optional<kit::http::Response> response;
    try {
        kit::http::Response answer = co_await std::move(request);
        response.emplace(std::move(answer));
    } catch (kit::http::HttpError& error) {
        throw withJsonAnswer(std::move(error));
    }
    co_return rowsAnswer(*response);
}

} // namespace vl::api

#pragma once

#include "app/api/dto/viewer_row_dto.h"
#include "kit/http/http_error.h"
#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl::api {

// A GET whose answer the caller reads from Response::rawBody (rows are read from the bytes, which
// is cheaper than the document the client would build first). A failure's answer is still read as
// JSON for the error rules and messages: see withJsonAnswer.
kit::http::RequestOptions rawAnswerGet(QString path, kit::http::QueryParameters query);

// A failure of a rawAnswerGet request with its answer decoded as for any other request; other
// failures unchanged.
kit::http::HttpError withJsonAnswer(kit::http::HttpError error);

// The rows of an answer, read as ViewerRowsDto::fromJson(unwrapEnvelope(body)) reads them, with the
// same result and the same error.
ViewerRowsDto rowsAnswer(const kit::http::Response& response);

// GET a rows answer and read it from its bytes.
QCoro::Task<ViewerRowsDto> getRows(kit::http::HttpClient& client, QString path, kit::http::QueryParameters query);

} // namespace vl::api

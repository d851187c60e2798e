/*
 * Moves its by-value arguments into otherwise default options, so that large bodies are handed
 * over and not copied.
 */
#include "app/api/api_request.h"

namespace vl::api {

kit::http::RequestOptions requestOptions(QByteArray method, QString path, kit::http::RequestBody body) {
    kit::http::RequestOptions options;
    options.method = std::move(method);
    options.path = std::move(path);
    options.body = std::move(body);
    return options;
}

} // namespace vl::api

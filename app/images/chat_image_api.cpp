/*
 * Routes an image address by its first character: a slash goes to the base class's fetch, anything
 * else through the HTTP client once its scheme passes.
 */
#include "app/images/chat_image_api.h"

#include "app/images/picture_worker.h"
#include "kit/http/http_client.h"

#include <QUrl>

namespace vl {

QCoro::Task<QByteArray> ChatImageApi::imageBytes(QString uri) {
    warmPictureWorkers(); // started while the bytes come, so the picture does not wait for one
    if (uri.startsWith(QLatin1Char('/'))) {
        // Qualified, since a plain call would re-enter this override without end.
        auto viaService = FileApi::imageBytes(uri);
        QByteArray bytes = co_await std::move(viaService);
        co_return bytes;
    }
    const QUrl url(uri);
    // "pic.png" has an empty scheme and throws; the exception reaches the caller when it awaits
    // the task.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        throw std::invalid_argument("only http(s) images are fetched");
    kit::http::RequestOptions options;
    options.path = uri;
    options.responseType = kit::http::ResponseType::bytes;
    auto request = client().request(std::move(options));
    const kit::http::Response response = co_await std::move(request);
    co_return response.rawBody;
}

} // namespace vl

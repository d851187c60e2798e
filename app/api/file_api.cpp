/*
 * Asks the service for the stored files of a category and identifier, and for one image's raw
 * bytes. Both requests go through client(), while list answers are read by filesFromBody, which
 * leaves out what it cannot use. One shared instance sits in a function-local slot that is filled
 * on first request and can be replaced.
 */
#include "app/api/file_api.h"

#include "app/api/api_client.h"
#include "kit/http/http_client.h"

namespace vl {

using kit::http::QueryParameters;
using kit::http::Response;

FileApi::FileApi(kit::http::HttpClient* client) : client_(client) {}

// The pointer is not owned, so a client passed in must outlive this object. With none, the shared
// client is asked for again on each call.
kit::http::HttpClient& FileApi::client() { return client_ ? *client_ : apiClient(); }

// Takes "data" either as the array itself or as an object holding the array under "files"; with
// neither, the list is empty.
QList<FileItemDto> filesFromBody(const boost::json::value& body) {
    QList<FileItemDto> files;
    const auto* root = body.if_object();
    const auto* data = root ? root->if_contains("data") : nullptr;
    if (!data)
        return files;
    const boost::json::array* list = data->if_array();
    if (const auto* object = data->if_object()) {
        if (const auto* inner = object->if_contains("files"))
            list = inner->if_array();
    }
    if (!list)
        return files;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto* element = (*list)[i].if_object();
        if (!element)
            continue;
        // The index is the place in the answer, so skipped elements still count: after a
        // non-object at 0, the next element is labelled "data[1]".
        auto file = FileItemDto::fromJson(kit::JsonReader(*element, QStringLiteral("data[%1]").arg(i)));
        if (file.id >= 0 && !file.uri.isEmpty())
            files.append(std::move(file));
    }
    return files;
}

QCoro::Task<QList<FileItemDto>> FileApi::listFiles(QString category, QString identifier) {
    const QString path = QStringLiteral("/api/file");
    QueryParameters query{{QStringLiteral("category"), category}, {QStringLiteral("identifier"), identifier}};
    auto request = client().get(path, std::move(query));
    const Response response = co_await std::move(request);
    co_return filesFromBody(response.data);
}

QCoro::Task<QByteArray> FileApi::imageBytes(QString uri) {
    kit::http::RequestOptions options;
    options.path = QStringLiteral("/api/file/image");
    options.query = {{QStringLiteral("uri"), uri}};
    options.responseType = kit::http::ResponseType::bytes;
    auto request = client().request(std::move(options));
    const Response response = co_await std::move(request);
    co_return response.rawBody;
}

namespace {

std::shared_ptr<FileApi>& fileApiSlot() {
    static std::shared_ptr<FileApi> slot;
    return slot;
}

} // namespace

std::shared_ptr<FileApi> fileApi() {
    auto& slot = fileApiSlot();
    if (!slot)
        slot = std::make_shared<FileApi>();
    return slot;
}

// A null pointer empties the slot, and the next fileApi() builds a default one. Holders of the
// earlier instance keep it alive.
void setFileApi(std::shared_ptr<FileApi> api) { fileApiSlot() = std::move(api); }

} // namespace vl

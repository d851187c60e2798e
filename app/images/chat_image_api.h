#pragma once

#include "app/api/file_api.h"
#include "kit/state/provider_container.h"

#include <memory>

namespace vl {

// Image bytes for the messenger's views: a path ("/…") is a file of the API service, any other http(s)
// address is fetched as given through the application's client (which signs requests to the service's hosts).
class ChatImageApi : public FileApi {
public:
    using FileApi::FileApi;
    QCoro::Task<QByteArray> imageBytes(QString uri) override;
};

inline const auto chatImageApiProvider = kit::makeProvider<std::shared_ptr<FileApi>>(
    [](kit::Ref) -> std::shared_ptr<FileApi> { return std::make_shared<ChatImageApi>(); },
    {QStringLiteral("chatImageApiProvider")});

} // namespace vl

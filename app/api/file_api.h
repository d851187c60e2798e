#pragma once

#include "app/api/dto/file_item_dto.h"
#include "kit/state/provider_container.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The stored files of one file group, and an image's bytes.
class FileApi {
public:
    explicit FileApi(kit::http::HttpClient* client = nullptr);
    virtual ~FileApi() = default;

    // Files with an id of 0 or more and an address, in answer order.
    virtual QCoro::Task<QList<FileItemDto>> listFiles(QString category, QString identifier);
    // The answer's raw bytes; empty when it has no body.
    virtual QCoro::Task<QByteArray> imageBytes(QString uri);

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

// The process-wide file API on the API client, made on first use; tests put their own in its place.
std::shared_ptr<FileApi> fileApi();
void setFileApi(std::shared_ptr<FileApi> api);

inline const auto fileApiProvider = kit::makeProvider<std::shared_ptr<FileApi>>([](kit::Ref) { return fileApi(); },
                                                                                {QStringLiteral("fileApiProvider")});

// The files of a file list answer's body.
QList<FileItemDto> filesFromBody(const boost::json::value& body);

} // namespace vl

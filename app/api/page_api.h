#pragma once

#include "app/api/dto/page_dto.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The company's page tree, read page by page.
class PageApi {
public:
    // Pages asked for per request.
    static constexpr int kPageSize = 200;

    explicit PageApi(kit::http::HttpClient* client = nullptr);
    virtual ~PageApi() = default;

    // Every page in the order the service sends them; requests go one after another and any failure
    // fails the whole list.
    virtual QCoro::Task<QList<PageDto>> list();

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

std::shared_ptr<PageApi> pageApi();
void setPageApi(std::shared_ptr<PageApi> api);

} // namespace vl

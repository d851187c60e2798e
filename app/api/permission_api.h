/*
 * Declares a client for the role list whose methods can be overridden, with a getter and a setter
 * for the shared instance.
 */
#pragma once

#include "app/api/dto/permission_group_dto.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The company's permission groups (roles with their permissions).
class PermissionApi {
public:
    explicit PermissionApi(kit::http::HttpClient* client = nullptr);
    virtual ~PermissionApi() = default;

    virtual QCoro::Task<QList<PermissionGroupDto>> list();

protected:
    kit::http::HttpClient& client();

private:
    // Not owned: a given client must outlive this object; null selects apiClient().
    kit::http::HttpClient* client_;
};

std::shared_ptr<PermissionApi> permissionApi();
void setPermissionApi(std::shared_ptr<PermissionApi> api);

} // namespace vl

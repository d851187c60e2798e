/*
 * Fetches the roles with a single GET request and returns them as a list. The request uses the
 * client given to the constructor or else the shared apiClient(), and permissionApi() hands out
 * one instance, created on first use unless setPermissionApi() has put one there.
 */
#include "app/api/permission_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"

namespace vl {

namespace {

std::shared_ptr<PermissionApi>& permissionApiSlot() {
    static std::shared_ptr<PermissionApi> instance;
    return instance;
}

} // namespace

PermissionApi::PermissionApi(kit::http::HttpClient* client) : client_(client) {}

kit::http::HttpClient& PermissionApi::client() { return client_ ? *client_ : apiClient(); }

// There is no paging here: the "roles" of the one answer are the whole result.
QCoro::Task<QList<PermissionGroupDto>> PermissionApi::list() {
    const QString path = QStringLiteral("/api/roles");
    kit::http::QueryParameters query{{QStringLiteral("includeAuth"), QStringLiteral("true")}};
    auto request = client().get(path, std::move(query));
    const kit::http::Response response = co_await std::move(request);
    co_return PermissionGroupsResponse::fromJson(api::dataEnvelope(response.data)).roles;
}

std::shared_ptr<PermissionApi> permissionApi() {
    auto& slot = permissionApiSlot();
    if (!slot)
        slot = std::make_shared<PermissionApi>();
    return slot;
}

void setPermissionApi(std::shared_ptr<PermissionApi> api) { permissionApiSlot() = std::move(api); }

} // namespace vl

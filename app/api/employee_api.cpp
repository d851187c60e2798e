/*
 * Fetches the pending, approved and rejected members and the roles, each by one GET whose answer
 * is unwrapped from its data envelope and read element by element. The four methods differ in
 * path, query, list key and element type and leave the rest to fetchList. Callers share one
 * replaceable instance.
 */
#include "app/api/employee_api.h"

#include "app/api/api_client.h"
#include "app/api/api_envelope.h"
#include "kit/http/http_client.h"

namespace vl {

using kit::http::Response;

namespace {

std::shared_ptr<EmployeeApi>& employeeApiSlot() {
    static std::shared_ptr<EmployeeApi> instance;
    return instance;
}

// Path and query are held by value, as the coroutine outlives the call that starts it. The client
// is held by reference and must live until the list is there.
template <class T>
QCoro::Task<QList<T>> fetchList(kit::http::HttpClient& client, QString path, kit::http::QueryParameters query,
                                const char* key) {
    auto request = client.get(path, std::move(query));
    const Response response = co_await std::move(request);
    const auto envelope = api::dataEnvelope(response.data);
    co_return envelope.objectList(key, [](const kit::JsonReader& json) { return T::fromJson(json); });
}

} // namespace

EmployeeApi::EmployeeApi(kit::http::HttpClient* client) : client_(client) {}

// Without a client of its own, apiClient() is asked at each call, not once at construction.
kit::http::HttpClient& EmployeeApi::client() { return client_ ? *client_ : apiClient(); }

QCoro::Task<QList<PendingEmployeeDto>> EmployeeApi::pendingUsers() {
    return fetchList<PendingEmployeeDto>(client(), QStringLiteral("/api/auth/pending-users"), {}, "users");
}

QCoro::Task<QList<ApprovedEmployeeDto>> EmployeeApi::approvedUsers() {
    return fetchList<ApprovedEmployeeDto>(client(), QStringLiteral("/api/auth/approved-users"), {}, "users");
}

QCoro::Task<QList<RejectedEmployeeDto>> EmployeeApi::rejectedUsers() {
    return fetchList<RejectedEmployeeDto>(client(), QStringLiteral("/api/auth/rejected-users"), {}, "users");
}

QCoro::Task<QList<RoleOptionDto>> EmployeeApi::roles() {
    return fetchList<RoleOptionDto>(client(), QStringLiteral("/api/roles"),
                                    {{QStringLiteral("includeAuth"), QStringLiteral("true")}}, "roles");
}

std::shared_ptr<EmployeeApi> employeeApi() {
    auto& slot = employeeApiSlot();
    if (!slot)
        slot = std::make_shared<EmployeeApi>();
    return slot;
}

// Holders of the previous instance keep it. After a null, the next employeeApi() makes a new one.
void setEmployeeApi(std::shared_ptr<EmployeeApi> api) { employeeApiSlot() = std::move(api); }

} // namespace vl

#pragma once

#include "app/api/dto/employee_dto.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// The company's members by standing, and the roles they can be given. A member that cannot be read
// fails the whole list.
class EmployeeApi {
public:
    explicit EmployeeApi(kit::http::HttpClient* client = nullptr);
    virtual ~EmployeeApi() = default;

    virtual QCoro::Task<QList<PendingEmployeeDto>> pendingUsers();
    virtual QCoro::Task<QList<ApprovedEmployeeDto>> approvedUsers();
    virtual QCoro::Task<QList<RejectedEmployeeDto>> rejectedUsers();
    virtual QCoro::Task<QList<RoleOptionDto>> roles();

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

std::shared_ptr<EmployeeApi> employeeApi();
void setEmployeeApi(std::shared_ptr<EmployeeApi> api);

} // namespace vl

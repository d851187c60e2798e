#pragma once

#include "app/api/employee_api.h"
#include "kit/state/notifier.h"

#include <QList>

#include <memory>

namespace vl {

enum class EmployeeSegment { pending, approved, rejected };

struct EmployeeState {
    QList<PendingEmployeeDto> pendingUsers;
    QList<ApprovedEmployeeDto> approvedUsers;
    QList<RejectedEmployeeDto> rejectedUsers;
    QList<RoleOptionDto> roles;
    EmployeeSegment segment = EmployeeSegment::pending;

    int pendingCount() const { return int(pendingUsers.size()); }
    int approvedCount() const { return int(approvedUsers.size()); }
    int rejectedCount() const { return int(rejectedUsers.size()); }
    EmployeeState copyWith(EmployeeSegment next) const {
        EmployeeState copy = *this;
        copy.segment = next;
        return copy;
    }
};

// The company's members in three lists (pending, approved, rejected) and the role options; view-only.
class EmployeeController : public kit::AsyncNotifier<EmployeeState> {
public:
    QCoro::Task<EmployeeState> build() override;
    // Loading, then the lists on the segment shown before; never throws.
    QCoro::Task<void> refresh();
    // Only over loaded data, also while a refresh runs; no request.
    void setSegment(EmployeeSegment segment);

private:
    QCoro::Task<EmployeeState> load(EmployeeSegment segment);
};

namespace detail {
inline const auto employeeApiProvider = kit::makeProvider<std::shared_ptr<EmployeeApi>>(
    [](kit::Ref) { return employeeApi(); }, {QStringLiteral("employeeApiProvider")});
} // namespace detail

inline const auto employeeControllerProvider =
    kit::makeNotifierProvider<EmployeeController>(kit::sessionScoped(QStringLiteral("employeeControllerProvider")));

} // namespace vl

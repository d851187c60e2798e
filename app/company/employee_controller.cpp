#include "app/company/employee_controller.h"

#include <QDebug>

namespace vl {

QCoro::Task<EmployeeState> EmployeeController::build() {
    auto loading = load(EmployeeSegment::pending);
    EmployeeState state = co_await std::move(loading);
    co_return state;
}

QCoro::Task<EmployeeState> EmployeeController::load(EmployeeSegment segment) {
    const std::shared_ptr<EmployeeApi> api = ref().read(detail::employeeApiProvider);
    // The three lists at once; any failure fails the load.
    auto pendingTask = api->pendingUsers();
    auto approvedTask = api->approvedUsers();
    auto rejectedTask = api->rejectedUsers();
    std::exception_ptr failure;
    EmployeeState state;
    state.segment = segment;
    try {
        QList<PendingEmployeeDto> users = co_await std::move(pendingTask);
        state.pendingUsers = users;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        QList<ApprovedEmployeeDto> users = co_await std::move(approvedTask);
        state.approvedUsers = users;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        QList<RejectedEmployeeDto> users = co_await std::move(rejectedTask);
        state.rejectedUsers = users;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // The roles are extra: without them the lists still show.
    try {
        auto roles = api->roles();
        QList<RoleOptionDto> options = co_await std::move(roles);
        state.roles = options;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[employee_controller] roles failure:" << error.what();
    } catch (...) {
        qWarning().noquote() << "[employee_controller] roles failure";
    }
    co_return state;
}

QCoro::Task<void> EmployeeController::refresh() {
    const kit::LifeToken token = alive();
    const EmployeeState* current = hasState() ? state().valueOrNull() : nullptr;
    const EmployeeSegment segment = current ? current->segment : EmployeeSegment::pending;
    // The lists stay shown under the refresh, so their view keeps focus, selection and scroll position.
    setState(hasState() ? state().toLoading() : kit::AsyncValue<EmployeeState>::loading());
    kit::AsyncValue<EmployeeState> next;
    try {
        auto loading = load(segment);
        EmployeeState loaded = co_await std::move(loading);
        // A tab pressed while the lists were on their way stays chosen.
        if (token && hasState())
            if (const EmployeeState* held = state().valueOrNull())
                loaded.segment = held->segment;
        next = kit::AsyncValue<EmployeeState>::data(loaded);
    } catch (...) {
        next = kit::AsyncValue<EmployeeState>::error(std::current_exception());
    }
    if (token)
        setState(std::move(next));
}

void EmployeeController::setSegment(EmployeeSegment segment) {
    if (!hasState())
        return;
    const auto& value = state();
    // A refresh keeps the lists readable, so a tab pressed meanwhile applies at once; the first load and a
    // failed one have no lists to choose from.
    const EmployeeState* held = value.valueOrNull();
    if (!held || value.hasError())
        return;
    const kit::AsyncValue<EmployeeState> chosen = kit::AsyncValue<EmployeeState>::data(held->copyWith(segment));
    setState(value.isLoading() ? chosen.toLoading() : chosen);
}

} // namespace vl

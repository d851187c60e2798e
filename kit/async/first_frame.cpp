/*
 * Parks coroutines in a map until open() resumes them. Ids only grow and the map sorts by id,
 * which gives the order of arrival.
 */
#include "kit/async/first_frame.h"

#include <utility>
#include <vector>

namespace vl::kit {

FirstFrame::Awaiter::Awaiter(Awaiter&& other) noexcept : gate_(other.gate_), id_(std::exchange(other.id_, 0)) {}

FirstFrame::Awaiter::~Awaiter() {
    if (id_ != 0)
        gate_->waiting_.erase(id_);
}

void FirstFrame::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    id_ = gate_->nextId_++;
    gate_->waiting_.emplace(id_, handle);
}

FirstFrame& FirstFrame::shared() {
    static FirstFrame gate;
    return gate;
}

void FirstFrame::open() {
    // Set first, so a resumed coroutine that waits again passes straight through unless the gate
    // was held again.
    open_ = true;
    // Only those waiting now: a resumed coroutine may destroy another waiter, or hold and wait again.
    std::vector<std::uint64_t> ids;
    ids.reserve(waiting_.size());
    for (const auto& entry : waiting_)
        ids.push_back(entry.first);
    for (const std::uint64_t id : ids) {
        const auto found = waiting_.find(id);
        if (found == waiting_.end())
            continue;
        const std::coroutine_handle<> handle = found->second;
        // Erased before the resume, which can change the map and invalidate the iterator.
        waiting_.erase(found);
        handle.resume();
    }
}

} // namespace vl::kit

#pragma once

#include <any>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vl::kit::router {

// A one-shot result that a coroutine can await. Shared, so the awaiting coroutine
// outlives whatever page or overlay produced the value.
class Completion {
public:
    Completion() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->done; }

    // First call wins; later calls are ignored. Resumes the waiter synchronously.
    void complete(std::any value = {}) {
        if (state_->done) {
            return;
        }
        state_->done = true;
        state_->value = std::move(value);
        if (auto waiter = std::exchange(state_->waiter, {})) {
            waiter.resume();
        }
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<struct State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
            std::any await_resume() const { return state->value; }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        bool done = false;
        std::any value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

template <class T>
std::optional<T> anyAs(const std::any& value) {
    if (const T* typed = std::any_cast<T>(&value)) {
        return *typed;
    }
    return std::nullopt;
}

} // namespace vl::kit::router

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
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    // First call wins; later calls are ignored. Resumes the waiter synchronously.
    void complete(std::any value = {}) {
        if (m_state->done) {
            return;
        }
        m_state->done = true;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {})) {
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
        return Awaiter{m_state};
    }

private:
    struct State {
        bool done = false;
        std::any value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};

template <class T>
std::optional<T> anyAs(const std::any& value) {
    if (const T* typed = std::any_cast<T>(&value)) {
        return *typed;
    }
    return std::nullopt;
}

} // namespace vl::kit::router

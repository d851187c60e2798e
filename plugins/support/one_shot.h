// A value that a Qt callback or signal delivers once and a coroutine awaits.
#ifndef VELMORA_PLUGINS_SUPPORT_ONE_SHOT_H_
#define VELMORA_PLUGINS_SUPPORT_ONE_SHOT_H_

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vl::plugins {

// Only the first delivery counts, so several signals can race to deliver. The deliverer may outlive
// the awaiting coroutine's interest: it shares the state, never the coroutine frame.
template <typename T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    std::function<void(T)> deliverer() const {
        return [state = state_](T value) { deliver(*state, std::move(value)); };
    }
    void operator()(T value) const { deliver(*state_, std::move(value)); }
    bool delivered() const { return state_->value.has_value(); }

    bool await_ready() const noexcept { return state_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state_->waiter = waiter; }
    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    static void deliver(State& state, T value) {
        if (state.value)
            return;
        state.value.emplace(std::move(value));
        if (auto waiter = std::exchange(state.waiter, {}))
            waiter.resume();
    }
    std::shared_ptr<State> state_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SUPPORT_ONE_SHOT_H_

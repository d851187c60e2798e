#include "kit/async/first_frame.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using vl::kit::FirstFrame;

namespace {

// A bare coroutine the test owns: it starts at once and stays until destroyed, so a test can end
// one while it waits.
struct Waiter {
    struct promise_type {
        Waiter get_return_object() { return Waiter{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Waiter(std::coroutine_handle<promise_type> h) : handle(h) {}
    Waiter(Waiter&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Waiter(const Waiter&) = delete;
    ~Waiter() {
        if (handle)
            handle.destroy();
    }
    std::coroutine_handle<promise_type> handle;
};

Waiter waitThen(FirstFrame& gate, std::vector<std::string>& log, std::string name,
                std::function<void()> after = nullptr) {
    co_await gate.wait();
    log.push_back(name);
    if (after)
        after();
}

TEST(FirstFrameTest, OpenGateLetsWaitersThroughAtOnce) {
    FirstFrame gate;
    std::vector<std::string> log;
    Waiter first = waitThen(gate, log, "first");
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    // Holding and opening again leaves it open for whoever comes later.
    gate.hold();
    gate.open();
    Waiter later = waitThen(gate, log, "later");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "later"}));
}

TEST(FirstFrameTest, HeldGateResumesWaitersInOrderOnOpenOnly) {
    FirstFrame gate;
    gate.hold();
    std::vector<std::string> log;
    Waiter a = waitThen(gate, log, "a");
    Waiter b = waitThen(gate, log, "b");
    Waiter gone = waitThen(gate, log, "gone");
    Waiter c = waitThen(gate, log, "c");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(gate.isOpen());

    // A waiter destroyed while waiting is forgotten: opening must not resume its freed frame.
    { Waiter drop = std::move(gone); }
    gate.open();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(a.handle.done() && b.handle.done() && c.handle.done());
    gate.open(); // nothing left to resume
    EXPECT_EQ(log.size(), 3u);
}

TEST(FirstFrameTest, WaiterResumedByOpenCanDestroyAnotherOrWaitAgain) {
    FirstFrame gate;
    gate.hold();
    std::vector<std::string> log;
    std::optional<Waiter> victim;
    std::optional<Waiter> again;
    Waiter killer = waitThen(gate, log, "killer", [&] {
        victim.reset(); // still queued behind this one
        gate.hold();
        again.emplace(waitThen(gate, log, "again"));
    });
    victim.emplace(waitThen(gate, log, "victim"));

    gate.open();
    // The one destroyed is skipped; the one that came during this opening waits for the next.
    EXPECT_EQ(log, std::vector<std::string>{"killer"});
    gate.open();
    EXPECT_EQ(log, (std::vector<std::string>{"killer", "again"}));
}

} // namespace

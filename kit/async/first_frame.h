#pragma once

#include <coroutine>
#include <cstdint>
#include <map>

namespace vl::kit {

// Lets start-up work that the first frame does not need (reading the keyring, say) wait until the
// window has shown it, so that work neither delays the frame nor maps its libraries before it.
// Open unless the start holds it: code run without a window never waits.
class FirstFrame {
public:
    class Awaiter {
    public:
        explicit Awaiter(FirstFrame& gate) : gate_(&gate) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        Awaiter(Awaiter&& other) noexcept;
        ~Awaiter(); // a coroutine destroyed while waiting is forgotten, never resumed

        bool await_ready() const noexcept { return gate_->isOpen(); }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() noexcept { id_ = 0; }

    private:
        FirstFrame* gate_;
        std::uint64_t id_ = 0;
    };

    static FirstFrame& shared();

    // Waiters wait from now until open().
    void hold() { open_ = false; }
    // Resumes every waiter (in the order they came); later waiters go on at once.
    void open();
    bool isOpen() const { return open_; }

    // `co_await FirstFrame::shared().wait();`
    Awaiter wait() { return Awaiter(*this); }

private:
    bool open_ = true;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::coroutine_handle<>> waiting_;
};

} // namespace vl::kit

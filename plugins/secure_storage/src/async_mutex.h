#ifndef VELMORA_PLUGINS_SECURE_STORAGE_ASYNC_MUTEX_H_
#define VELMORA_PLUGINS_SECURE_STORAGE_ASYNC_MUTEX_H_

#include <QObject>
#include <coroutine>
#include <deque>
#include <utility>

namespace vl::plugins {

// A first-come first-served lock for coroutines on one thread. The lock passes straight to the next
// waiter, which resumes on a later turn of the event loop (never inside the releasing coroutine).
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (mutex_)
                mutex_->unlock();
        }

    private:
        AsyncMutex* mutex_;
    };

    auto lock() {
        struct Awaiter {
            AsyncMutex& mutex;
            bool await_ready() {
                if (mutex.locked_)
                    return false;
                mutex.locked_ = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> waiter) { mutex.waiters_.push_back(waiter); }
            Guard await_resume() { return Guard(&mutex); }
        };
        return Awaiter{*this};
    }

private:
    void unlock() {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        // Queued on a member so nothing resumes after the mutex is gone.
        QMetaObject::invokeMethod(
            &context_, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    QObject context_;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_SECURE_STORAGE_ASYNC_MUTEX_H_

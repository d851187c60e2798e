#pragma once

#include <memory>

namespace vl::kit {

// A weak token a coroutine takes before co_await and checks after it resumes:
//   auto alive = guard_.token(); co_await ...; if (!alive) co_return;
// Checking the token never touches the guard's owner, so it is safe after the owner is gone.
class LifeToken {
public:
    LifeToken() = default;
    explicit operator bool() const { return isAlive(); }
    bool isAlive() const { return !flag_.expired(); }

private:
    friend class LifeGuard;
    explicit LifeToken(std::weak_ptr<const bool> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const bool> flag_;
};

// Owned by a controller (as a member, declared last so it dies first). Its tokens turn dead when
// the guard is destroyed or revoked.
class LifeGuard {
public:
    LifeGuard() : flag_(std::make_shared<const bool>(true)) {}
    LifeGuard(const LifeGuard&) = delete;
    LifeGuard& operator=(const LifeGuard&) = delete;

    LifeToken token() const { return LifeToken(flag_); }

    // Kills every token handed out so far; later tokens are alive again.
    void revoke() { flag_ = std::make_shared<const bool>(true); }

private:
    std::shared_ptr<const bool> flag_;
};

} // namespace vl::kit

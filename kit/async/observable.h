#pragma once

#include "kit/async/callback_list.h"

#include <concepts>
#include <utility>

namespace vl::kit {

// A value that tells its listeners when it changes, and only then.
template <class T>
requires std::equality_comparable<T>
class Observable {
public:
    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

    const T& get() const { return value_; }

    // Returns whether the value changed (and listeners were told).
    bool set(T next) {
        if (next == value_)
            return false;
        const T previous = std::exchange(value_, std::move(next));
        const T current = value_; // a listener may set again while others are still being told
        listeners_.notify(previous, current);
        return true;
    }

    // callback(previous, next); stops when the returned subscription is destroyed.
    [[nodiscard]] Subscription listen(std::function<void(const T&, const T&)> callback) {
        return listeners_.add(std::move(callback));
    }

    // callback(next) only.
    [[nodiscard]] Subscription watch(std::function<void(const T&)> callback) {
        return listeners_.add([cb = std::move(callback)](const T&, const T& next) { cb(next); });
    }

private:
    T value_;
    CallbackList<const T&, const T&> listeners_;
};

} // namespace vl::kit

#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vl::kit {

// what() of the exception, or a generic text for exceptions not derived from std::exception.
QString exceptionText(const std::exception_ptr& error);

// The state of a value that arrives asynchronously: loading, data or error.
// While reloading, the previous data or the previous error stays available, so a
// view can keep showing it under a progress indicator instead of flashing blank.
template <class T>
class AsyncValue {
public:
    using ValueType = T;

    AsyncValue() : loading_(true) {}

    static AsyncValue loading() { return AsyncValue(); }

    static AsyncValue data(T value) {
        AsyncValue v;
        v.loading_ = false;
        v.value_.emplace(std::move(value));
        return v;
    }

    static AsyncValue error(std::exception_ptr error) {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = error ? std::move(error)
                         : std::make_exception_ptr(std::logic_error("AsyncValue::error without an exception"));
        return v;
    }

    template <class E>
    requires std::derived_from<std::decay_t<E>, std::exception>
    static AsyncValue error(E&& exception) { return error(std::make_exception_ptr(std::forward<E>(exception))); }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return static_cast<bool>(error_); }
    // Loading while the previous data or error is still shown.
    bool isReloading() const { return loading_ && (hasValue() || hasError()); }

    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }

    // The data; rethrows the error when there is one, std::logic_error when still loading without data.
    const T& value() const {
        if (error_ && !value_)
            std::rethrow_exception(error_);
        if (!value_)
            throw std::logic_error("AsyncValue has no value yet");
        return *value_;
    }

    std::exception_ptr error() const { return error_; }

    QString errorText() const { return error_ ? exceptionText(error_) : QString(); }

    template <class E>
    bool errorIs() const {
        if (!error_)
            return false;
        try {
            std::rethrow_exception(error_);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    // The same value marked as loading, keeping what was there before.
    AsyncValue toLoading() const {
        AsyncValue v = *this;
        v.loading_ = true;
        return v;
    }

    // Calls exactly one of the three: data(const T&), error(std::exception_ptr), loading().
    // Loading wins, so a reload shows progress; use isReloading() and valueOrNull() to draw the
    // previous content under it.
    template <class F1, class F2, class F3>
    auto when(F1 data, F2 error, F3 loading) const {
        if (loading_)
            return loading();
        if (error_)
            return error(error_);
        return data(*value_);
    }

    // Same as when(), but a reload shows the previous data or error instead of the loading form.
    template <class F1, class F2, class F3>
    auto whenKeepingPrevious(F1 data, F2 error, F3 loading) const {
        if (error_)
            return error(error_);
        if (value_)
            return data(*value_);
        return loading();
    }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) requires std::equality_comparable<T> {
        return a.loading_ == b.loading_ && a.error_ == b.error_ && a.value_ == b.value_;
    }

private:
    bool loading_ = true;
    std::optional<T> value_;
    std::exception_ptr error_;
};

} // namespace vl::kit

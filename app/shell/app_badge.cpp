#include "app/shell/app_badge.h"

#include <QtGlobal>

#include <coroutine>
#include <memory>
#include <string>

namespace vl {

namespace {

// Waits for the answer of one method call. The reply callback keeps the shared state alive, so an
// answer arriving after the caller went away touches nothing freed.
class CallAwaiter {
public:
    CallAwaiter(engine::MethodChannel& channel, std::string method, codec::EncodableValue arguments)
        : channel_(channel),
          method_(std::move(method)),
          arguments_(std::move(arguments)),
          state_(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting) {
        state_->waiting = waiting;
        auto state = state_;
        const bool sent = channel_.invokeMethod(method_, arguments_, [state](const engine::MethodReply& reply) {
            state->reply = reply;
            state->waiting.resume();
        });
        if (!sent)
            state_->reply.missingHandler = true;
        return sent;
    }
    engine::MethodReply await_resume() const { return state_->reply; }

private:
    struct State {
        std::coroutine_handle<> waiting;
        engine::MethodReply reply;
    };
    engine::MethodChannel& channel_;
    std::string method_;
    codec::EncodableValue arguments_;
    std::shared_ptr<State> state_;
};

// Built outside the coroutine: an initializer list inside a coroutine frame trips GCC 12.
codec::EncodableValue countArgument(int32_t count) {
    codec::EncodableMap arguments;
    arguments.set(codec::EncodableValue(std::string("count")), codec::EncodableValue(count));
    return codec::EncodableValue(std::move(arguments));
}

} // namespace

AppBadge::AppBadge(VlMessengerRef messenger) : channel_(messenger, kChannel) {}

QCoro::Task<> AppBadge::set(int count) {
    if (lastCount_ == count)
        co_return;
    lastCount_ = count; // remembered as asked, before clamping and before sending
    const int32_t sent = count < 0 ? 0 : count;
    const engine::MethodReply reply = co_await CallAwaiter(channel_, "set", countArgument(sent));
    if (reply.malformed) {
        qWarning("[app_badge] set failure: malformed reply");
        co_return;
    }
    // A missing handler, or a host that does not implement "set", is not an error for the badge.
    if (reply.missingHandler || reply.result.kind == codec::MethodResult::Kind::NotImplemented)
        co_return;
    if (reply.result.kind == codec::MethodResult::Kind::Error) {
        std::string text = reply.result.code;
        if (!reply.result.message.empty())
            text += ": " + reply.result.message;
        qWarning("[app_badge] %s", text.c_str());
    }
}

} // namespace vl

// A method channel over the engine's binary messenger with the standard method codec.
// Header-only and Qt-free, so both the application and the Windows host use it.
#ifndef VELMORA_METHOD_CHANNEL_H_
#define VELMORA_METHOD_CHANNEL_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmora/codec/codec.h"
#include "velmora/engine.h"

namespace vl::engine {

// Answers one incoming call exactly once; answering again is ignored. A result dropped without an
// answer replies "not implemented", so a sender is never left waiting.
class MethodResult {
public:
    MethodResult(VlMessengerRef messenger, const VlMessageResponseHandle* handle)
        : messenger_(messenger), handle_(handle) {}
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;
    ~MethodResult() { notImplemented(); }

    void success(const codec::EncodableValue& value = {}) { reply(codec::encodeSuccessEnvelope(value)); }
    void error(const std::string& code, const std::string& message = {}, const codec::EncodableValue& details = {}) {
        reply(codec::encodeErrorEnvelope(code, message, details));
    }
    void notImplemented() { reply({}); }
    bool answered() const { return handle_ == nullptr; }

private:
    void reply(const std::vector<uint8_t>& bytes) {
        if (!handle_)
            return;
        const VlMessageResponseHandle* handle = std::exchange(handle_, nullptr);
        VlMessengerSendResponse(messenger_, handle, bytes.empty() ? nullptr : bytes.data(), bytes.size());
    }
    VlMessengerRef messenger_;
    const VlMessageResponseHandle* handle_;
};

// What an outgoing call came back with. `missingHandler` when nobody listens on the channel.
struct MethodReply {
    bool missingHandler = false;
    codec::MethodResult result;
    bool malformed = false; // the reply could not be decoded
};

class MethodChannel {
public:
    using Handler = std::function<void(const codec::MethodCall& call, std::unique_ptr<MethodResult> result)>;
    using ReplyCallback = std::function<void(const MethodReply& reply)>;

    MethodChannel(VlMessengerRef messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;
    ~MethodChannel() {
        if (handler_)
            VlMessengerSetCallback(messenger_, name_.c_str(), nullptr, nullptr);
    }

    const std::string& name() const { return name_; }

    // Installs (or with an empty function removes) the handler of incoming calls.
    // A call that cannot be decoded is answered with the error "malformed_call".
    void setMethodCallHandler(Handler handler) {
        handler_ = std::make_unique<Handler>(std::move(handler));
        if (!*handler_) {
            handler_.reset();
            VlMessengerSetCallback(messenger_, name_.c_str(), nullptr, nullptr);
            return;
        }
        VlMessengerSetCallback(messenger_, name_.c_str(), &MethodChannel::onMessage, handler_.get());
    }

    // Sends a call; `callback` (optional) runs once with the answer on the engine's thread.
    bool invokeMethod(const std::string& method, const codec::EncodableValue& arguments, ReplyCallback callback = {}) {
        const std::vector<uint8_t> bytes = codec::encodeMethodCall({method, arguments});
        if (!callback)
            return VlMessengerSend(messenger_, name_.c_str(), bytes.data(), bytes.size(), nullptr, nullptr);
        auto* pending = new ReplyCallback(std::move(callback));
        const bool sent =
            VlMessengerSend(messenger_, name_.c_str(), bytes.data(), bytes.size(), &MethodChannel::onReply, pending);
        if (!sent)
            delete pending;
        return sent;
    }

private:
    static void onMessage(VlMessengerRef messenger, const VlPlatformMessage* message, void* userData) {
        auto& handler = *static_cast<Handler*>(userData);
        auto result = std::make_unique<MethodResult>(messenger, message->response_handle);
        codec::MethodCall call;
        try {
            call = codec::decodeMethodCall(message->message, message->message_size);
        } catch (const codec::DecodeError& e) {
            result->error("malformed_call", e.what());
            return;
        }
        handler(call, std::move(result));
    }

    static void onReply(const uint8_t* data, size_t size, void* userData) {
        std::unique_ptr<ReplyCallback> callback(static_cast<ReplyCallback*>(userData));
        MethodReply reply;
        if (data == nullptr) {
            reply.missingHandler = true;
        } else {
            try {
                reply.result = codec::decodeEnvelope(data, size);
            } catch (const codec::DecodeError&) {
                reply.malformed = true;
            }
        }
        (*callback)(reply);
    }

    VlMessengerRef messenger_;
    std::string name_;
    std::unique_ptr<Handler> handler_;
};

} // namespace vl::engine

#endif // VELMORA_METHOD_CHANNEL_H_

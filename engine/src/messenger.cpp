#include "messenger.h"

#include <QMetaObject>
#include <QPointer>

namespace vl::engine {

namespace {

// Handles carry only an id: they are never dereferenced, so a stale or repeated answer is harmless.
const VlMessageResponseHandle* handleOf(uint64_t id) {
    return reinterpret_cast<const VlMessageResponseHandle*>(static_cast<uintptr_t>(id));
}
uint64_t idOf(const VlMessageResponseHandle* handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

Messenger::Messenger(QObject* context) : context_(context) {}

bool Messenger::send(const char* channel, const uint8_t* message, size_t size, VlBinaryReply reply, void* userData) {
    if (channel == nullptr)
        return false;
    if (message == nullptr && size != 0)
        return false;
    uint64_t id = 0;
    {
        std::lock_guard lock(pendingMutex_);
        id = nextId_++;
        pending_[id] = PendingReply{reply, userData};
    }
    std::string name(channel);
    std::vector<uint8_t> bytes(message, message + size);
    QMetaObject::invokeMethod(
        context_, [this, name = std::move(name), bytes = std::move(bytes), id] { deliver(name, bytes, id); },
        Qt::QueuedConnection);
    return true;
}

void Messenger::deliver(const std::string& channel, const std::vector<uint8_t>& message, uint64_t replyId) {
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
        PendingReply reply;
        {
            std::lock_guard lock(pendingMutex_);
            auto found = pending_.find(replyId);
            if (found == pending_.end())
                return;
            reply = found->second;
            pending_.erase(found);
        }
        callReply(reply, nullptr);
        return;
    }
    const Handler handler = it->second;
    VlPlatformMessage platformMessage{sizeof(VlPlatformMessage), channel.c_str(),
                                      message.empty() ? nullptr : message.data(), message.size(), handleOf(replyId)};
    handler.function(ref(), &platformMessage, handler.userData);
}

void Messenger::respond(const VlMessageResponseHandle* handle, const uint8_t* data, size_t size) {
    PendingReply reply;
    {
        std::lock_guard lock(pendingMutex_);
        auto found = pending_.find(idOf(handle));
        if (found == pending_.end()) {
            qWarning("[engine] respond failure: the message was already answered or is unknown");
            return;
        }
        reply = found->second;
        pending_.erase(found);
    }
    if (reply.function == nullptr)
        return;
    std::vector<uint8_t> bytes;
    if (data != nullptr)
        bytes.assign(data, data + size);
    QMetaObject::invokeMethod(
        context_, [reply, bytes = std::move(bytes)] { callReply(reply, &bytes); }, Qt::QueuedConnection);
}

void Messenger::callReply(const PendingReply& reply, const std::vector<uint8_t>* data) {
    if (reply.function == nullptr)
        return;
    if (data == nullptr) {
        reply.function(nullptr, 0, reply.userData);
        return;
    }
    // An empty answer still arrives as a non-NULL pointer, so it is told apart from "no handler".
    static const uint8_t kEmpty = 0;
    reply.function(data->empty() ? &kEmpty : data->data(), data->size(), reply.userData);
}

void Messenger::setHandler(const char* channel, VlBinaryMessageHandler handler, void* userData) {
    if (channel == nullptr)
        return;
    if (handler == nullptr) {
        handlers_.erase(channel);
        return;
    }
    handlers_[channel] = Handler{handler, userData};
}

} // namespace vl::engine

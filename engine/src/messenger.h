// Named binary channels between the application, the host and the plug-ins of one engine.
#ifndef VELMORA_ENGINE_MESSENGER_H_
#define VELMORA_ENGINE_MESSENGER_H_

#include <QObject>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/engine.h"

namespace vl::engine {

class Messenger {
public:
    explicit Messenger(QObject* context);
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    VlMessengerRef ref() { return reinterpret_cast<VlMessengerRef>(this); }
    static Messenger* from(VlMessengerRef ref) { return reinterpret_cast<Messenger*>(ref); }

    // Delivery is always queued to the engine's thread, so a handler may send from inside a handler
    // and a sender never sees its reply before VlMessengerSend returned.
    bool send(const char* channel, const uint8_t* message, size_t size, VlBinaryReply reply, void* userData);
    // Safe from any thread; a second answer to the same message is ignored.
    void respond(const VlMessageResponseHandle* handle, const uint8_t* data, size_t size);
    void setHandler(const char* channel, VlBinaryMessageHandler handler, void* userData);

private:
    struct Handler {
        VlBinaryMessageHandler function = nullptr;
        void* userData = nullptr;
    };
    struct PendingReply {
        VlBinaryReply function = nullptr;
        void* userData = nullptr;
    };

    void deliver(const std::string& channel, const std::vector<uint8_t>& message, uint64_t replyId);
    static void callReply(const PendingReply& reply, const std::vector<uint8_t>* data);

    QObject* context_;
    std::map<std::string, Handler> handlers_;
    std::mutex pendingMutex_;
    std::map<uint64_t, PendingReply> pending_;
    uint64_t nextId_ = 1;
};

} // namespace vl::engine

#endif // VELMORA_ENGINE_MESSENGER_H_

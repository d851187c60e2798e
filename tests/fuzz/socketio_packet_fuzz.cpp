// One text frame as the Socket.IO client receives it: "0" and the open packet's JSON, or "4" and a packet.
// Malformed frames must be a ProtocolError; a packet of a kind and shape the client sends must encode to a
// frame that decodes and encodes to the same text again.
#include "fuzz_support.h"

#include "kit/socketio/errors.h"
#include "kit/socketio/packet.h"
#include "kit/socketio/payload.h"

#include <string>
#include <string_view>

namespace sio = vl::kit::sio;

namespace {

void checkReencoded(const sio::Packet& packet) {
    const std::string once = sio::encodePacket(packet);
    VL_FUZZ_CHECK(!once.empty() && once.front() == '4');
    const std::string twice = sio::encodePacket(sio::decodePacket(std::string_view(once).substr(1)));
    VL_FUZZ_CHECK(once == twice);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    if (frame.empty())
        return 0;
    const std::string_view body = frame.substr(1);
    try {
        if (frame.front() == '0') {
            const sio::OpenInfo info = sio::decodeOpen(body);
            VL_FUZZ_CHECK(info.pingInterval > 0 && info.pingTimeout > 0);
            VL_FUZZ_CHECK(!info.maxPayload || *info.maxPayload > 0);
        } else if (frame.front() == '4') {
            const sio::Packet packet = sio::decodePacket(body);
            if (packet.attachments > 0)
                sio::checkPlaceholders(packet.data->as_array(), packet.attachments);
            // Packets of the shapes the client itself sends go back out through the encoder: their data, when
            // there is any, is a list or an object (a bare number would run into the digits of the id).
            const bool sendable = !packet.data || packet.data->is_array() || packet.data->is_object();
            switch (packet.type) {
            case sio::PacketType::Connect:
            case sio::PacketType::Disconnect:
            case sio::PacketType::Event:
            case sio::PacketType::Ack:
            case sio::PacketType::BinaryEvent:
            case sio::PacketType::BinaryAck:
                if (sendable)
                    checkReencoded(packet);
                break;
            case sio::PacketType::ConnectError:
                break;
            }
        }
    } catch (const sio::ProtocolError&) {}
    return 0;
}

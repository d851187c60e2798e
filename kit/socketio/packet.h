#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::kit::sio {

// Engine.IO packet types: the first character of every text frame.
enum class EnginePacketType : char {
    Open = '0',
    Close = '1',
    Ping = '2',
    Pong = '3',
    Message = '4',
    Upgrade = '5',
    Noop = '6',
};

// Socket.IO packet types, carried inside Engine.IO messages.
enum class PacketType : int {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct Packet {
    PacketType type = PacketType::Event;
    std::string nsp = "/";
    std::optional<std::int64_t> id;
    std::optional<boost::json::value> data;
    std::size_t attachments = 0;
};

// The open packet's handshake values.
struct OpenInfo {
    std::string sid;
    std::int64_t pingInterval = 0;
    std::int64_t pingTimeout = 0;
    std::optional<std::int64_t> maxPayload;
};

// The whole text frame (with the Engine.IO message prefix "4") for `packet`.
std::string encodePacket(const Packet& packet);

// Reads a Socket.IO packet (the text after the Engine.IO "4"), checking the shape each type must have.
// Throws ProtocolError.
Packet decodePacket(std::string_view text);

// Reads the JSON of an Engine.IO open packet (the text after "0"). Throws ProtocolError.
OpenInfo decodeOpen(std::string_view text);

} // namespace vl::kit::sio

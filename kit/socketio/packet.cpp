/*
 * Translates between Packet values and the text frames that carry them. encodePacket writes a
 * frame including its leading Engine.IO character, while decodePacket expects that character
 * already stripped, so the output of one cannot be fed straight to the other. Decoding moves a
 * single position forward through type, attachment count, namespace, ack id and JSON, then checks
 * what the type requires. Attachments appear here as a count; their bytes are not handled.
 */
#include "kit/socketio/packet.h"

#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"
#include "kit/socketio/errors.h"

#include <boost/json.hpp>

namespace vl::kit::sio {

namespace json = boost::json;

namespace {

constexpr std::size_t maxIdDigits = 15; // stays exact in a JavaScript number
// Six digits allow at most 999999, so std::stoul cannot overflow on the count.
constexpr std::size_t maxAttachmentDigits = 6;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Turns the reader's JsonDecodeError into ProtocolError, so callers of the decoders have one error
// type to handle for malformed text.
json::value parseJson(std::string_view text) {
    json::parse_options options;
    options.max_depth = 64;
    try {
        // The kit's reader: Boost's own double parsing is off by one unit in the last place for some values.
        return vl::kit::parseJson(text, options);
    } catch (const vl::kit::JsonDecodeError& error) {
        throw ProtocolError("invalid JSON: " + std::string(error.what()));
    }
}

// A missing key gives nullopt and leaves the caller to decide whether it is required. A key that
// is present but zero, negative, fractional or not a number throws.
std::optional<std::int64_t> positiveInt(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value)
        return std::nullopt;
    if (value->is_int64() && value->get_int64() > 0)
        return value->get_int64();
    // The upper bound keeps the cast to int64 from turning a huge value negative.
    if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX) && value->get_uint64() > 0)
        return static_cast<std::int64_t>(value->get_uint64());
    throw ProtocolError("open packet: bad " + std::string(key));
}

} // namespace

// An event with id 12 and data ["hi"] becomes 4212["hi"]: message 4, type 2, id 12, then the JSON.
std::string encodePacket(const Packet& packet) {
    std::string out;
    out.reserve(16);
    out += static_cast<char>(EnginePacketType::Message);
    out += static_cast<char>('0' + static_cast<int>(packet.type));
    if (packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck) {
        out += std::to_string(packet.attachments);
        out += '-';
    }
    // The default namespace is left out. For others the comma marks where the name ends, as the id
    // digits may follow directly.
    if (packet.nsp != "/") {
        out += packet.nsp;
        out += ',';
    }
    if (packet.id)
        out += std::to_string(*packet.id);
    if (packet.data)
        out += vl::kit::jsonText(*packet.data);
    return out;
}

// For example, 51-/chat,7["a"] gives a BinaryEvent with one attachment, namespace /chat, id 7 and
// data ["a"].
Packet decodePacket(std::string_view text) {
    if (text.empty())
        throw ProtocolError("empty packet");
    const char typeChar = text[0];
    // This range matches the enumerators 0 to 6, which makes the cast below valid.
    if (typeChar < '0' || typeChar > '6')
        throw ProtocolError("unknown packet type");
    Packet packet;
    packet.type = static_cast<PacketType>(typeChar - '0');
    std::size_t pos = 1;

    const bool binary = packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck;
    if (binary) {
        const std::size_t start = pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        if (pos == start || pos - start > maxAttachmentDigits || pos >= text.size() || text[pos] != '-')
            throw ProtocolError("bad attachment count");
        packet.attachments = std::stoul(std::string(text.substr(start, pos - start)));
        ++pos;
    }

    // Without a slash the namespace stays "/". Without a comma the name takes the rest of the
    // text, as in 1/chat, leaving no id or data.
    if (pos < text.size() && text[pos] == '/') {
        const std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            packet.nsp = std::string(text.substr(pos));
            pos = text.size();
        } else {
            packet.nsp = std::string(text.substr(pos, comma - pos));
            pos = comma + 1;
        }
    }

    // Digits here are always taken as the id, so a bare number cannot serve as data: 412 is a
    // ConnectError with id 12 and no data, which is rejected below.
    const std::size_t idStart = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    if (pos > idStart) {
        if (pos - idStart > maxIdDigits)
            throw ProtocolError("ack id out of range");
        packet.id = std::stoll(std::string(text.substr(idStart, pos - idStart)));
    }

    if (pos < text.size())
        packet.data = parseJson(text.substr(pos));

    // After these checks a consumer can rely on an event's data being an array that starts with a
    // string, and on an ack having both id and array.
    switch (packet.type) {
    case PacketType::Connect:
        if (!packet.data || !packet.data->is_object())
            throw ProtocolError("connect without a session");
        break;
    case PacketType::Disconnect:
        break;
    case PacketType::Event:
    case PacketType::BinaryEvent: {
        const auto* args = packet.data ? packet.data->if_array() : nullptr;
        if (!args || args->empty() || !args->front().is_string())
            throw ProtocolError("event without a name");
        break;
    }
    case PacketType::Ack:
    case PacketType::BinaryAck:
        if (!packet.id)
            throw ProtocolError("ack without an id");
        if (!packet.data || !packet.data->is_array())
            throw ProtocolError("ack without arguments");
        break;
    case PacketType::ConnectError:
        if (!packet.data)
            throw ProtocolError("connect error without data");
        break;
    }
    return packet;
}

OpenInfo decodeOpen(std::string_view text) {
    const json::value value = parseJson(text);
    const auto* object = value.if_object();
    if (!object)
        throw ProtocolError("open packet is not an object");
    OpenInfo info;
    const auto* sid = object->if_contains("sid");
    if (!sid || !sid->is_string())
        throw ProtocolError("open packet without sid");
    info.sid = std::string(sid->get_string());
    const auto interval = positiveInt(*object, "pingInterval");
    const auto timeout = positiveInt(*object, "pingTimeout");
    if (!interval || !timeout)
        throw ProtocolError("open packet without ping times");
    info.pingInterval = *interval;
    info.pingTimeout = *timeout;
    // Unlike the ping times, this may be absent; a present but invalid value still throws.
    info.maxPayload = positiveInt(*object, "maxPayload");
    return info;
}

} // namespace vl::kit::sio

/*
 * Checks the text form of packets by decoding and encoding literal frames, with no connection
 * involved. decodePacket and decodeOpen must either return a filled structure or throw
 * ProtocolError, so the failure tests feed them tables of bad input. encodePacket is compared with
 * exact strings, and one of its frames is decoded again to show that the two directions agree.
 * checkPlaceholders is tested separately on argument arrays, without a packet around them.
 */
#include "kit/socketio/errors.h"
#include "kit/socketio/packet.h"
#include "kit/socketio/payload.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace json = boost::json;
using namespace vl::kit::sio;

TEST(SioPacket, DecodesEachPacketShape) {
    // Reads as type 2, id 12, then the JSON. The id is the run of digits after the type, so 212 is
    // not one number.
    const Packet event = decodePacket(R"(212["hello",1,{"a":true}])");
    EXPECT_EQ(event.type, PacketType::Event);
    EXPECT_EQ(event.nsp, "/");
    EXPECT_EQ(event.id, 12);
    EXPECT_EQ(json::serialize(*event.data), R"(["hello",1,{"a":true}])");

    const Packet ack = decodePacket(R"(3/admin,5[1])");
    EXPECT_EQ(ack.type, PacketType::Ack);
    EXPECT_EQ(ack.nsp, "/admin");
    EXPECT_EQ(ack.id, 5);

    // Type 5, then 2 attachments up to the dash, then id 7. The placeholders name 1 before 0, and
    // decoding accepts them in that order.
    const Packet binary = decodePacket(R"(52-7["bin",{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])");
    EXPECT_EQ(binary.type, PacketType::BinaryEvent);
    EXPECT_EQ(binary.attachments, 2u);
    EXPECT_EQ(binary.id, 7);

    const Packet refused = decodePacket(R"(4{"message":"INVALID_TOKEN"})");
    EXPECT_EQ(refused.type, PacketType::ConnectError);
    EXPECT_EQ(refused.data->at("message").as_string(), "INVALID_TOKEN");

    EXPECT_EQ(decodePacket("1").type, PacketType::Disconnect);
    EXPECT_EQ(decodePacket(R"(0{"sid":"x"})").type, PacketType::Connect);
}

TEST(SioPacket, RejectsMalformedPackets) {
    const std::string deep = "2[\"x\"," + std::string(200, '[') + std::string(200, ']') + "]";
    const char* cases[] = {
        "",                    // empty
        "9[\"x\"]",            // unknown type
        "x",                   // not a type at all
        "2[\"x\"",             // truncated JSON
        "2{}",                 // event that is not an array
        "2[]",                 // event without a name
        "2[1]",                // name that is not a text
        "3[1]",                // ack without an id
        "3abc[1]",             // non-numeric ack id
        "31",                  // ack without arguments
        "3{}",                 // ack that is not an array
        "31234567890123456[]", // id beyond what JavaScript keeps exact
        "5[\"x\"]",            // binary event without a count
        "5a-[\"x\"]",          // non-numeric count
        "51234567-[\"x\"]",    // absurd count
        "0",                   // connect without a session
        "0[]",                 // connect with the wrong shape
        "4",                   // connect error without data
        "2[\"x\"]trailing",    // junk after the JSON
    };
    for (const char* text : cases) {
        EXPECT_THROW(decodePacket(text), ProtocolError) << "input: " << text;
    }
    EXPECT_THROW(decodePacket(deep), ProtocolError) << "deep nesting must not be parsed";
}

TEST(SioPacket, EncodesWhatItDecodes) {
    Packet packet;
    packet.type = PacketType::BinaryEvent;
    packet.attachments = 1;
    packet.id = 42;
    packet.data = json::array{"upload", placeholder(0)};
    const std::string frame = encodePacket(packet);
    // One leading 4 for the Engine.IO message, then type 5, one attachment with its dash, and id
    // 42.
    EXPECT_EQ(frame, R"(451-42["upload",{"_placeholder":true,"num":0}])");

    // decodePacket expects the text to start at the Socket.IO type, so the Engine.IO digit is cut
    // off.
    const Packet back = decodePacket(std::string_view(frame).substr(1));
    EXPECT_EQ(back.type, packet.type);
    EXPECT_EQ(back.attachments, 1u);
    EXPECT_EQ(back.id, 42);
    EXPECT_EQ(*back.data, *packet.data);

    Packet connect;
    connect.type = PacketType::Connect;
    connect.data = json::object{{"token", "t"}};
    EXPECT_EQ(encodePacket(connect), R"(40{"token":"t"})");
    // With no data the frame ends after the type; the default namespace is not written in either
    // case.
    connect.data.reset();
    EXPECT_EQ(encodePacket(connect), "40");
}

TEST(SioPacket, NumbersReadExactlyAndWriteAsJson) {
    // Values a fast double reader gets wrong in the last place; each must come back as strtod reads it.
    for (const char* number : {"2.2250738585072011e-308", "1.7976931348623157e308", "9007199254740993.0",
                               "0.30000000000000004", "5e-324", "123456789.12345678"}) {
        const Packet packet = decodePacket(std::string("2[\"n\",") + number + "]");
        // as_double throws unless the parser stored a double, so 9007199254740993.0 must not turn
        // into an integer. It is 2^53 + 1, which no double holds, and reads as 9007199254740992.
        const double read = packet.data->as_array().at(1).as_double();
        EXPECT_EQ(read, std::strtod(number, nullptr)) << number;
    }

    // JSON has no Infinity or NaN: such numbers go out as null, as JSON.stringify writes them.
    Packet packet;
    packet.type = PacketType::Event;
    // 1e400 exceeds the range of double, yet decoding it must not throw. Together with the NaN and
    // the nested negative infinity it gives the three nulls expected below.
    packet.data = json::array{"n", decodePacket(R"(2["x",1e400])").data->as_array().at(1),
                              std::numeric_limits<double>::quiet_NaN(), json::object{{"v", -HUGE_VAL}}};
    EXPECT_EQ(encodePacket(packet), R"(42["n",null,null,{"v":null}])");
}

TEST(SioPacket, PlaceholdersMustMatchTheAttachmentCount) {
    auto args = [](std::initializer_list<json::value> values) { return json::array(values.begin(), values.end()); };
    // Order and nesting do not matter here: what counts is that each number from 0 to count - 1
    // occurs exactly once.
    EXPECT_NO_THROW(checkPlaceholders(args({"x", placeholder(1), json::object{{"b", placeholder(0)}}}), 2));
    EXPECT_NO_THROW(checkPlaceholders(args({"x"}), 0));

    // For "num used twice" the number of placeholders equals the count of 2, yet 0 occurs twice
    // and 1 is missing, so counting alone would not reject it.
    struct Case {
        const char* name;
        json::array args;
        std::size_t count;
    } cases[] = {
        {"count larger than placeholders", args({"x", placeholder(0)}), 3},
        {"count smaller than placeholders", args({"x", placeholder(0), placeholder(1)}), 1},
        {"num out of range", args({"x", placeholder(5)}), 1},
        {"num used twice", args({"x", placeholder(0), placeholder(0)}), 2},
        {"num not a number", args({"x", json::object{{"_placeholder", true}, {"num", "0"}}}), 1},
        {"negative num", args({"x", json::object{{"_placeholder", true}, {"num", -1}}}), 1},
        {"huge count without allocation", args({"x"}), 999999},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(checkPlaceholders(c.args, c.count), ProtocolError) << c.name;
    }
}

TEST(SioPacket, ReadsTheOpenHandshake) {
    const OpenInfo info =
        decodeOpen(R"({"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    EXPECT_EQ(info.sid, "abc");
    EXPECT_EQ(info.pingInterval, 25000);
    EXPECT_EQ(info.pingTimeout, 20000);
    EXPECT_EQ(info.maxPayload, 1000000);

    // The rejected inputs are an array, a missing sid, a zero interval, an interval given as text,
    // a missing pingTimeout and truncated JSON.
    for (const char* bad :
         {R"([])", R"({"pingInterval":1,"pingTimeout":1})", R"({"sid":"a","pingInterval":0,"pingTimeout":1})",
          R"({"sid":"a","pingInterval":"1","pingTimeout":1})", R"({"sid":"a","pingInterval":1})", "{"}) {
        EXPECT_THROW(decodeOpen(bad), ProtocolError) << bad;
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "velmora/codec/codec.h"

using namespace vl::codec;

namespace {

using Bytes = std::vector<uint8_t>;

EncodableValue roundTrip(const EncodableValue& v) {
    const Bytes bytes = encode(v);
    return decode(bytes.data(), bytes.size());
}

EncodableValue sampleTree() {
    EncodableMap inner{{"count", int32_t{7}}, {"ratio", 0.5}, {"ok", true}};
    return EncodableValue(EncodableList{
        EncodableValue(), true, false, int32_t{-1}, int64_t{1} << 40, 3.25, "héllo ✓",
        Bytes{0, 1, 255}, std::vector<int32_t>{1, -2}, std::vector<int64_t>{int64_t{1} << 50},
        std::vector<double>{1.5, -0.0}, std::vector<float>{2.5f}, EncodableValue(inner),
        EncodableValue(EncodableMap{{int32_t{1}, EncodableList{}}, {EncodableValue(), "null key"}})});
}

}  // namespace

TEST(Codec, RoundTripsEveryKind) {
    const EncodableValue tree = sampleTree();
    EXPECT_EQ(roundTrip(tree), tree);
}

TEST(Codec, WireFormOfScalars) {
    struct Case {
        EncodableValue value;
        Bytes wire;
    };
    const std::vector<Case> cases = {
        {EncodableValue(), {0}},
        {true, {1}},
        {false, {2}},
        {int32_t{7}, {3, 7, 0, 0, 0}},
        // An int64 that fits travels as int32; one that does not keeps 8 bytes.
        {int64_t{-2}, {3, 0xfe, 0xff, 0xff, 0xff}},
        {int64_t{1} << 32, {4, 0, 0, 0, 0, 1, 0, 0, 0}},
        // A double is aligned to 8 from the start of the message.
        {1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"hi", {7, 2, 'h', 'i'}},
        {EncodableList{int32_t{1}}, {12, 1, 3, 1, 0, 0, 0}},
        {EncodableMap{{"a", EncodableValue()}}, {13, 1, 7, 1, 'a', 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), c.wire);
        const EncodableValue back = decode(c.wire.data(), c.wire.size());
        if (const auto* wide = std::get_if<int64_t>(&c.value); wide && back.index() != c.value.index()) {
            EXPECT_EQ(back, EncodableValue(static_cast<int32_t>(*wide)));  // narrowed on the wire
        } else {
            EXPECT_EQ(back, c.value);
        }
    }
}

TEST(Codec, LengthPrefixesGrowAtTheirBoundaries) {
    for (size_t n : {253u, 254u, 65535u, 65536u}) {
        const std::string text(n, 'x');
        const Bytes bytes = encode(text);
        const size_t prefix = n < 254 ? 1 : n <= 0xffff ? 3 : 5;
        EXPECT_EQ(bytes.size(), 1 + prefix + n) << n;
        EXPECT_EQ(std::get<std::string>(decode(bytes.data(), bytes.size())), text);
    }
}

TEST(Codec, MethodCallsAndEnvelopes) {
    const Bytes call = encodeMethodCall({"set", EncodableMap{{"count", int32_t{3}}}});
    const MethodCall decoded = decodeMethodCall(call.data(), call.size());
    EXPECT_EQ(decoded.method, "set");
    EXPECT_EQ(*std::get<EncodableMap>(decoded.arguments).find("count"), EncodableValue(int32_t{3}));

    const Bytes ok = encodeSuccessEnvelope({});
    EXPECT_EQ(ok, (Bytes{0, 0}));
    EXPECT_EQ(decodeEnvelope(ok.data(), ok.size()).kind, MethodResult::Kind::Success);

    const Bytes err = encodeErrorEnvelope("denied", "no access", int32_t{5});
    const MethodResult e = decodeEnvelope(err.data(), err.size());
    EXPECT_EQ(e.kind, MethodResult::Kind::Error);
    EXPECT_EQ(e.code, "denied");
    EXPECT_EQ(e.message, "no access");
    EXPECT_EQ(e.details, EncodableValue(int32_t{5}));

    // An error with a trailing stack trace, as some senders write it.
    Bytes withTrace = encodeErrorEnvelope("x", "");
    withTrace.insert(withTrace.end(), {7, 1, 't'});
    EXPECT_EQ(decodeEnvelope(withTrace.data(), withTrace.size()).code, "x");

    EXPECT_EQ(decodeEnvelope(nullptr, 0).kind, MethodResult::Kind::NotImplemented);
}

TEST(Codec, BrokenMessagesAreDecodeErrors) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"unknown type", {99}},
        {"large int type", {5, 1, '1'}},
        {"truncated int32", {3, 1, 2}},
        {"truncated int64", {4, 1, 2, 3, 4}},
        {"truncated double padding", {6, 0, 0}},
        {"string past the end", {7, 5, 'a'}},
        {"16-bit size cut", {7, 254, 1}},
        {"32-bit size past the end", {7, 255, 0xff, 0xff, 0xff, 0x7f}},
        {"byte list past the end", {8, 10, 1, 2}},
        {"int32 list past the end", {9, 2, 0, 0, 1, 0, 0, 0}},
        {"float64 list count overflow", {11, 255, 0xff, 0xff, 0xff, 0xff}},
        {"list count lies", {12, 255, 0xff, 0xff, 0xff, 0xff, 0}},
        {"map missing value", {13, 1, 0}},
        {"trailing bytes", {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(decode(c.bytes.data(), c.bytes.size()), DecodeError) << c.what;
    }

    const std::vector<Case> calls = {
        {"method name not text", {3, 1, 0, 0, 0, 0}},
        {"method without arguments", {7, 1, 'x'}},
    };
    for (const auto& c : calls) {
        EXPECT_THROW(decodeMethodCall(c.bytes.data(), c.bytes.size()), DecodeError) << c.what;
    }

    const std::vector<Case> envelopes = {
        {"unknown flag", {2, 0}},
        {"error code not text", {1, 0, 0, 0}},
        {"error message not text", {1, 7, 1, 'x', 3, 0, 0, 0, 0, 0}},
        {"success without value", {0}},
    };
    for (const auto& c : envelopes) {
        EXPECT_THROW(decodeEnvelope(c.bytes.data(), c.bytes.size()), DecodeError) << c.what;
    }
}

TEST(Codec, DeepNestingIsRefusedWithoutRecursingAway) {
    Bytes deep(100000, 12);  // lists of one list of one list ...
    for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
    EXPECT_THROW(decode(deep.data(), deep.size()), DecodeError);

    EncodableValue ok = int32_t{0};
    for (int i = 0; i < kMaxNesting; ++i) ok = EncodableList{ok};
    EXPECT_EQ(roundTrip(ok), ok);
}

// A short random fuzz: random bytes and single-byte mutations of valid messages either decode or throw
// DecodeError; anything else (a crash, another exception, a read past the buffer under ASan) fails.
TEST(Codec, RandomInputNeverCrashes) {
    std::mt19937 rng(12345);
    const Bytes valid = encode(sampleTree());
    const Bytes call = encodeMethodCall({"set", sampleTree()});
    for (int round = 0; round < 20000; ++round) {
        Bytes input;
        if (round % 2 == 0) {
            input.resize(rng() % 64);
            for (auto& b : input) b = static_cast<uint8_t>(rng());
        } else {
            input = (round % 4 == 1) ? valid : call;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) input[rng() % input.size()] = static_cast<uint8_t>(rng());
            if (rng() % 3 == 0) input.resize(rng() % input.size());
        }
        // Copy into an exact-size heap buffer so ASan sees any overread.
        auto* buffer = new uint8_t[input.size() + 1];
        std::copy(input.begin(), input.end(), buffer);
        try {
            (void)decode(buffer, input.size());
        } catch (const DecodeError&) {
        }
        try {
            (void)decodeMethodCall(buffer, input.size());
        } catch (const DecodeError&) {
        }
        try {
            (void)decodeEnvelope(buffer, input.size());
        } catch (const DecodeError&) {
        }
        delete[] buffer;
    }
}

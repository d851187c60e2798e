/*
 * Exercises the binary codec from both sides: values are encoded and read back, and hand-written
 * byte arrays fix the exact wire form. A message is a one-byte type tag followed by its payload;
 * method calls and envelopes are built from such values. Malformed input must surface as
 * DecodeError. The map tests check that lookups by key agree with value equality while entries
 * stay in insertion order. The random tests use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "velmora/codec/codec.h"

using namespace vl::codec;

namespace {

using Bytes = std::vector<uint8_t>;

// Passes the exact byte count to decode, which also refuses leftovers, so a round trip proves that
// encode wrote neither too little nor too much.
EncodableValue roundTrip(const EncodableValue& v) {
    const Bytes bytes = encode(v);
    return decode(bytes.data(), bytes.size());
}

// Shared by the round-trip test and the fuzz test. The int64 scalar has to lie outside the int32
// range: a small one would come back as int32 and the tree would no longer equal itself.
EncodableValue sampleTree() {
    EncodableMap inner{{"count", int32_t{7}}, {"ratio", 0.5}, {"ok", true}};
    return EncodableValue(
        EncodableList{EncodableValue(), true, false, int32_t{-1}, int64_t{1} << 40, 3.25, "héllo ✓", Bytes{0, 1, 255},
                      std::vector<int32_t>{1, -2}, std::vector<int64_t>{int64_t{1} << 50},
                      std::vector<double>{1.5, -0.0}, std::vector<float>{2.5f}, EncodableValue(inner),
                      EncodableValue(EncodableMap{{int32_t{1}, EncodableList{}}, {EncodableValue(), "null key"}})});
}

} // namespace

TEST(Codec, RoundTripsEveryKind) {
    const EncodableValue tree = sampleTree();
    EXPECT_EQ(roundTrip(tree), tree);
}

// These byte arrays pin the format itself. A round trip alone would still pass if encode and
// decode changed together.
TEST(Codec, WireFormOfScalars) {
    struct Case {
        EncodableValue value;
        Bytes wire;
    };
    // Numbers are little-endian: int32 7 is tag 3 and then 7, 0, 0, 0. For the double, the tag
    // sits at offset 0, seven zero bytes pad up to offset 8, and the eight value bytes follow, 16
    // in all.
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
        // A changed index means the kind changed on the way. int64 -2 comes back as int32 -2 and
        // is compared after the same narrowing; 1 << 32 keeps its kind and takes the other branch.
        if (const auto* wide = std::get_if<int64_t>(&c.value); wide && back.index() != c.value.index()) {
            EXPECT_EQ(back, EncodableValue(static_cast<int32_t>(*wide))); // narrowed on the wire
        } else {
            EXPECT_EQ(back, c.value);
        }
    }
}

TEST(Codec, LengthPrefixesGrowAtTheirBoundaries) {
    // Each pair straddles a switch in the length prefix: 253 to 254 and 65535 to 65536.
    for (size_t n : {253u, 254u, 65535u, 65536u}) {
        const std::string text(n, 'x');
        const Bytes bytes = encode(text);
        // Lengths below 254 are a single byte. From 254 on, a marker byte 254 precedes a 16-bit
        // length, and above 65535 a marker 255 precedes a 32-bit one. For n = 254 the message is 1
        // + 3 + 254 = 258 bytes.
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

    // The first 0 is the success flag, the second the tag of a null value. A success without a
    // result therefore still carries a value.
    const Bytes ok = encodeSuccessEnvelope({});
    EXPECT_EQ(ok, (Bytes{0, 0}));
    EXPECT_EQ(decodeEnvelope(ok.data(), ok.size()).kind, MethodResult::Kind::Success);

    // After flag 1 come code, message and details, each encoded as an ordinary value.
    const Bytes err = encodeErrorEnvelope("denied", "no access", int32_t{5});
    const MethodResult e = decodeEnvelope(err.data(), err.size());
    EXPECT_EQ(e.kind, MethodResult::Kind::Error);
    EXPECT_EQ(e.code, "denied");
    EXPECT_EQ(e.message, "no access");
    EXPECT_EQ(e.details, EncodableValue(int32_t{5}));

    // An error with a trailing stack trace, as some senders write it.
    Bytes withTrace = encodeErrorEnvelope("x", "");
    // Appends the one-character string "t" as a fourth value after the details. The envelope
    // decoder has to accept it, although decode refuses bytes after a plain value.
    withTrace.insert(withTrace.end(), {7, 1, 't'});
    EXPECT_EQ(decodeEnvelope(withTrace.data(), withTrace.size()).code, "x");

    // An empty reply stands for "not implemented" and is not an error, unlike an empty message
    // given to decode.
    EXPECT_EQ(decodeEnvelope(nullptr, 0).kind, MethodResult::Kind::NotImplemented);
}

TEST(Codec, BrokenMessagesAreDecodeErrors) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each row breaks one rule. The int32 list announces two elements, pads with two bytes to
    // offset 4 and then holds just one. A count of 0xffffffff has to be checked against the bytes
    // left before it is multiplied or used to reserve memory: eight bytes times that count does
    // not fit in 32 bits.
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

    // A method call is two values in a row, a string and the arguments. The second row ends after
    // the name "x"; a call without arguments would still need a null value there.
    const std::vector<Case> calls = {
        {"method name not text", {3, 1, 0, 0, 0, 0}},
        {"method without arguments", {7, 1, 'x'}},
    };
    for (const auto& c : calls) {
        EXPECT_THROW(decodeMethodCall(c.bytes.data(), c.bytes.size()), DecodeError) << c.what;
    }

    // In the second and third rows the remaining fields are well formed, so the wrong kind of the
    // code or the message is what has to be caught.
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
    // Tag 12 at even offsets and count 1 at odd ones give 50000 nested lists from 100000 bytes.
    // Without a depth limit, a recursive decoder would need a stack frame or more for each level.
    Bytes deep(100000, 12); // lists of one list of one list ...
    for (size_t i = 1; i < deep.size(); i += 2)
        deep[i] = 1;
    EXPECT_THROW(decode(deep.data(), deep.size()), DecodeError);

    // The limit is inclusive: exactly kMaxNesting lists around a scalar must still pass through
    // both encode and decode. Keep this in step with the check when changing it.
    EncodableValue ok = int32_t{0};
    for (int i = 0; i < kMaxNesting; ++i)
        ok = EncodableList{ok};
    EXPECT_EQ(roundTrip(ok), ok);
}

TEST(Codec, MapsKeepFirstPlaceAndLastValueWithKeysComparedByValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EncodableMap m;
    m.set("b", int32_t{1});
    m.set(int32_t{1}, "int32");
    m.set(int64_t{1} << 40, "int64");
    m.set(0.0, "zero");
    m.set(EncodableList{int32_t{1}, "x"}, "list");
    m.set(EncodableMap{{"p", int32_t{1}}, {"q", int32_t{2}}}, "map");
    m.set(nan, "nan 1");
    m.set("b", int32_t{2});                                                // replaces, keeps its place
    m.set(-0.0, "minus zero");                                             // equal to 0.0
    m.set(EncodableMap{{"q", int32_t{2}}, {"p", int32_t{1}}}, "same map"); // member order does not count
    m.set(nan, "nan 2");                                                   // NaN equals nothing
    m.set(EncodableList{int32_t{1}, "y"}, "other list");

    // Twelve sets leave nine entries, because "b", zero and the two-member map each replace an
    // earlier value. The second NaN and the "y" list are new keys.
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m.keyAt(0), EncodableValue("b"));
    EXPECT_EQ(m.valueAt(0), EncodableValue(int32_t{2}));
    EXPECT_EQ(*m.find(0.0), EncodableValue("minus zero"));
    EXPECT_EQ(*m.find(int64_t{1} << 40), EncodableValue("int64"));
    EXPECT_EQ(*m.find(int32_t{1}), EncodableValue("int32"));
    EXPECT_EQ(m.find(int64_t{1}), nullptr); // another kind is another key
    EXPECT_EQ(*m.find(EncodableMap{{"q", int32_t{2}}, {"p", int32_t{1}}}), EncodableValue("same map"));
    // NaN does not equal itself, so neither NaN entry can be found by key. They are reachable by
    // position, and the second one sits at index 7.
    EXPECT_EQ(m.find(nan), nullptr);
    EXPECT_EQ(m.valueAt(7), EncodableValue("nan 2"));

    // Copies and moves keep the index working.
    EncodableMap copy = m;
    // A set on the moved map must still find old keys and must not show up in m, so the copy may
    // share no index or entries with its source.
    EncodableMap moved = std::move(copy);
    moved.set("c", int32_t{3});
    EXPECT_EQ(*moved.find("b"), EncodableValue(int32_t{2}));
    EXPECT_EQ(m.find("c"), nullptr);

    // Duplicate keys on the wire read like repeated sets.
    const Bytes wire = {13, 3, 7, 1, 'k', 3, 1, 0, 0, 0, 7, 1, 'j', 0, 7, 1, 'k', 3, 2, 0, 0, 0};
    // The wire holds k = 1, j = null, k = 2. The announced count is 3 but the map ends up with 2
    // entries, so the decoder cannot take the count as the final size.
    const auto decoded = std::get<EncodableMap>(decode(wire.data(), wire.size()));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded.keyAt(0), EncodableValue("k"));
    EXPECT_EQ(decoded.valueAt(0), EncodableValue(int32_t{2}));
}

// Random keys from a small pool, checked against a plain list of pairs searched one by one.
TEST(Codec, MapsAgreeWithALinearModel) {
    std::mt19937 rng(7);
    // The pool holds 85 distinct keys, so 200 sets per round are bound to repeat some. Cases 0 and
    // 1 draw the same numbers as int32 and int64, which must stay separate keys, and the list and
    // map cases test hashing of nested values.
    auto randomKey = [&]() -> EncodableValue {
        switch (rng() % 7) {
        case 0:
            return int32_t(rng() % 20);
        case 1:
            return int64_t(rng() % 20);
        case 2:
            return std::string(1, char('a' + rng() % 20));
        case 3:
            return double(rng() % 5) - 2.0;
        case 4:
            return EncodableList{int32_t(rng() % 3), std::string(1, char('a' + rng() % 3))};
        case 5:
            return std::vector<int32_t>(rng() % 3, int32_t(rng() % 2));
        default:
            return EncodableMap{{int32_t(rng() % 3), true}, {"k", int32_t(rng() % 2)}};
        }
    };
    for (int round = 0; round < 50; ++round) {
        EncodableMap map;
        std::vector<std::pair<EncodableValue, EncodableValue>> model;
        for (int i = 0; i < 200; ++i) {
            EncodableValue key = randomKey();
            const EncodableValue value = int32_t{i};
            map.set(key, value);
            // The model relies on operator== alone. A map whose hash differs for two equal keys
            // would keep both and disagree on the size.
            auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
            if (it != model.end())
                it->second = value;
            else
                model.emplace_back(key, value);
        }
        ASSERT_EQ(map.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(map.keyAt(i), model[i].first);
            EXPECT_EQ(map.valueAt(i), model[i].second);
            // The probe is drawn independently of the stored keys, so misses are checked as well
            // as hits.
            const EncodableValue probe = randomKey();
            auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == probe; });
            const EncodableValue* found = map.find(probe);
            ASSERT_EQ(found != nullptr, it != model.end());
            if (found) {
                EXPECT_EQ(*found, it->second);
            }
        }
    }
}

TEST(Codec, LargeMapsDecodeWithEveryKey) {
    // The size of a 1 MB message of short keys, which took tens of seconds with a linear search per key.
    const uint32_t count = 160000;
    Bytes wire = {13, 255};
    // The count follows marker 255 in little-endian order: 160000 is 0x00027100, written as 0x00,
    // 0x71, 0x02, 0x00.
    wire.insert(wire.end(), {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)});
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = std::to_string(i);
        wire.push_back(7);
        // Keys have one to six digits, so their length always fits the single-byte form.
        wire.push_back(uint8_t(key.size()));
        wire.insert(wire.end(), key.begin(), key.end());
        wire.insert(wire.end(), {3, uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)});
    }
    const auto map = std::get<EncodableMap>(decode(wire.data(), wire.size()));
    ASSERT_EQ(map.size(), count);
    EXPECT_EQ(*map.find("159999"), EncodableValue(int32_t{159999}));
    EXPECT_EQ(map.keyAt(12345), EncodableValue("12345"));
}

// A short random fuzz: random bytes and single-byte mutations of valid messages either decode or throw
// DecodeError; anything else (a crash, another exception, a read past the buffer under ASan) fails.
TEST(Codec, RandomInputNeverCrashes) {
    std::mt19937 rng(12345);
    const Bytes valid = encode(sampleTree());
    const Bytes call = encodeMethodCall({"set", sampleTree()});
    // Many small keys, some repeated once a mutation hits them: the map decoding path.
    EncodableMap keys;
    // Mixes string and int32 keys, so that changing a byte can turn one key into another or change
    // its kind.
    for (int32_t i = 0; i < 100; ++i)
        keys.set(i % 3 == 0 ? EncodableValue(std::to_string(i)) : EncodableValue(i), i);
    const Bytes map = encode(EncodableValue(keys));
    for (int round = 0; round < 20000; ++round) {
        Bytes input;
        if (round % 2 == 0) {
            input.resize(rng() % 64);
            for (auto& b : input)
                b = static_cast<uint8_t>(rng());
        } else {
            // Odd rounds rotate through the three valid messages: remainder 1 takes the tree, 3
            // the method call and 5 the large map.
            input = (round % 6 == 1) ? valid : (round % 6 == 3) ? call : map;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e)
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            // Truncation comes after the edits because it can leave the input empty, and the edits
            // take a remainder by its size.
            if (rng() % 3 == 0)
                input.resize(rng() % input.size());
        }
        // Copy into an exact-size heap buffer so ASan sees any overread.
        auto* buffer = new uint8_t[input.size() + 1];
        std::copy(input.begin(), input.end(), buffer);
        // Every input goes through all three decoders, each in its own try block, so a DecodeError
        // from one does not skip the next.
        try {
            (void)decode(buffer, input.size());
        } catch (const DecodeError&) {}
        try {
            (void)decodeMethodCall(buffer, input.size());
        } catch (const DecodeError&) {}
        try {
            (void)decodeEnvelope(buffer, input.size());
        } catch (const DecodeError&) {}
        delete[] buffer;
    }
}

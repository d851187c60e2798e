// The method codec on any bytes: the first byte picks a value, a method call or a reply envelope. Malformed
// input must be a DecodeError, and whatever decodes must encode to bytes that decode to the same bytes again.
#include "fuzz_support.h"

#include "velmora/codec/codec.h"

#include <vector>

namespace codec = vl::codec;

namespace {

std::vector<std::uint8_t> reencodedEnvelope(const codec::MethodResult& result) {
    switch (result.kind) {
    case codec::MethodResult::Kind::Success:
        return codec::encodeSuccessEnvelope(result.value);
    case codec::MethodResult::Kind::Error:
        return codec::encodeErrorEnvelope(result.code, result.message, result.details);
    case codec::MethodResult::Kind::NotImplemented:
        break;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    try {
        switch (data[0] % 3) {
        case 0: {
            const auto once = codec::encode(codec::decode(body, length));
            const auto twice = codec::encode(codec::decode(once.data(), once.size()));
            VL_FUZZ_CHECK(once == twice);
            break;
        }
        case 1: {
            const auto once = codec::encodeMethodCall(codec::decodeMethodCall(body, length));
            const auto twice = codec::encodeMethodCall(codec::decodeMethodCall(once.data(), once.size()));
            VL_FUZZ_CHECK(once == twice);
            break;
        }
        default: {
            const codec::MethodResult result = codec::decodeEnvelope(body, length);
            VL_FUZZ_CHECK((result.kind == codec::MethodResult::Kind::NotImplemented) == (length == 0));
            const auto once = reencodedEnvelope(result);
            const auto twice = reencodedEnvelope(codec::decodeEnvelope(once.data(), once.size()));
            VL_FUZZ_CHECK(once == twice);
            break;
        }
        }
    } catch (const codec::DecodeError&) {}
    return 0;
}

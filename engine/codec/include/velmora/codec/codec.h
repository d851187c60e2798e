// The standard method codec: a typed binary encoding of values, method calls and result envelopes.
// Portable C++ without Qt, shared by the engine, the application and the Windows host.
#ifndef VELMORA_CODEC_CODEC_H_
#define VELMORA_CODEC_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vl::codec {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

// A map that keeps insertion order; keys compare by value. Setting and finding a key take logarithmic
// time. Nothing here needs EncodableValue complete, so every compiler accepts the recursive variant.
class EncodableMap {
public:
    EncodableMap();
    EncodableMap(std::initializer_list<std::pair<EncodableValue, EncodableValue>> entries);
    EncodableMap(const EncodableMap& other);
    EncodableMap(EncodableMap&& other) noexcept;
    EncodableMap& operator=(const EncodableMap& other);
    EncodableMap& operator=(EncodableMap&& other) noexcept;
    ~EncodableMap();

    void set(EncodableValue key, EncodableValue value);
    const EncodableValue* find(const EncodableValue& key) const;
    size_t size() const;
    bool empty() const { return size() == 0; }
    // Throws std::out_of_range past the end.
    const EncodableValue& keyAt(size_t i) const;
    const EncodableValue& valueAt(size_t i) const;
    bool operator==(const EncodableMap& other) const;

private:
    struct Entries;
    std::unique_ptr<Entries> entries_; // none while empty
};

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                                      std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                                      EncodableMap, std::vector<float>>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    const EncodableVariant& variant() const { return *this; }
};

bool operator==(const EncodableValue& a, const EncodableValue& b);

// Any malformed input: truncated, unknown type byte, a length past the end, nesting too deep.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxNesting = 64;

std::vector<uint8_t> encode(const EncodableValue& value);
// Decodes exactly one value that fills the whole buffer.
EncodableValue decode(const uint8_t* data, size_t size);

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};
std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const uint8_t* data, size_t size);

// A method's answer. An empty reply means "not implemented".
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // Success
    std::string code;     // Error
    std::string message;  // Error (empty when the sender gave none)
    EncodableValue details;
};
std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value);
std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details = {});
// NotImplemented for an empty reply; throws DecodeError on a malformed one.
MethodResult decodeEnvelope(const uint8_t* data, size_t size);

} // namespace vl::codec

#endif // VELMORA_CODEC_CODEC_H_

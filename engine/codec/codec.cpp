/*
 * Turns EncodableValue trees into bytes and back, and implements the EncodableMap those trees may
 * contain. Writer appends a type byte, then a length or padding where the type has one, then the
 * payload; Reader consumes the same sequence, so a change to one side must be mirrored in the
 * other. Padding is counted from the start of the whole message, so every part of a message has to
 * go through a single Writer or Reader. The decode functions let DecodeError escape on bad input
 * and end with a check that nothing is left over. Map lookup rests on compareValues, an ordering
 * that only holds for values without NaN, so hasNaN is asked before the index is used.
 */
#include "velmora/codec/codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

namespace vl::codec {
namespace {

// These numbers are the wire format, so renumbering one breaks every peer and all stored data.
// They are not the variant's indexes: one bool alternative, for instance, uses two type bytes.
// Writer never emits kLargeInt, and Reader refuses it.
enum Type : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kLargeInt = 5,
    kFloat64 = 6,
    kString = 7,
    kUInt8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

class Writer {
public:
    std::vector<uint8_t> bytes;

    void byte(uint8_t b) { bytes.push_back(b); }
    // Copies the object's memory as it is, so numbers go out in the host's byte order and without
    // padding.
    template <class T>
    void raw(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void rawBytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    // Pads with zeros up to the next multiple of a, counted from the first byte of the message. A
    // double encoded alone has its type at offset 0, seven zeros and its payload at offset 8.
    void align(size_t a) {
        while (bytes.size() % a != 0)
            bytes.push_back(0);
    }
    // Lengths up to 253 take one byte; 254 and 255 are markers for a 16-bit or 32-bit length that
    // follows. A length of 254 therefore already needs three bytes, and 300 becomes 254, 44, 1 on
    // a little-endian host.
    void size(size_t n) {
        if (n < 254) {
            byte(static_cast<uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(static_cast<uint16_t>(n));
        } else {
            byte(255);
            raw(static_cast<uint32_t>(n));
        }
    }
    // The padding comes after the length and is written even for an empty list, because the reader
    // aligns before it looks at the count. Three int32_t values give type, length, two zeros and
    // twelve bytes of data, 16 in all.
    template <class T>
    void typedList(uint8_t type, const std::vector<T>& list) {
        byte(type);
        size(list.size());
        align(sizeof(T));
        if (!list.empty())
            rawBytes(list.data(), list.size() * sizeof(T));
    }

    // The visit picks the write overload by the exact alternative, so a new alternative in the
    // variant needs its own overload here and its own case in Reader::value.
    void value(const EncodableValue& v) {
        std::visit([this](const auto& x) { write(x); }, v.variant());
    }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool b) { byte(b ? kTrue : kFalse); }
    void write(int32_t i) {
        byte(kInt32);
        raw(i);
    }
    // Takes the shortest form that fits: an int64_t of 5 goes out as kInt32 and decodes as
    // int32_t, while 2147483648 needs kInt64. Code that reads a decoded integer has to accept both
    // alternatives.
    void write(int64_t i) {
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
            write(static_cast<int32_t>(i));
            return;
        }
        byte(kInt64);
        raw(i);
    }
    // Doubles are padded to 8 bytes but single integers are not; the cases in Reader::value follow
    // the same split.
    void write(double d) {
        byte(kFloat64);
        align(8);
        raw(d);
    }
    void write(const std::string& s) {
        byte(kString);
        size(s.size());
        rawBytes(s.data(), s.size());
    }
    void write(const std::vector<uint8_t>& l) {
        byte(kUInt8List);
        size(l.size());
        if (!l.empty())
            rawBytes(l.data(), l.size());
    }
    void write(const std::vector<int32_t>& l) { typedList(kInt32List, l); }
    void write(const std::vector<int64_t>& l) { typedList(kInt64List, l); }
    void write(const std::vector<double>& l) { typedList(kFloat64List, l); }
    void write(const std::vector<float>& l) { typedList(kFloat32List, l); }
    // The elements carry their own type bytes, so a list may mix kinds. Recursion goes back
    // through value().
    void write(const EncodableList& l) {
        byte(kList);
        size(l.size());
        for (const auto& e : l)
            value(e);
    }
    // Entries go out as key, value, key, value in insertion order, so two maps that compare equal
    // can still encode to different bytes.
    void write(const EncodableMap& m) {
        byte(kMap);
        size(m.size());
        for (size_t i = 0; i < m.size(); ++i) {
            value(m.keyAt(i));
            value(m.valueAt(i));
        }
    }
};

// Reads from a buffer it does not own, which must outlive the Reader. pos_ never exceeds size_:
// each read checks the remaining bytes before it moves forward, and the subtraction size_ - pos_
// relies on that.
class Reader {
public:
    // A null pointer with size 0 is accepted here; the first read then throws as for any truncated
    // message.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {
        if (data_ == nullptr && size_ != 0)
            throw DecodeError("no data");
    }

    bool atEnd() const { return pos_ == size_; }
    size_t position() const { return pos_; }

    uint8_t byte() {
        need(1);
        return data_[pos_++];
    }
    template <class T>
    T raw() {
        need(sizeof(T));
        T v;
        // Copying with memcpy lets the value sit at any address; an int32_t follows its type byte
        // directly and is usually misaligned.
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    // Mirrors Writer::align by position in the message, not by memory address. The padding bytes
    // are skipped without looking at their values, but they must be present.
    void align(size_t a) {
        const size_t mod = pos_ % a;
        if (mod != 0)
            skip(a - mod);
    }
    size_t size() {
        const uint8_t b = byte();
        if (b < 254)
            return b;
        if (b == 254)
            return raw<uint16_t>();
        return raw<uint32_t>();
    }
    template <class T>
    std::vector<T> typedList() {
        const size_t n = size();
        align(sizeof(T));
        // Dividing the remaining bytes avoids the overflow that n * sizeof(T) could cause, and the
        // test precedes the allocation so that a huge count reserves nothing. With 12 bytes left,
        // an int64_t list may have 12 / 8 = 1 element, and a count of 2 throws.
        if (n > (size_ - pos_) / sizeof(T))
            throw DecodeError("list length past the end");
        std::vector<T> out(n);
        if (n)
            std::memcpy(out.data(), data_ + pos_, n * sizeof(T));
        pos_ += n * sizeof(T);
        return out;
    }

    // Reads one value and, for lists and maps, recurses with depth + 1. The outermost value has
    // depth 0, so a value inside 64 nested lists is still read and one level more throws, which
    // bounds the use of the stack.
    EncodableValue value(int depth = 0) {
        if (depth > kMaxNesting)
            throw DecodeError("nesting too deep");
        const uint8_t type = byte();
        switch (type) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt32:
            return EncodableValue(raw<int32_t>());
        case kInt64:
            return EncodableValue(raw<int64_t>());
        case kFloat64:
            align(8);
            return EncodableValue(raw<double>());
        case kString: {
            const size_t n = size();
            need(n);
            std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
            pos_ += n;
            return EncodableValue(std::move(s));
        }
        case kUInt8List: {
            const size_t n = size();
            need(n);
            std::vector<uint8_t> l(data_ + pos_, data_ + pos_ + n);
            pos_ += n;
            return EncodableValue(std::move(l));
        }
        case kInt32List:
            return EncodableValue(typedList<int32_t>());
        case kInt64List:
            return EncodableValue(typedList<int64_t>());
        case kFloat64List:
            return EncodableValue(typedList<double>());
        case kFloat32List:
            return EncodableValue(typedList<float>());
        case kList: {
            const size_t n = size();
            // Every element takes at least one byte: a count beyond the rest is a lie.
            if (n > size_ - pos_)
                throw DecodeError("list length past the end");
            EncodableList l;
            l.reserve(n);
            for (size_t i = 0; i < n; ++i)
                l.push_back(value(depth + 1));
            return EncodableValue(std::move(l));
        }
        case kMap: {
            const size_t n = size();
            // Each entry needs at least two bytes, one for the key and one for the value: 5
            // remaining bytes allow at most 2 entries.
            if (n > (size_ - pos_) / 2)
                throw DecodeError("map length past the end");
            EncodableMap m;
            for (size_t i = 0; i < n; ++i) {
                // Key and value are read in separate statements because the evaluation order of
                // function arguments is unspecified, and reading them inside the set call could
                // swap them.
                EncodableValue k = value(depth + 1);
                EncodableValue v = value(depth + 1);
                // A repeated key overwrites the earlier value, so the decoded map can have fewer
                // than n entries.
                m.set(std::move(k), std::move(v));
            }
            return EncodableValue(std::move(m));
        }
        case kLargeInt:
            throw DecodeError("unsupported type byte 5");
        default:
            throw DecodeError("unknown type byte " + std::to_string(type));
        }
    }

private:
    // Compares with the remainder instead of adding n to pos_, which could wrap around for a large
    // n.
    void need(size_t n) const {
        if (n > size_ - pos_)
            throw DecodeError("truncated message");
    }
    void skip(size_t n) {
        need(n);
        pos_ += n;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Called after the last expected value. The bytes 0, 0 hold one null and one byte too many, so
// decode throws on them instead of ignoring the rest.
void expectEnd(const Reader& r) {
    if (!r.atEnd())
        throw DecodeError("trailing bytes after the message");
}

} // namespace

namespace {

// Declared early because compareLists and compareValues call each other for nested lists.
int compareValues(const EncodableValue& a, const EncodableValue& b);

// Uses only operator<, so 0.0 and -0.0 give 0, as operator== has it. A NaN would also give 0
// against every number, which is why values with NaN must be kept out.
template <class T>
int compareScalars(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first differing element decides, and length only matters when one list is a prefix of the
// other: {1, 9} sorts before {2}, and {1} before {1, 9}.
template <class T>
int compareLists(const std::vector<T>& a, const std::vector<T>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int c;
        if constexpr (std::is_same_v<T, EncodableValue>) {
            c = compareValues(a[i], b[i]);
        } else {
            c = compareScalars(a[i], b[i]);
        }
        if (c != 0)
            return c;
    }
    return compareScalars(a.size(), b.size());
}

bool hasNaN(const EncodableValue& value);

} // namespace

// Keys and values in insertion order, and the positions of the keys sorted by value. A key holding a NaN
// equals nothing, not even itself (as operator== has it), so it is never indexed and never found.
struct EncodableMap::Entries {
    // The set stores positions, and this comparator looks up the keys behind them. The mixed
    // overloads let find take an EncodableValue directly, without first adding it to keys.
    struct ByKey {
        using is_transparent = void;
        const Entries* owner;
        bool operator()(size_t a, size_t b) const { return compareValues(owner->keys[a], owner->keys[b]) < 0; }
        bool operator()(size_t a, const EncodableValue& b) const { return compareValues(owner->keys[a], b) < 0; }
        bool operator()(const EncodableValue& a, size_t b) const { return compareValues(a, owner->keys[b]) < 0; }
    };

    // The comparator holds the address of this object, so an Entries must stay where it was built.
    // EncodableMap keeps it behind a unique_ptr, and moving a map moves only that pointer.
    Entries() : index(ByKey{this}) {}
    // A copied set would keep a comparator that points at the other object's keys, so the index is
    // rebuilt with this object as owner. The keys must be copied before the first insertion, since
    // each comparison reads them.
    Entries(const Entries& other) : keys(other.keys), values(other.values), index(ByKey{this}) {
        // The other index is already sorted: each insertion at the end takes constant time.
        for (size_t i : other.index)
            index.insert(index.end(), i);
    }
    Entries& operator=(const Entries&) = delete;

    // keys[i] belongs to values[i]. Entries are only appended, so the positions in index stay
    // valid; keys with NaN are missing from it, so it can be smaller than keys. For the keys "b",
    // "a" the index runs 1, 0.
    std::vector<EncodableValue> keys;
    std::vector<EncodableValue> values;
    std::set<size_t, ByKey> index;
};

namespace {

int compareMaps(const EncodableMap& a, const EncodableMap& b);

// A total order on values without NaN that agrees with operator==: kinds by their variant index, lists
// element by element, maps by their entries in key order (map equality ignores insertion order).
int compareValues(const EncodableValue& a, const EncodableValue& b) {
    // Numbers of different types are never equal: int32_t 1 and int64_t 1 are two separate keys.
    // Past this test both values hold the same alternative, so the std::get calls below cannot
    // throw.
    if (a.index() != b.index())
        return compareScalars(a.index(), b.index());
    // The usual keys first, without a visit.
    if (const auto* x = std::get_if<std::string>(&a.variant())) {
        const int c = x->compare(std::get<std::string>(b.variant()));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (const auto* x = std::get_if<int32_t>(&a.variant()))
        return compareScalars(*x, std::get<int32_t>(b.variant()));
    return std::visit(
        [&b](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.variant());
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return compareMaps(x, y);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Strings have already returned above, but the visitor is compiled for every
                // alternative, and without this branch a string would reach the size() branch,
                // where compareLists does not accept it.
                const int c = x.compare(y);
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else if constexpr (requires { x.size(); }) {
                // Maps and strings have size() too, so their branches must come before this one;
                // only vectors are left here.
                return compareLists(x, y);
            } else {
                return compareScalars(x, y);
            }
        },
        a.variant());
}

// Neither map may contain a NaN, or the sorting below has no valid order; set and find ensure this
// by testing the whole key with hasNaN. The smaller map sorts first, whatever it contains.
int compareMaps(const EncodableMap& a, const EncodableMap& b) {
    if (a.size() != b.size())
        return compareScalars(a.size(), b.size());
    // Keys in sorted order: equal maps line up entry by entry.
    std::vector<std::pair<const EncodableValue*, const EncodableValue*>> x, y;
    for (size_t i = 0; i < a.size(); ++i)
        x.emplace_back(&a.keyAt(i), &a.valueAt(i));
    for (size_t i = 0; i < b.size(); ++i)
        y.emplace_back(&b.keyAt(i), &b.valueAt(i));
    // Sorting pointers leaves the maps untouched. {a: 1, b: 2} and {b: 2, a: 1} both line up as a,
    // b and compare as 0.
    auto byKey = [](const auto& l, const auto& r) { return compareValues(*l.first, *r.first) < 0; };
    std::sort(x.begin(), x.end(), byKey);
    std::sort(y.begin(), y.end(), byKey);
    for (size_t i = 0; i < x.size(); ++i) {
        if (int c = compareValues(*x[i].first, *y[i].first); c != 0)
            return c;
        if (int c = compareValues(*x[i].second, *y[i].second); c != 0)
            return c;
    }
    return 0;
}

// Searches lists and maps to any depth, keys included, since a single NaN deep inside a key is
// enough to break the ordering.
bool hasNaN(const EncodableValue& value) {
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_floating_point_v<T>) {
                return std::isnan(x);
            } else if constexpr (std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<float>>) {
                return std::any_of(x.begin(), x.end(), [](auto f) { return std::isnan(f); });
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::any_of(x.begin(), x.end(), [](const EncodableValue& v) { return hasNaN(v); });
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                for (size_t i = 0; i < x.size(); ++i)
                    if (hasNaN(x.keyAt(i)) || hasNaN(x.valueAt(i)))
                        return true;
                return false;
            } else {
                return false;
            }
        },
        value.variant());
}

} // namespace

// The special members are defined here because unique_ptr can only delete Entries where that type
// is complete. A moved-from map has no Entries and behaves as an empty one.
EncodableMap::EncodableMap() = default;
EncodableMap::~EncodableMap() = default;
EncodableMap::EncodableMap(EncodableMap&& other) noexcept = default;
EncodableMap& EncodableMap::operator=(EncodableMap&& other) noexcept = default;

EncodableMap::EncodableMap(const EncodableMap& other)
    : entries_(other.entries_ ? std::make_unique<Entries>(*other.entries_) : nullptr) {}

EncodableMap& EncodableMap::operator=(const EncodableMap& other) {
    // The copy is complete before the old Entries is freed, so an exception while copying leaves
    // this map unchanged.
    if (this != &other)
        entries_ = other.entries_ ? std::make_unique<Entries>(*other.entries_) : nullptr;
    return *this;
}

// Goes through set, so for a repeated key the last value wins at the position of the first.
EncodableMap::EncodableMap(std::initializer_list<std::pair<EncodableValue, EncodableValue>> entries) {
    for (const auto& [k, v] : entries)
        set(k, v);
}

size_t EncodableMap::size() const { return entries_ ? entries_->keys.size() : 0; }

// An existing key keeps its position and only its value changes: setting a to 1, b to 2, then a to
// 3 leaves a: 3, b: 2. A key with NaN matches nothing and is appended each time. Appending may
// reallocate the vectors, so pointers and references from find, keyAt and valueAt do not survive
// it.
void EncodableMap::set(EncodableValue key, EncodableValue value) {
    if (!entries_)
        entries_ = std::make_unique<Entries>();
    Entries& e = *entries_;
    const bool indexable = !hasNaN(key);
    if (indexable) {
        if (auto it = e.index.find(key); it != e.index.end()) {
            e.values[*it] = std::move(value);
            return;
        }
    }
    e.keys.push_back(std::move(key));
    e.values.push_back(std::move(value));
    // The key must already be in keys, because inserting its position makes the comparator read it
    // there.
    if (indexable)
        e.index.insert(e.keys.size() - 1);
}

// Returns null for an empty map, an absent key or a key with NaN. Without the NaN test, looking up
// NaN in a map whose only key is 1.5 would find that entry, since neither is less than the other.
const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
    if (!entries_ || hasNaN(key))
        return nullptr;
    const auto it = entries_->index.find(key);
    return it == entries_->index.end() ? nullptr : &entries_->values[*it];
}

const EncodableValue& EncodableMap::keyAt(size_t i) const {
    // An empty map may have no vector whose at() could do the range check, so this case throws by
    // itself.
    if (!entries_)
        throw std::out_of_range("EncodableMap::keyAt");
    return entries_->keys.at(i);
}

const EncodableValue& EncodableMap::valueAt(size_t i) const {
    if (!entries_)
        throw std::out_of_range("EncodableMap::valueAt");
    return entries_->values.at(i);
}

// Looking up this map's keys in the other is enough: sizes are equal and indexed keys are unique,
// so no extra key can hide in the other map. A map with a NaN key is unequal even to itself,
// because find returns null for it.
bool EncodableMap::operator==(const EncodableMap& other) const {
    if (size() != other.size())
        return false;
    for (size_t i = 0; i < size(); ++i) {
        const EncodableValue* v = other.find(keyAt(i));
        if (v == nullptr || !(*v == valueAt(i)))
            return false;
    }
    return true;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    // The casts select the comparison of std::variant; comparing a and b directly would call this
    // operator again without end.
    return static_cast<const EncodableVariant&>(a) == static_cast<const EncodableVariant&>(b);
}

std::vector<uint8_t> encode(const EncodableValue& value) {
    Writer w;
    w.value(value);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // buffer would be copied.
    return std::move(w.bytes);
}

// An empty buffer throws; a null value is one byte, 0.
EncodableValue decode(const uint8_t* data, size_t size) {
    Reader r(data, size);
    EncodableValue v = r.value();
    expectEnd(r);
    return v;
}

// Method name and arguments follow each other without a header: "ping" with null arguments is 7,
// 4, the four letters and 0. Joining two separate encode results would not do, as the padding in
// the arguments depends on their offset in the message.
std::vector<uint8_t> encodeMethodCall(const MethodCall& call) {
    Writer w;
    w.value(EncodableValue(call.method));
    w.value(call.arguments);
    return std::move(w.bytes);
}

MethodCall decodeMethodCall(const uint8_t* data, size_t size) {
    Reader r(data, size);
    EncodableValue name = r.value();
    auto* method = std::get_if<std::string>(&name);
    if (method == nullptr)
        throw DecodeError("method name is not a string");
    // The arguments must be present even when there are none, as a null byte; a message that ends
    // after the name throws.
    MethodCall call{std::move(*method), r.value()};
    expectEnd(r);
    return call;
}

// The flag byte counts towards alignment: a double has its type at offset 1, six zeros and its
// payload at offset 8.
std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value) {
    Writer w;
    w.byte(0);
    w.value(value);
    return std::move(w.bytes);
}

std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details) {
    Writer w;
    w.byte(1);
    w.value(EncodableValue(code));
    // An empty message travels as null, and decodeEnvelope turns null back into an empty string.
    w.value(message.empty() ? EncodableValue() : EncodableValue(message));
    w.value(details);
    return std::move(w.bytes);
}

MethodResult decodeEnvelope(const uint8_t* data, size_t size) {
    MethodResult result;
    // Tested before a Reader exists, so an empty reply is no error and keeps the default kind,
    // NotImplemented.
    if (size == 0)
        return result;
    Reader r(data, size);
    const uint8_t flag = r.byte();
    if (flag == 0) {
        result.kind = MethodResult::Kind::Success;
        result.value = r.value();
    } else if (flag == 1) {
        result.kind = MethodResult::Kind::Error;
        // The values must be read in the order encodeErrorEnvelope writes them: code, message,
        // details.
        EncodableValue code = r.value();
        EncodableValue message = r.value();
        auto* codeText = std::get_if<std::string>(&code);
        if (codeText == nullptr)
            throw DecodeError("error code is not a string");
        result.code = std::move(*codeText);
        if (auto* text = std::get_if<std::string>(&message)) {
            result.message = std::move(*text);
        } else if (!message.isNull()) {
            throw DecodeError("error message is not a string");
        }
        result.details = r.value();
        // Some senders add a stack trace (text or null) after the details.
        if (!r.atEnd()) {
            // The trace is decoded only to check its type and move past it, so that expectEnd
            // accepts the message; its text is dropped.
            EncodableValue trace = r.value();
            if (!trace.isNull() && !std::holds_alternative<std::string>(trace))
                throw DecodeError("stack trace is not a string");
        }
    } else {
        throw DecodeError("unknown envelope flag " + std::to_string(flag));
    }
    expectEnd(r);
    return result;
}

} // namespace vl::codec

/*
 * Parses bytes into a boost::json value and reads typed members out of its objects. A typed
 * optional getter looks its member up with find, which treats null as absent, and then checks the
 * kind; a wrong kind goes to mismatch and an integer that does not fit to outOfRange, which throw
 * in strict mode and otherwise let the getter return none. The forms with a fallback wrap the
 * optional ones. A reader holds only a pointer to its object, so the parsed value must outlive the
 * reader and the pointers it hands out.
 */
#include "kit/json/json_reader.h"

#include "kit/json/json_text_form.h"

#include <QStringDecoder>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <string>

#include <cmath>
#include <limits>

namespace vl::kit {

namespace {
// 2^63 is exact as a double. The largest int64, 2^63 - 1, is not and would round up to this same
// value, so it cannot serve as the bound.
constexpr double kTwoPow63 = 9223372036854775808.0;

QString keyText(std::string_view key) { return toQString(key); }
} // namespace

QString jsonKindName(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return QStringLiteral("null");
    case boost::json::kind::bool_:
        return QStringLiteral("bool");
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
        return QStringLiteral("integer");
    case boost::json::kind::double_:
        return QStringLiteral("number");
    case boost::json::kind::string:
        return QStringLiteral("string");
    case boost::json::kind::array:
        return QStringLiteral("array");
    case boost::json::kind::object:
        return QStringLiteral("object");
    }
    return QStringLiteral("unknown");
}

QString toQString(std::string_view utf8) {
    const QByteArrayView bytes(utf8.data(), qsizetype(utf8.size()));
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    // Rare: only then is a decoder that keeps the first character worth making.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString toQString(const boost::json::string& text) { return toQString(std::string_view(text.data(), text.size())); }

QString toQString(boost::json::string_view key) { return toQString(std::string_view(key.data(), key.size())); }

JsonReader::JsonReader(const boost::json::object& object, QString path, Mode mode)
    : object_(&object), path_(std::move(path)), mode_(mode) {}

JsonReader JsonReader::of(const boost::json::value& value, QString path, Mode mode) {
    if (!value.is_object())
        throw JsonDecodeError(path, QStringLiteral("object"), jsonKindName(value));
    return JsonReader(value.get_object(), std::move(path), mode);
}

// Members of the root carry no leading dot: "rows" at the root, but "rows[2].name" in a reader
// whose path is "rows[2]".
QString JsonReader::memberPath(std::string_view key) const {
    return path_.isEmpty() ? keyText(key) : path_ + u'.' + keyText(key);
}

QString JsonReader::elementPath(std::string_view key, std::size_t index) const {
    return memberPath(key) + QStringLiteral("[%1]").arg(index);
}

void JsonReader::fail(std::string_view key, const QString& expected, const boost::json::value& found) const {
    throw JsonDecodeError(memberPath(key), expected, jsonKindName(found));
}

// Returning nullopt_t lets a getter pass the call straight on as its own result, whatever type its
// optional holds.
std::nullopt_t JsonReader::outOfRange(std::string_view key) const {
    if (mode_ == Mode::Strict)
        throw JsonDecodeError(memberPath(key), QStringLiteral("integer out of range"));
    return std::nullopt;
}

// fail does not return, so the return below is reached in tolerant mode only.
bool JsonReader::mismatch(std::string_view key, const QString& expected, const boost::json::value& found) const {
    if (mode_ == Mode::Strict)
        fail(key, expected, found);
    return false;
}

const boost::json::value* JsonReader::find(std::string_view key) const {
    const boost::json::value* value = object_->if_contains(key);
    return value && !value->is_null() ? value : nullptr;
}

// The order of the keys is their priority. With none present the first key comes back, so reading
// it next gives the default; an empty list gives an empty key.
std::string_view JsonReader::firstPresent(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys) {
        if (has(key))
            return key;
    }
    return keys.size() ? *keys.begin() : std::string_view();
}

// --- text

std::optional<QString> JsonReader::optText(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string()) {
        mismatch(key, QStringLiteral("string"), *value);
        return std::nullopt;
    }
    return toQString(value->get_string());
}

QString JsonReader::text(std::string_view key, const QString& fallback) const {
    return optText(key).value_or(fallback);
}

// Absent, null and blank text all end as none, so a caller needs one test only. A wrong kind has
// already been handled by optText.
std::optional<QString> JsonReader::trimmedText(std::string_view key) const {
    auto text = optText(key);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// --- integers

std::optional<std::int64_t> JsonReader::optInteger(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case boost::json::kind::int64:
        return value->get_int64();
    case boost::json::kind::uint64:
        // The parser uses uint64 for integers above the int64 range, but a value built in code may
        // hold a small one in this kind, so the size is tested instead of assumed.
        if (value->get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return outOfRange(key);
        return std::int64_t(value->get_uint64());
    case boost::json::kind::double_: {
        const double truncated = std::trunc(value->get_double());
        // The lower bound is included and the upper one is not: -2^63 fits an int64, 2^63 does
        // not. The condition is written as a negation so that NaN, for which both comparisons are
        // false, also counts as out of range. The test must come before the cast, which is
        // undefined for a double that does not fit.
        if (!(truncated >= -kTwoPow63 && truncated < kTwoPow63))
            return outOfRange(key);
        return std::int64_t(truncated);
    }
    default:
        mismatch(key, QStringLiteral("number"), *value);
        return std::nullopt;
    }
}

std::int64_t JsonReader::integer(std::string_view key, std::int64_t fallback) const {
    return optInteger(key).value_or(fallback);
}

std::optional<std::int64_t> JsonReader::optStrictInteger(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    if (value->is_uint64()) {
        if (value->get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return outOfRange(key);
        return std::int64_t(value->get_uint64());
    }
    // Doubles end up here even when whole. That includes an integer literal too large for uint64,
    // which the parser stores as a double, so it is reported as a wrong kind and not as out of
    // range.
    mismatch(key, QStringLiteral("integer"), *value);
    return std::nullopt;
}

std::int64_t JsonReader::strictInteger(std::string_view key, std::int64_t fallback) const {
    return optStrictInteger(key).value_or(fallback);
}

std::optional<std::uint64_t> JsonReader::optUnsigned(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_uint64())
        return value->get_uint64();
    // The parser stores an integer as int64 when it fits, so ordinary ids arrive in this kind: 7
    // comes as int64, 18446744073709551615 as uint64. Both have to be accepted.
    if (value->is_int64() && value->get_int64() >= 0)
        return std::uint64_t(value->get_int64());
    // Only negative numbers are left in this kind. They get a message of their own, because
    // "expected integer, found integer" would tell the reader nothing.
    if (value->is_int64()) {
        if (mode_ == Mode::Strict)
            throw JsonDecodeError(memberPath(key), QStringLiteral("negative value for an unsigned integer"));
        return std::nullopt;
    }
    mismatch(key, QStringLiteral("integer"), *value);
    return std::nullopt;
}

// --- numbers

std::optional<double> JsonReader::optNumber(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case boost::json::kind::int64:
        // A double holds integers exactly up to 2^53; beyond that the result may be rounded, so
        // 9007199254740993 reads as 9007199254740992. Use the integer getters for ids.
        return double(value->get_int64());
    case boost::json::kind::uint64:
        return double(value->get_uint64());
    case boost::json::kind::double_:
        return value->get_double();
    default:
        mismatch(key, QStringLiteral("number"), *value);
        return std::nullopt;
    }
}

double JsonReader::number(std::string_view key, double fallback) const { return optNumber(key).value_or(fallback); }

// --- flags

std::optional<bool> JsonReader::optFlag(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_bool()) {
        mismatch(key, QStringLiteral("bool"), *value);
        return std::nullopt;
    }
    return value->get_bool();
}

bool JsonReader::flag(std::string_view key, bool fallback) const { return optFlag(key).value_or(fallback); }

bool JsonReader::isTrue(std::string_view key) const {
    const auto* value = find(key);
    return value && value->is_bool() && value->get_bool();
}

bool JsonReader::isNotFalse(std::string_view key) const {
    const auto* value = find(key);
    // Asks find directly and never calls mismatch, so the mode plays no part: null, 0 and the
    // string "false" all give true.
    return !(value && value->is_bool() && !value->get_bool());
}

// --- nested

const boost::json::object* JsonReader::optObject(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return nullptr;
    if (!value->is_object()) {
        mismatch(key, QStringLiteral("object"), *value);
        return nullptr;
    }
    return &value->get_object();
}

const boost::json::array* JsonReader::optArray(std::string_view key) const {
    const auto* value = find(key);
    if (!value)
        return nullptr;
    if (!value->is_array()) {
        mismatch(key, QStringLiteral("array"), *value);
        return nullptr;
    }
    return &value->get_array();
}

std::optional<JsonReader> JsonReader::optReader(std::string_view key) const {
    if (const auto* object = optObject(key))
        return JsonReader(*object, memberPath(key), mode_);
    return std::nullopt;
}

std::optional<boost::json::value> JsonReader::optValue(std::string_view key) const {
    // Returns a deep copy, whereas optObject and optArray hand out pointers into the source value.
    if (const auto* value = find(key))
        return *value;
    return std::nullopt;
}

QString JsonReader::textForm(std::string_view key) const {
    const auto* value = find(key);
    return value ? jsonTextForm(*value) : QString();
}

QStringList JsonReader::textList(std::string_view key) const {
    QStringList out;
    const auto* array = optArray(key);
    if (!array)
        return out;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const auto& element = (*array)[i];
        // Elements do not pass through find, so a null in the list is not treated as absent: it is
        // a wrong kind, which throws in strict mode and is dropped in tolerant mode.
        if (element.is_string())
            out.push_back(toQString(element.get_string()));
        else if (mode_ == Mode::Strict)
            throw JsonDecodeError(elementPath(key, i), QStringLiteral("string"), jsonKindName(element));
    }
    return out;
}

QStringList JsonReader::tolerantTextList(std::string_view key) const {
    QStringList out;
    if (const auto* array = optArray(key)) {
        // The mode no longer matters once the array is found: ["a", 1, null, "b"] gives "a" and
        // "b" in both modes.
        for (const auto& element : *array) {
            if (element.is_string())
                out.push_back(toQString(element.get_string()));
        }
    }
    return out;
}

// --- free helpers

const boost::json::value& answerData(const boost::json::value& body) {
    // The result refers into body, so body must stay alive while it is used. A "data" member that
    // is null, a list or a plain value does not count, and the whole body is returned.
    if (body.is_object()) {
        if (const auto* data = body.get_object().if_contains("data"); data && data->is_object())
            return *data;
    }
    return body;
}

namespace {
// Builds a value like boost::json::parse, but reads doubles with std::from_chars: the library's own
// fast path is off by one unit in the last place for many values, which would show in text forms.
struct PreciseHandler {
    // basic_parser takes these four limits from its handler and reports an error when a size
    // exceeds them. Here they are the containers' own maximums, so they add no tighter limit.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    // The stack of values under construction starts in the caller's buffer and moves to the heap only
    // when a document outgrows it; the finished value is always on the heap.
    PreciseHandler(unsigned char* buffer, std::size_t size) : st(boost::json::storage_ptr(), buffer, size) {}

    // Values are pushed from the inside out: [1, 2] pushes 1, then 2, and on_array_end(2) folds
    // the top two entries into one array. Objects work alike, with a key pushed before each value.
    boost::json::value_stack st;
    // Text of a number that arrives in pieces. The three callbacks that finish a number clear it;
    // otherwise the next double would begin with old digits.
    std::string number;

    using ec_t = boost::json::error_code;
    using sv = boost::json::string_view;
    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) { return true; }
    bool on_object_end(std::size_t n, ec_t&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(ec_t&) { return true; }
    bool on_array_end(std::size_t n, ec_t&) {
        st.push_array(n);
        return true;
    }
    // Pieces gather on the stack until on_key or on_string delivers the last one, which is joined
    // to them.
    bool on_key_part(sv s, std::size_t, ec_t&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(sv s, std::size_t, ec_t&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(sv s, std::size_t, ec_t&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(sv s, std::size_t, ec_t&) {
        st.push_string(s);
        return true;
    }
    bool on_number_part(sv s, ec_t&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, sv, ec_t&) {
        number.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, sv, ec_t&) {
        number.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, sv s, ec_t&) {
        // s holds only the last piece of the literal; earlier ones are already in number. The
        // whole text is needed for an exact conversion.
        number.append(s.data(), s.size());
        double precise = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), precise);
        number.clear();
        // For a literal outside the range of double, such as 1e400, from_chars reports an error
        // and leaves precise at 0, so the parser's own result is used instead.
        st.push_double(result.ec == std::errc() ? precise : d);
        return true;
    }
    bool on_bool(bool b, ec_t&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(ec_t&) {
        st.push_null();
        return true;
    }
    // Comments, where the options allow them, push nothing and so leave no trace in the value.
    bool on_comment_part(sv, ec_t&) { return true; }
    bool on_comment(sv, ec_t&) { return true; }
};
} // namespace

boost::json::value parseJson(std::string_view bytes, const boost::json::parse_options& options) {
    // Declared before the parser so that it is destroyed after it: the value stack works inside
    // this memory.
    unsigned char stackBuffer[1024];
    boost::json::basic_parser<PreciseHandler> parser{options, stackBuffer, sizeof stackBuffer};
    // The value stack must be reset before the first push. Without an argument the finished value
    // uses the default storage.
    parser.handler().st.reset();
    boost::json::error_code error;
    // The false says that no more input follows. Otherwise a number at the very end, such as 12,
    // would be held back in case further digits came.
    const std::size_t used = parser.write_some(false, bytes.data(), bytes.size(), error);
    // The parser stops after one complete value and the whitespace behind it, so anything left is
    // content: "{} x" fails here.
    if (!error && used < bytes.size())
        error = boost::json::error::extra_data;
    // release below needs one finished value on the stack, so a document that has not ended must
    // not get that far.
    if (!error && !parser.done())
        error = boost::json::error::incomplete;
    if (error)
        throw JsonDecodeError(QString(),
                              QStringLiteral("not valid JSON: %1").arg(QString::fromStdString(error.message())));
    return parser.handler().st.release();
}

} // namespace vl::kit

/*
 * Turns a JSON value into display text by appending to one string in a recursive walk. Lists and
 * objects write their brackets and call append for their contents with nested set, which decides
 * whether a null is shown. Doubles go through doubleTextForm, which takes digits and exponent from
 * std::to_chars and places the decimal point itself. Strings are neither quoted nor escaped, even
 * inside a list, so the text is for reading and not for parsing back.
 */
#include "kit/json/json_text_form.h"

#include "kit/json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vl::kit {

QString doubleTextForm(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    std::string out;
    // signbit also catches negative zero, which a comparison with 0 would miss, so -0.0 gives
    // "-0.0". From here on value is not negative.
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    if (value == 0) {
        out += "0.0";
        return QString::fromLatin1(out);
    }
    // Shortest round-trip digits, in the form d.ddde±x.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const auto ePos = sci.find('e');
    // Split digits from exponent: 125 arrives as "1.25e+02" and leaves digits "125" and exponent
    // 2.
    std::string digits = sci.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(sci.substr(ePos + 1));

    if (value >= 1e21 || value < 1e-6) {
        // Digits "15" with exponent 21 give "1.5e+21"; a single digit gets no point.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent >= 0 ? '+' : '-';
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        const std::size_t intDigits = std::size_t(exponent) + 1;
        // No fraction is left: digits "12" with exponent 3 are padded to four places, "1200.0".
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: "125" with exponent 1 gives "12.5".
            out.append(digits, 0, intDigits);
            out += '.';
            out.append(digits, intDigits);
        }
    } else {
        // Digits "25" with exponent -3 need two zeros after the point: "0.0025".
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
    }
    return QString::fromLatin1(out);
}

namespace {
void append(QString& out, const boost::json::value& value, bool nested) {
    switch (value.kind()) {
    case boost::json::kind::null:
        if (nested)
            out += QLatin1String("null");
        return;
    case boost::json::kind::bool_:
        out += value.get_bool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case boost::json::kind::int64:
        out += QString::number(value.get_int64());
        return;
    case boost::json::kind::uint64:
        out += QString::number(value.get_uint64());
        return;
    case boost::json::kind::double_:
        out += doubleTextForm(value.get_double());
        return;
    case boost::json::kind::string:
        out += toQString(value.get_string());
        return;
    case boost::json::kind::array: {
        out += u'[';
        bool first = true;
        for (const auto& element : value.get_array()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            append(out, element, true);
        }
        out += u']';
        return;
    }
    case boost::json::kind::object: {
        out += u'{';
        bool first = true;
        for (const auto& member : value.get_object()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            out += toQString(std::string_view(member.key().data(), member.key().size()));
            out += QLatin1String(": ");
            append(out, member.value(), true);
        }
        out += u'}';
        return;
    }
    }
}
} // namespace

QString jsonTextForm(const boost::json::value& value) {
    QString out;
    append(out, value, false);
    return out;
}

} // namespace vl::kit

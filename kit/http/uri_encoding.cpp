/*
 * Turns text into percent-encoded bytes for paths and queries. The text becomes UTF-8 first and is
 * then judged byte by byte, so one non-ASCII character yields several escapes. The strict route
 * escapes whatever is not unreserved and serves components, single path segments and query pairs;
 * the lenient route also lets reserved characters and finished escapes through.
 */
#include "kit/http/uri_encoding.h"

#include <stdexcept>

namespace vl::kit::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Reserved characters that may stand literally in a path or query (RFC 3986 gen-delims
// without "#", "[" and "]", plus sub-delims).
bool isAllowedReserved(unsigned char c) {
    switch (c) {
    case ':':
    case '/':
    case '?':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The high half goes first: 0x2F gives "%2F". The byte must be unsigned, as a negative value would
// index outside kHex.
void appendEscaped(QByteArray& out, unsigned char c) {
    out.append('%');
    out.append(kHex[c >> 4]);
    out.append(kHex[c & 0x0F]);
}

} // namespace

QByteArray encodeComponent(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // An escape takes three bytes, so this covers the worst case without growing again.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.append(ch);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

QByteArray encodePathSegment(const QString& text) {
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        throw std::invalid_argument("not a usable path segment");
    return encodeComponent(text);
}

QByteArray encodePreservingEscapes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Both digits must lie inside the text, so "50%" becomes "50%25", while "%2f" is copied
        // with its letter case kept.
        if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
            out.append(utf8.mid(i, 3));
            i += 2;
        } else if (isUnreserved(c) || isAllowedReserved(c)) {
            out.append(utf8[i]);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

QByteArray encodeQuery(const QueryParameters& query) {
    QByteArray out;
    for (const auto& [name, value] : query) {
        // Empty only before the first pair, since a pair writes at least "=".
        if (!out.isEmpty()) {
            out.append('&');
        }
        out.append(encodeComponent(name));
        out.append('=');
        out.append(encodeComponent(value));
    }
    return out;
}

} // namespace vl::kit::http

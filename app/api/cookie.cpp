/*
 * Turns Set-Cookie header text into Cookie values, decides which requests a cookie goes with, and
 * converts cookies to and from the single string they are stored as. The stored string is the
 * header text followed by time markers, so reading one back runs the same parser as a fresh
 * header, with the recorded storage time as the current time, and then overrides the scope with
 * the place it was stored under. Input that cannot be used comes back as an empty optional. Apart
 * from the public suffix list, loaded on first use, calls share no state.
 */
#include "app/api/cookie.h"

#include <QHostAddress>
#include <QStringList>
#include <libpsl.h>
#include <limits>

namespace vl {
namespace {

// Changing this text makes deserialize return none for every string already stored with it.
constexpr auto kCreatedMarker = ";_crt=";
// Written before kCreatedMarker only for a replaced cookie, whose creation time is older than its text.
constexpr auto kCreationMarker = ";_ctm=";

// ASCII digits only, unlike QChar::isDigit, because callers turn the character into a number by
// subtracting u'0'.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// RFC 6265 5.1.1 delimiter: %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E.
bool isDateDelimiter(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// 1*`maxDigits` DIGIT at the start of `token`, followed by its end or a non-digit; -1 otherwise.
int leadingNumber(QStringView token, int minDigits, int maxDigits, qsizetype* used = nullptr) {
    qsizetype n = 0;
    int value = 0;
    while (n < token.size() && isDigit(token[n])) {
        // One digit too many fails the token instead of being left over, so "1994" read with a
        // maximum of 2 gives -1 and cannot be taken for day 19.
        if (n == maxDigits)
            return -1;
        value = value * 10 + (token[n].unicode() - u'0');
        ++n;
    }
    if (n < minDigits)
        return -1;
    if (used)
        *used = n;
    return value;
}

// hms-time = time-field ":" time-field ":" time-field, each 1*2DIGIT, then the end or a non-digit.
bool parseTime(QStringView token, int& hour, int& minute, int& second) {
    int fields[3];
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= token.size() || token[pos] != u':')
                return false;
            ++pos;
        }
        qsizetype used = 0;
        // Only the digit count is checked here: "99:99:99" parses, and parseDate refuses it by
        // range later.
        fields[i] = leadingNumber(token.mid(pos), 1, 2, &used);
        if (fields[i] < 0)
            return false;
        pos += used;
    }
    // The outputs are written only once all three fields have parsed, so a failed token leaves the
    // caller's values alone.
    hour = fields[0];
    minute = fields[1];
    second = fields[2];
    return true;
}

// Compares the first three letters in any case, so "Sep" and "september" both give 9. Returns 0
// for a token that is not a month.
int parseMonth(QStringView token) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        if (token.left(3).compare(QLatin1String(months[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    }
    return 0;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table directly.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe
    // within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Max-Age (RFC 6265 5.2.2): an optional "-" and digits only; a huge number saturates instead of failing.
std::optional<qint64> parseMaxAge(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const bool negative = text.front() == u'-';
    const qsizetype first = negative ? 1 : 0;
    if (first == text.size())
        return std::nullopt;
    qint64 value = 0;
    constexpr qint64 cap = std::numeric_limits<qint64>::max();
    for (qsizetype i = first; i < text.size(); ++i) {
        if (!isDigit(text.at(i)))
            return std::nullopt;
        const int digit = text.at(i).unicode() - u'0';
        // The comparison comes before the multiplication so that the sum cannot overflow. Once at
        // the cap, further digits leave it there, and the negated cap still fits in qint64.
        value = value > (cap - digit) / 10 ? cap : value * 10 + digit;
    }
    return negative ? -value : value;
}

// RFC 6265bis: control characters other than HTAB make browsers drop the whole cookie.
bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09) || u == 0x7F)
            return true;
    }
    return false;
}

bool isIpAddress(const QString& host) { return !QHostAddress(host).isNull(); }

} // namespace

std::optional<qint64> Cookie::parseDate(QStringView text) {
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isDateDelimiter(text[pos]))
            ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && !isDateDelimiter(text[pos]))
            ++pos;
        const QStringView token = text.mid(start, pos - start);
        if (token.isEmpty())
            break;
        // Each token goes to the first field not yet found that it fits, tried as time, day,
        // month, year; others, such as "Sun" or "GMT", are skipped. The order matters for
        // "06-Nov-94": 06 is taken as the day, so 94 can only be the year. "Sun, 06 Nov 1994
        // 08:49:37 GMT" gives 784111777.
        if (!foundTime && parseTime(token, hour, minute, second)) {
            foundTime = true;
        } else if (int d = foundDay ? -1 : leadingNumber(token, 1, 2); d >= 0) {
            day = d;
            foundDay = true;
        } else if (int m = foundMonth ? 0 : parseMonth(token); m > 0) {
            month = m;
            foundMonth = true;
        } else if (int y = foundYear ? -1 : leadingNumber(token, 2, 4); y >= 0) {
            year = y;
            foundYear = true;
        }
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return std::nullopt;
    // Short years are widened before the range check: 94 becomes 1994 and 30 becomes 2030, while a
    // three-digit year stays as it is and is refused below.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (year < 1601 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

bool Cookie::isPublicSuffix(const QString& domain) {
    // Loaded by the first call and kept for the life of the process. Both lookups may give null,
    // which is handled below.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    const QByteArray utf8 = domain.toLower().toUtf8();
    // Without a list, only the rule that every unknown top-level label is a suffix can be applied.
    if (!list)
        return !domain.contains(u'.');
    return psl_is_public_suffix(list, utf8.constData()) != 0;
}

QString Cookie::serialized() const {
    QString text = setCookieText;
    // The creation marker has to come before the stored-time marker, because deserialize strips
    // them from the end: "a=1;_ctm=100;_crt=200" was created at 100 and stored at 200.
    if (creationTime != createdAt)
        text += QLatin1String(kCreationMarker) + QString::number(creationTime);
    return text + QLatin1String(kCreatedMarker) + QString::number(createdAt);
}

bool Cookie::domainMatches(const QString& host, const QString& domain) {
    const QString h = host.toLower();
    const QString d = domain.toLower();
    if (h == d)
        return true;
    return !isIpAddress(h) && h.endsWith(d) && h.size() > d.size() && h.at(h.size() - d.size() - 1) == u'.';
}

bool Cookie::pathMatches(const QString& requestPath, const QString& cookiePath) {
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    if (path == cookiePath)
        return true;
    if (!path.startsWith(cookiePath))
        return false;
    // `path` is longer than `cookiePath` here, being a different string that starts with it, so
    // the index is in range. "/docs" covers "/docs/a" but not "/docsearch".
    return cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/';
}

QString Cookie::defaultPath(const QString& requestPath) {
    if (requestPath.isEmpty() || !requestPath.startsWith(u'/'))
        return QStringLiteral("/");
    // Keeps everything before the last slash: "/docs/a" gives "/docs", and "/docs" gives "/".
    const qsizetype last = requestPath.lastIndexOf(u'/');
    if (last <= 0)
        return QStringLiteral("/");
    return requestPath.left(last);
}

bool Cookie::matches(const QUrl& url, qint64 nowSeconds) const {
    if (isExpired(nowSeconds))
        return false;
    const QString host = url.host().toLower();
    // A host-only cookie needs the very same host; a domain cookie also goes to hosts below its
    // domain.
    if (hostOnly ? host != domain.toLower() : !domainMatches(host, domain))
        return false;
    if (!pathMatches(url.path(), path))
        return false;
    return !secure || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

std::optional<Cookie> Cookie::parseSetCookie(const QString& header, const QUrl& requestUrl, qint64 nowSeconds) {
    const QStringList parts = header.split(u';');
    const QString pair = parts.value(0);
    // Splits at the first "=", so "a=b=c" has the value "b=c". A missing "=" or one at the very
    // start means there is no name.
    const qsizetype eq = pair.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    Cookie cookie;
    cookie.name = pair.left(eq).trimmed();
    cookie.value = pair.mid(eq + 1).trimmed();
    if (cookie.name.isEmpty())
        return std::nullopt;
    if (hasControlCharacter(cookie.name) || hasControlCharacter(cookie.value))
        return std::nullopt;
    cookie.setCookieText = header.trimmed();
    cookie.createdAt = nowSeconds;
    cookie.creationTime = nowSeconds;

    const QString host = requestUrl.host().toLower();
    std::optional<qint64> maxAgeExpiry;
    std::optional<qint64> expiresExpiry;
    QString domainAttr;
    QString pathAttr;
    // Attributes are read in order and a repeated one replaces the earlier, but a Max-Age or
    // Expires that cannot be parsed leaves the earlier value standing.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString attr = parts.at(i);
        const qsizetype aeq = attr.indexOf(u'=');
        const QString key = (aeq < 0 ? attr : attr.left(aeq)).trimmed().toLower();
        const QString val = aeq < 0 ? QString() : attr.mid(aeq + 1).trimmed();
        if (key == QLatin1String("max-age")) {
            if (const auto seconds = parseMaxAge(val)) {
                constexpr qint64 latest = std::numeric_limits<qint64>::max();
                // Zero or less becomes the smallest time, so the cookie counts as expired at any
                // clock value. A positive age that would run past the largest time is held at that
                // maximum.
                if (*seconds <= 0)
                    maxAgeExpiry = std::numeric_limits<qint64>::min();
                else
                    maxAgeExpiry = *seconds > latest - nowSeconds ? latest : nowSeconds + *seconds;
            }
        } else if (key == QLatin1String("expires")) {
            if (auto when = parseDate(val))
                expiresExpiry = when;
        } else if (key == QLatin1String("domain")) {
            // An empty value is ignored; a later Domain attribute wins.
            if (!val.isEmpty())
                domainAttr = val.startsWith(u'.') ? val.mid(1) : val;
        } else if (key == QLatin1String("path")) {
            // An empty or relative path replaces an earlier one too, and then falls back to the
            // default path below.
            pathAttr = val;
        } else if (key == QLatin1String("secure")) {
            cookie.secure = true;
        } else if (key == QLatin1String("httponly")) {
            cookie.httpOnly = true;
        }
    }
    // Max-Age wins over Expires.
    cookie.expiresAt = maxAgeExpiry ? maxAgeExpiry : expiresExpiry;

    if (!domainAttr.isEmpty()) {
        domainAttr = domainAttr.toLower();
        // A site may not share cookies with every site under a public suffix; naming its own host
        // keeps the cookie on that host (RFC 6265 5.3 step 5).
        if (isPublicSuffix(domainAttr)) {
            // From host "a.com", Domain=com drops the cookie; from host "localhost",
            // Domain=localhost is cleared and leaves a host-only cookie.
            if (domainAttr != host)
                return std::nullopt;
            domainAttr.clear();
        }
    }
    if (!domainAttr.isEmpty()) {
        // A server may only set cookies for a domain its own host belongs to.
        if (!domainMatches(host, domainAttr))
            return std::nullopt;
        cookie.hostOnly = false;
        cookie.domain = domainAttr;
    } else {
        cookie.hostOnly = true;
        cookie.domain = host;
    }
    cookie.path = pathAttr.startsWith(u'/') ? pathAttr : defaultPath(requestUrl.path());
    return cookie;
}

std::optional<Cookie> Cookie::deserialize(const QString& text, const QString& host, const QString& path,
                                          bool domainCookie) {
    // Searches from the end, because the header text before the marker may contain the same
    // characters.
    const qsizetype marker = text.lastIndexOf(QLatin1String(kCreatedMarker));
    if (marker < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 created = text.mid(marker + int(qstrlen(kCreatedMarker))).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    QString setCookieText = text.left(marker);
    std::optional<qint64> creation;
    if (const qsizetype at = setCookieText.lastIndexOf(QLatin1String(kCreationMarker)); at >= 0) {
        // When the number does not parse, the text is left uncut and the creation time stays equal
        // to the stored time.
        const qint64 value = setCookieText.mid(at + int(qstrlen(kCreationMarker))).toLongLong(&ok);
        if (ok) {
            creation = value;
            setCookieText.truncate(at);
        }
    }
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    // The parser needs a request URL, so one is built from the storage place. A Domain attribute
    // in the text must still fit `host`, or nothing is returned.
    origin.setPath(path.endsWith(u'/') ? path : path + u'/');
    // Passing the stored time makes Max-Age count from when the cookie was stored, not from when
    // it is read back. A cookie that has expired since is still returned, and creationSeq is back
    // at 0 because it is not part of the text.
    std::optional<Cookie> cookie = parseSetCookie(setCookieText, origin, created);
    if (cookie) {
        if (creation)
            cookie->creationTime = *creation;
        // Where it was stored decides its scope, whatever attributes the text carries.
        cookie->hostOnly = !domainCookie;
        cookie->domain = host.toLower();
        cookie->path = path;
    }
    return cookie;
}

} // namespace vl

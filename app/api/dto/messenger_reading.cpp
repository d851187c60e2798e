/*
 * Shared strict readers for messenger data: values as text, date-times and message ids. Each
 * required reader reports a missing member and a malformed one as separate errors carrying the
 * member's path. Id failures use their own exception type, which listSkippingUnreadableIds catches
 * to drop a single element.
 */
#include "app/api/dto/messenger_reading.h"

#include "kit/json/json_text_form.h"

#include <QRegularExpression>

namespace vl::dto {

QString textFormOf(const boost::json::value& value) {
    if (value.is_null())
        return QStringLiteral("null");
    return kit::jsonTextForm(value);
}

QDateTime requiredDateTime(const kit::JsonReader& reader, std::string_view key) {
    const auto* found = reader.find(key);
    if (!found)
        throw kit::JsonDecodeError(reader.memberPath(key), QStringLiteral("string"), QStringLiteral("null"));
    const QString text = reader.text(key).trimmed();
    // A date alone is not a date-time.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt ]\\d{2}:\\d{2}"));
    QDateTime parsed;
    // The pattern fixes the separator at index 10, so the replacement below cannot fall outside
    // the text.
    if (shape.match(text).hasMatch()) {
        // Qt gets one spelling: "2024-01-05 10:30z" becomes "2024-01-05T10:30Z".
        QString normalised = text;
        normalised[10] = QLatin1Char('T');
        if (normalised.endsWith(QLatin1Char('z')))
            normalised[normalised.size() - 1] = QLatin1Char('Z');
        parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    }
    // This catches both a text of the wrong shape and one with the right shape but an impossible
    // date, such as month 13.
    if (!parsed.isValid())
        throw kit::JsonDecodeError(reader.memberPath(key), QStringLiteral("not an ISO 8601 date-time: ") + text);
    return parsed;
}

QString requiredMessageId(const kit::JsonReader& reader, std::string_view key) {
    const auto* found = reader.find(key);
    if (!found)
        throw UnreadableMessageId(reader.memberPath(key), QStringLiteral("decimal id"), QStringLiteral("null"));
    const QString id = textFormOf(*found);
    // Stays false if the pattern rejects the text or the number overflows: 9223372036854775808 is
    // one too large.
    bool ok = false;
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    if (decimal.match(id).hasMatch())
        (void)id.toLongLong(&ok, 10);
    if (!ok)
        throw UnreadableMessageId(reader.memberPath(key), QStringLiteral("not a decimal id: ") + id);
    // The text is returned, not the number, so leading zeros survive.
    return id;
}

QStringList textFormList(const kit::JsonReader& reader, std::string_view key) {
    QStringList out;
    const auto* found = reader.find(key);
    if (!found)
        return out;
    if (!found->is_array())
        reader.fail(key, QStringLiteral("array"), *found);
    // A null element is kept as the text "null", so the list is as long as the array.
    for (const auto& element : found->get_array())
        out.push_back(textFormOf(element));
    return out;
}

} // namespace vl::dto

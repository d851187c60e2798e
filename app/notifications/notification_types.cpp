/*
 * Maps the service's notification type keys to a filter, colour, icon and localised label, and
 * reads the JSON payload that comes with a notification. One static table is the source of type
 * data: metaForType looks a key up in it, and filterForType and labelForType build on that lookup,
 * so a new type needs a table row as well as a label case. The message and meeting note functions
 * go through payloadObject instead, which turns unusable payloads into an empty object, so they
 * need no error handling of their own.
 */
#include "app/notifications/notification_types.h"

#include "app/l10n/app_localizations.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>

namespace vl {

namespace {

// QRgb reads as alpha, red, green, blue; the leading FF makes these colours fully opaque.
constexpr QRgb kGreen = 0xFF10B981;
constexpr QRgb kBlue = 0xFF0EA5E9;
constexpr QRgb kAmber = 0xFFF59E0B;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers.
const std::map<QString, NotificationTypeMeta>& typeTable() {
    using T = NotificationType;
    using F = NotificationFilter;
    // The map sorts by key, so the order of the rows has no effect on lookups. Rows filed under
    // F::all get the same filter as an unknown key, so their notifications appear under neither
    // the approval nor the data filter.
    static const std::map<QString, NotificationTypeMeta> table{
        {QStringLiteral("approval:requested"), {T::approvalRequested, F::approval, kGreen, "user-plus"}},
        {QStringLiteral("data:changed"), {T::dataChanged, F::data, kBlue, "refresh-cw"}},
        {QStringLiteral("admin:announcement"), {T::adminAnnouncement, F::data, kBlue, "megaphone"}},
        {QStringLiteral("automation:alert"), {T::automationAlert, F::data, kBlue, "bell-ring"}},
        {QStringLiteral("automation:calendar-day-before"),
         {T::automationCalendarDayBefore, F::data, kBlue, "bell-ring"}},
        {QStringLiteral("automation:paused"), {T::automationPaused, F::data, kAmber, "circle-pause"}},
        {QStringLiteral("mail:daily-digest"), {T::mailDailyDigest, F::data, kBlue, "mail"}},
        {QStringLiteral("torvelai:approval"), {T::torvelAiApproval, F::approval, kGreen, "sparkles"}},
        {QStringLiteral("promo:broadcast"), {T::promoBroadcast, F::all, kBlue, "megaphone"}},
        {QStringLiteral("system:webhook-paused"), {T::webhookPaused, F::data, kAmber, "webhook"}},
        {QStringLiteral("system:marketing-consent"), {T::marketingConsent, F::all, kBlue, "megaphone"}},
        {QStringLiteral("meeting-note:recording-started"), {T::meetingNoteRecordingStarted, F::data, kBlue, "mic"}},
        {QStringLiteral("meeting-note:ready"), {T::meetingNoteReady, F::data, kGreen, "file-text"}},
    };
    return table;
}

// The payload as a JSON object; anything else (missing, empty, not JSON, not an object) is empty.
QJsonObject payloadObject(const std::optional<QString>& payload) {
    if (!payload || payload->isEmpty())
        return {};
    // Malformed text gives a null document rather than an exception, and isObject() is then false.
    // A JSON array such as [1] parses but ends as an empty object too.
    const QJsonDocument doc = QJsonDocument::fromJson(payload->toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject{};
}

} // namespace

std::optional<NotificationTypeMeta> metaForType(const QString& typeKey) {
    const auto& table = typeTable();
    const auto it = table.find(typeKey);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

NotificationFilter filterForType(const QString& typeKey) {
    const auto meta = metaForType(typeKey);
    return meta ? meta->filter : NotificationFilter::all;
}

std::optional<QString> labelForType(const AppLocalizations& l, const QString& typeKey) {
    const auto meta = metaForType(typeKey);
    if (!meta)
        return std::nullopt;
    // There is no default case, so a compiler that warns about incomplete switches can point out a
    // type added without a label. The return after the switch covers values outside the enum.
    switch (meta->type) {
    case NotificationType::approvalRequested:
        return l.notifTypeApprovalRequested();
    case NotificationType::dataChanged:
        return l.notifTypeDataChanged();
    case NotificationType::adminAnnouncement:
        return l.notifTypeAdminAnnouncement();
    case NotificationType::automationAlert:
        return l.notifTypeAutomationAlert();
    case NotificationType::automationCalendarDayBefore:
        return l.notifTypeCalendarDayBefore();
    case NotificationType::automationPaused:
        return l.notifTypeAutomationPaused();
    case NotificationType::mailDailyDigest:
        return l.notifTypeDailyDigest();
    case NotificationType::torvelAiApproval:
        return l.notifTypeAiApproval();
    case NotificationType::promoBroadcast:
        return l.notifTypePromotion();
    case NotificationType::webhookPaused:
        return l.notifTypeWebhookPaused();
    case NotificationType::marketingConsent:
        return l.notifTypeMarketingConsent();
    case NotificationType::meetingNoteRecordingStarted:
        return l.notifTypeRecordingStarted();
    case NotificationType::meetingNoteReady:
        return l.notifTypeMeetingNoteReady();
    }
    return std::nullopt;
}

QString labelForFilter(const AppLocalizations& l, NotificationFilter filter) {
    switch (filter) {
    case NotificationFilter::approval:
        return l.notifFilterApproval();
    case NotificationFilter::data:
        return l.notifFilterData();
    case NotificationFilter::all:
        break;
    }
    return l.notifFilterAll();
}

QString notificationMessage(const AppLocalizations& l, const NotificationItemDto& item) {
    const QJsonObject payload = payloadObject(item.payload);
    // Only a JSON boolean true counts; the text "true" or the number 1 does not. This check comes
    // before the one on the type, so a test notification keeps its own message even when it
    // carries a userName.
    const QJsonValue isTest = payload.value(QStringLiteral("isTest"));
    if (isTest.isBool() && isTest.toBool())
        return item.message;
    if (item.type == QStringLiteral("approval:requested")) {
        const QJsonValue name = payload.value(QStringLiteral("userName"));
        // A missing, non-text or empty name falls through to the service's message, so the
        // localised sentence is never built around a blank.
        if (name.isString() && !name.toString().isEmpty())
            return l.notifRequestedToJoin(name.toString());
    }
    return item.message;
}

std::optional<QString> meetingNoteIdFromPayload(const std::optional<QString>& payload) {
    const QJsonValue id = payloadObject(payload).value(QStringLiteral("meetingNoteId"));
    // isDouble() holds for JSON numbers in general, whole ones included. The number 42 gives "42"
    // and 42.9 is cut to "42", while the text "42" gives none.
    if (!id.isDouble())
        return std::nullopt;
    return QString::number(static_cast<qint64>(std::trunc(id.toDouble())));
}

} // namespace vl

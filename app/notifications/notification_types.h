#pragma once

#include "app/api/dto/notification_item_dto.h"

#include <QRgb>
#include <QString>

#include <optional>

namespace vl {

class AppLocalizations;

// The inbox filters, in chip order.
enum class NotificationFilter { all, approval, data };

// One value per type key the client knows, in table order.
enum class NotificationType {
    approvalRequested,
    dataChanged,
    adminAnnouncement,
    automationAlert,
    automationCalendarDayBefore,
    automationPaused,
    mailDailyDigest,
    torvelAiApproval,
    promoBroadcast,
    webhookPaused,
    marketingConsent,
    meetingNoteRecordingStarted,
    meetingNoteReady,
};

struct NotificationTypeMeta {
    NotificationType type;
    NotificationFilter filter;
    QRgb color;
    // A name of the bundled icon font.
    const char* icon;
};

// The table entry of a type key (compared exactly), or none for a key the client does not know.
std::optional<NotificationTypeMeta> metaForType(const QString& typeKey);
// The entry's filter; `all` for an unknown key.
NotificationFilter filterForType(const QString& typeKey);
std::optional<QString> labelForType(const AppLocalizations& l10n, const QString& typeKey);
QString labelForFilter(const AppLocalizations& l10n, NotificationFilter filter);
// The text shown as the notification's message.
QString notificationMessage(const AppLocalizations& l10n, const NotificationItemDto& item);
// The payload's numeric "meetingNoteId" as decimal text (integer part), or none.
std::optional<QString> meetingNoteIdFromPayload(const std::optional<QString>& payload);

} // namespace vl

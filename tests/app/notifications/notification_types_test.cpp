/*
 * Checks how a notification's type key and JSON payload turn into a filter, a label, a message and
 * a meeting note id. Type keys are matched exactly, and an unknown one gets the all filter with no
 * meta and no label. A payload that is absent, malformed or of the wrong shape is no error: the
 * message falls back to the served text and the note id to none.
 */
#include "app/l10n/localization_scope.h"
#include "app/notifications/notification_types.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// The default message is the text the cases expect whenever the payload is not used, so "served"
// in a result means the fallback was taken.
NotificationItemDto item(const QString& type, std::optional<QString> payload, const QString& message = "served") {
    NotificationItemDto dto;
    dto.type = type;
    dto.payload = std::move(payload);
    dto.message = message;
    return dto;
}

TEST(NotificationTypes, FiltersOfKnownAndUnknownKeys) {
    // The known flag is needed beside the filter: promo:broadcast and something:new both give all,
    // but only the first has a meta and a label.
    struct Case {
        const char* key;
        NotificationFilter filter;
        bool known;
    };
    const Case cases[] = {
        {"approval:requested", NotificationFilter::approval, true},
        {"torvelai:approval", NotificationFilter::approval, true},
        {"data:changed", NotificationFilter::data, true},
        {"system:webhook-paused", NotificationFilter::data, true},
        {"meeting-note:ready", NotificationFilter::data, true},
        {"promo:broadcast", NotificationFilter::all, true},
        {"system:marketing-consent", NotificationFilter::all, true},
        {"Approval:Requested", NotificationFilter::all, false}, // exact, case-sensitive
        {"approval:requested ", NotificationFilter::all, false},
        {"something:new", NotificationFilter::all, false},
    };
    const auto l10n = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(filterForType(c.key), c.filter);
        EXPECT_EQ(metaForType(c.key).has_value(), c.known);
        EXPECT_EQ(labelForType(*l10n, c.key).has_value(), c.known);
    }
    EXPECT_EQ(labelForType(*l10n, "automation:paused"), QStringLiteral("Automation paused"));
    EXPECT_EQ(metaForType("automation:paused")->color, 0xFFF59E0B);
    EXPECT_EQ(labelForFilter(*l10n, NotificationFilter::data), QStringLiteral("Data"));
}

TEST(NotificationTypes, MessageOfApprovalAndTestPayloads) {
    struct Case {
        const char* type;
        std::optional<QString> payload;
        const char* expected;
    };
    // The name is used only for approval:requested, and only when it is a non-empty string in a
    // JSON object. A test payload keeps the served text, but isTest counts only as the boolean
    // true; the text "true" still gives the built message.
    const Case cases[] = {
        {"approval:requested", R"({"userName":"Mina Cho"})", "Mina Cho requested to join."},
        {"approval:requested", R"({"userName":""})", "served"},
        {"approval:requested", R"({"userName":42})", "served"},
        {"approval:requested", R"({})", "served"},
        {"approval:requested", QStringLiteral("not json"), "served"},
        {"approval:requested", R"(["userName"])", "served"},
        {"approval:requested", std::nullopt, "served"},
        {"approval:requested", R"({"userName":"Mina Cho","isTest":true})", "served"},
        {"approval:requested", R"({"userName":"Mina Cho","isTest":"true"})", "Mina Cho requested to join."},
        {"data:changed", R"({"userName":"Mina Cho"})", "served"},
        {"unknown:type", R"({"isTest":true})", "served"},
    };
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.value_or("<none>").toStdString());
        EXPECT_EQ(notificationMessage(*en, item(c.type, c.payload)), QString::fromUtf8(c.expected));
    }
    // Every language puts the name first.
    const auto ko = lookupAppLocalizations(QLocale(QStringLiteral("ko")));
    EXPECT_TRUE(notificationMessage(*ko, item("approval:requested", R"({"userName":"Mina"})")).startsWith("Mina"));
}

TEST(NotificationTypes, MeetingNoteIdFromPayload) {
    EXPECT_EQ(meetingNoteIdFromPayload(R"({"meetingNoteId":512})"), QStringLiteral("512"));
    // The fraction is cut off and not rounded: 12.9 gives 12.
    EXPECT_EQ(meetingNoteIdFromPayload(R"({"meetingNoteId":12.9})"), QStringLiteral("12"));
    // Digits held as text are refused; the id has to be a JSON number.
    EXPECT_EQ(meetingNoteIdFromPayload(R"({"meetingNoteId":"512"})"), std::nullopt);
    EXPECT_EQ(meetingNoteIdFromPayload(R"([512])"), std::nullopt);
    EXPECT_EQ(meetingNoteIdFromPayload(QStringLiteral("meetingNoteId=5")), std::nullopt);
    EXPECT_EQ(meetingNoteIdFromPayload(QString()), std::nullopt);
    EXPECT_EQ(meetingNoteIdFromPayload(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vl

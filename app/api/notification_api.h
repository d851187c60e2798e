#pragma once

#include "app/api/dto/notification_item_dto.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace vl::kit::http {
class HttpClient;
} // namespace vl::kit::http

namespace vl {

// Notification categories with their switch, in the order received or given.
using NotificationPrefs = QList<QPair<QString, bool>>;

// The notification inbox, the per-category notification switches, the marketing consent and the
// daily digest mail.
class NotificationApi {
public:
    explicit NotificationApi(kit::http::HttpClient* client = nullptr);
    virtual ~NotificationApi() = default;

    // Writes one diagnostic line before it passes a failure on.
    virtual QCoro::Task<NotificationListDto> getNotifications();
    virtual QCoro::Task<void> markAsRead(std::int64_t id);
    virtual QCoro::Task<void> markAllAsRead();
    virtual QCoro::Task<DeleteReadResponseDto> deleteRead();
    // Every category the service sends under "app"; a value counts as on unless it is false.
    virtual QCoro::Task<NotificationPrefs> getPrefs();
    virtual QCoro::Task<void> putPrefs(NotificationPrefs app);
    // True only when "agreed" is JSON true.
    virtual QCoro::Task<bool> getMarketingConsent();
    virtual QCoro::Task<void> putMarketingConsent(bool agreed);
    virtual QCoro::Task<void> triggerDailyDigest();

protected:
    kit::http::HttpClient& client();

private:
    kit::http::HttpClient* client_;
};

std::shared_ptr<NotificationApi> notificationApi();
void setNotificationApi(std::shared_ptr<NotificationApi> api);

// "/api/notification/<id>/read".
QString notificationReadPath(std::int64_t id);
// The switches of a preferences answer's body; throws when its shape is wrong.
NotificationPrefs notificationPrefsFromBody(const boost::json::value& body);

} // namespace vl

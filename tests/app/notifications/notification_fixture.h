#pragma once
// An in-process notification service: it keeps the list, applies the writes, and answers a list request
// with the list as it stood when the request arrived, after a delay of the test's choice.

#include "app/api/notification_api.h"
#include "app/auth/auth_controller.h"
#include "kit/http/http_error.h"
#include "kit/state/provider_container.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <utility>

namespace vl::test {

// Lets the session restore settle, then signs a member in without a profile (no messenger member).
inline bool signInWithoutProfile(kit::ProviderContainer& container) {
    if (!QTest::qWaitFor([&] { return !container.read(authControllerProvider).isLoading(); }, 8000))
        return false;
    AuthState in;
    in.isAuthenticated = true;
    container.notifier(authControllerProvider).setData(in);
    return true;
}

inline NotificationItemDto notification(std::int64_t id, const QString& type, bool read = false,
                                        const QString& createdAt = QStringLiteral("2026-03-05T09:00:00Z")) {
    NotificationItemDto dto;
    dto.id = id;
    dto.type = type;
    dto.message = QStringLiteral("message %1").arg(id);
    dto.isRead = read ? 1 : 0;
    dto.createdAt = createdAt;
    return dto;
}

class LoopbackNotificationApi : public NotificationApi {
public:
    QList<NotificationItemDto> items;
    // When set, the answer's unread count; otherwise counted from the items.
    std::optional<std::int64_t> reportedUnread;
    // Delays of the next list answers, in order; later ones answer at once.
    std::deque<std::chrono::milliseconds> listDelays;
    bool failList = false;
    bool failWrites = false;
    int listRequests = 0;

    QCoro::Task<NotificationListDto> getNotifications() override {
        ++listRequests;
        NotificationListDto answer{items, reportedUnread.value_or(unread())};
        const bool fail = failList;
        std::chrono::milliseconds delay{0};
        if (!listDelays.empty()) {
            delay = listDelays.front();
            listDelays.pop_front();
        }
        co_await QCoro::sleepFor(delay);
        if (fail)
            throw std::runtime_error("list failed");
        co_return answer;
    }
    QCoro::Task<void> markAsRead(std::int64_t id) override {
        const bool fail = failWrites;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            throw std::runtime_error("write failed");
        for (auto& item : items)
            if (item.id == id)
                item.isRead = 1;
    }
    QCoro::Task<void> markAllAsRead() override {
        const bool fail = failWrites;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            throw std::runtime_error("write failed");
        for (auto& item : items)
            item.isRead = 1;
    }
    QCoro::Task<DeleteReadResponseDto> deleteRead() override {
        const bool fail = failWrites;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            throw std::runtime_error("write failed");
        items.removeIf([](const NotificationItemDto& item) { return item.isRead == 1; });
        co_return DeleteReadResponseDto{};
    }
    QCoro::Task<void> triggerDailyDigest() override {
        ++digestRequests;
        const bool fail = failWrites;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (fail)
            throw std::runtime_error("digest failed");
        if (std::exchange(cutDigest, false)) {
            // Sent, and the connection closed before any answer: the mail may have gone.
            kit::http::HttpError cut(kit::http::ErrorKind::connectionError, {}, std::nullopt, QStringLiteral("cut"));
            cut.setClosedAfterSending(true);
            throw cut;
        }
    }
    int digestRequests = 0;
    bool cutDigest = false;

private:
    std::int64_t unread() const {
        std::int64_t n = 0;
        for (const auto& item : items)
            n += item.isRead == 1 ? 0 : 1;
        return n;
    }
};

} // namespace vl::test

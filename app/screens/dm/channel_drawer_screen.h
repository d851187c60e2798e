#pragma once

#include "app/api/dto/message_dto.h"
#include "app/api/dto/message_page_dto.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <exception>

class QLabel;
class QScrollArea;
class QTabBar;
class QStackedWidget;
class QVBoxLayout;

namespace vl {

// Links in a text: "http://" or "https://" (any case) up to whitespace, "<", ">" or a double quote, without a
// trailing run of . , ; : ! ? ) ]; duplicates kept, in order.
QStringList extractLinks(const QString& text);
// "2024-03" for a local time in March 2024.
QString drawerMonthLabel(const QDateTime& moment);
// "2.5 MB" from 1 MiB on, else "0.0 KB"-style kilobytes.
QString drawerFileSize(std::int64_t bytes);
// "3/14": local month and day without leading zeros.
QString drawerShortDate(const QDateTime& moment);
// Appends a page, skipping messages already held (an overlapping page must not show an item twice).
void appendDrawerPage(QList<MessageDto>& items, const QList<MessageDto>& page);

struct DrawerSection {
    QString label;
    QList<MessageDto> items;
};
// Grouped by month in the order each month first occurs; items keep their order.
QList<DrawerSection> drawerSections(const QList<MessageDto>& items);

// One tab of the drawer: the items of one kind ("media", "file", "link"), paged backwards from the newest.
// Object names: "dmDrawerLoading", "dmDrawerEmpty", "dmDrawerError", "dmDrawerRetry", "dmDrawerMore",
// items "dmDrawerItem-<messageId>".
class ChannelDrawerTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 60;
    static constexpr int kPrefetchPx = 300;

    ChannelDrawerTab(kit::ProviderContainer& container, QString channelId, QString kind, QWidget* parent = nullptr);

    const QString& kind() const { return kind_; }
    const QList<MessageDto>& items() const { return items_; }
    bool hasMore() const { return hasMore_; }
    bool isLoading() const { return loading_; }
    bool hasError() const { return error_ != nullptr; }
    QScrollArea* scrollArea() const { return scroll_; }
    QCoro::Task<void> loadMore();
    // What a scroll (or a drag on a list too short to scroll) checks.
    void checkPaging();
    void openItem(const MessageDto& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    QWidget* tileFor(const MessageDto& message);

    kit::ProviderContainer& container_;
    QString channelId_;
    QString kind_;
    QList<MessageDto> items_;
    bool hasMore_ = true;
    bool loading_ = false;
    bool rendering_ = false;
    std::exception_ptr error_;
    QScrollArea* scroll_ = nullptr;
    QHash<QString, QWidget*> tiles_;
    kit::Subscription directory_;
    kit::LifeGuard guard_;
};

// Everything shared in a channel, in three tabs. Object names: "dmDrawerScreen", "dmDrawerTabs".
class ChannelDrawerScreen final : public QWidget {
    Q_OBJECT
public:
    ChannelDrawerScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                        QWidget* parent = nullptr);

    QTabBar* tabBar() const { return tabs_; }
    // The tab of an index, made when first shown.
    ChannelDrawerTab* tab(int index) const;
    void selectTab(int index);

private:
    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QList<ChannelDrawerTab*> made_;
};

} // namespace vl

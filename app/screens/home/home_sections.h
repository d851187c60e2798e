#pragma once

#include "app/api/dto/page_dto.h"
#include "app/api/dto/torvel_tool_item.h"
#include "app/page_list/favorite_pages.h"
#include "app/images/user_avatar.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>

class QLabel;
class QBoxLayout;
class QGridLayout;
class QListView;
class QVBoxLayout;

namespace vl {

class ElidedLabel;
class TappableCard;

// Goes to a location of the router (switching tabs), or pushes one above the current screen.
struct HomeNavigation {
    RouterSlot router;
    void go(const QString& location) const;
    void push(const QString& location) const;
};

// The member's avatar (profile image, else the initial) as a button.
class HomeAvatarButton : public QWidget {
    Q_OBJECT
public:
    HomeAvatarButton(kit::ProviderContainer& container, int diameter, QWidget* parent = nullptr);
    UserAvatar* avatar() const { return avatar_; }
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UserAvatar* avatar_;
};

// Greeting by time of day with the member's name, the date, the inbox button and the avatar.
// Object names "homeGreeting", "homeGreetingUnconfirmed" (the name shown is a change not confirmed yet),
// "homeDate", "homeInboxButton", "homeInboxDot", "homeAvatar".
class HomeGreetingHeader : public QWidget {
    Q_OBJECT
public:
    HomeGreetingHeader(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void setClock(std::function<QDateTime()> clock);
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    kit::ProviderContainer& container_;
    HomeNavigation nav_;
    std::function<QDateTime()> clock_;
    QLabel* greeting_;
    QLabel* unconfirmed_;
    QLabel* date_;
    QWidget* dot_;
    HomeAvatarButton* avatar_;
    QColor onSurface_;
    QColor accent_;
    std::vector<kit::Subscription> subscriptions_;
};

// The accent card with the unread count and the latest notification. Object names "homeSummary",
// "homeSummaryCount", "homeSummaryLatest".
class HomeNotificationSummary : public QWidget {
    Q_OBJECT
public:
    HomeNotificationSummary(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void refresh();

private:
    kit::ProviderContainer& container_;
    TappableCard* card_;
    QWidget* dataFace_;
    QWidget* errorFace_;
    QWidget* loadingFace_;
    QLabel* count_;
    QLabel* latest_;
    std::vector<QWidget*> accentTexts_;
    kit::Subscription subscription_;
};

// Six shortcut tiles in three rows; Notifications and Chat carry unread badges. Object names
// "homeTile-pages", "homeTile-notifications", "homeTile-chat", "homeTile-profile", "homeTile-record",
// "homeTile-notes", and "homeTileBadge" inside a tile.
class HomeQuickActions : public QWidget {
    Q_OBJECT
public:
    HomeQuickActions(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tile {
        QBoxLayout* row;
        QWidget* icon;
        ElidedLabel* title;
    };
    // Titles beside their icons while every one fits there whole, else all under their icons.
    void arrangeTiles();

    kit::ProviderContainer& container_;
    QGridLayout* grid_ = nullptr;
    std::vector<Tile> tiles_;
    ElidedLabel* notifSubtitle_ = nullptr;
    QLabel* notifBadge_ = nullptr;
    ElidedLabel* chatSubtitle_ = nullptr;
    QLabel* chatBadge_ = nullptr;
    std::vector<kit::Subscription> subscriptions_;
};

using ToolCardModel = kit::KeyedListModel<TorvelToolItem, QString>;

// The member's work tools as a strip of painted cards; absent while loading or empty. A click, Enter or
// Space opens the card's tool. Object names "homeTools", "tools-list-retry", "homeToolsList".
class HomeToolsSection : public QWidget {
    Q_OBJECT
public:
    HomeToolsSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void refresh();
    QListView* list() const { return list_; }
    ToolCardModel* model() const { return model_; }
    void openRow(int row);

private:
    kit::ProviderContainer& container_;
    HomeNavigation nav_;
    QWidget* header_;
    QWidget* errorRow_;
    QListView* list_ = nullptr;
    ToolCardModel* model_ = nullptr;
    kit::Subscription subscription_;
};

// Opens a tool after the acknowledgement it may need.
QCoro::Task<void> openTorvelTool(QWidget* context, kit::ProviderContainer& container, HomeNavigation nav,
                                 TorvelToolItem item);

using FavoriteCardModel = kit::KeyedListModel<PageDto, QString>;

// Favourite pages (selector pages left out) as a strip of painted cards. A click, Enter or Space opens
// the page; the card's star, the Delete key, the context menu and the card's accessible action remove
// the favourite. Object names "homeFavorites", "homeFavoritesList", "homeFavoritesSeeAll".
class HomeFavoritesSection : public QWidget {
    Q_OBJECT
public:
    HomeFavoritesSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void refresh();
    QListView* list() const { return list_; }
    FavoriteCardModel* model() const { return model_; }
    void openRow(int row);
    void removeRow(int row);
    // The star's area of a row, in the list's viewport.
    QRect starRect(int row) const;

private:
    kit::ProviderContainer& container_;
    HomeNavigation nav_;
    QListView* list_ = nullptr;
    FavoriteCardModel* model_ = nullptr;
    kit::Subscription subscription_;
};

using RecentPageModel = kit::KeyedListModel<RecentPage, QString>;

// The four latest page visits, one painted row each. Object names "homeRecent", "homeRecentList",
// "homeRecentEmpty", "homeRecentSeeAll".
class HomeRecentPagesSection : public QWidget {
    Q_OBJECT
public:
    HomeRecentPagesSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent = nullptr);
    void refresh();
    QListView* list() const { return list_; }
    RecentPageModel* model() const { return model_; }
    // What a tap on the row does.
    void openRow(int row);

private:
    void fitList();

    kit::ProviderContainer& container_;
    HomeNavigation nav_;
    QListView* list_ = nullptr;
    RecentPageModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    kit::Subscription subscription_;
};

} // namespace vl

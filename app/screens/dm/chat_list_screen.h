#pragma once

#include "app/chat/chat_channels.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QDateTime>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QToolButton;

namespace vl {

class AvatarImages;
class PullToRefresh;

// "/dm" with the channel as its one query parameter.
QString chatSplitLocation(const QString& channelId);
// Wide: the split layout shows the channel in place of the current location; narrow: the room is pushed.
void openChatRoom(QWidget* context, const RouterSlot& router, const QString& channelId);

// The unread badge's text: the count up to 99, then "99+"; empty for none.
QString unreadBadgeText(std::int64_t count);

// One row of the channel list.
struct ChannelCell {
    QString id;
    QString title;
    QString preview;
    std::int64_t unreadCount = 0;
    std::optional<QDateTime> lastActivity;
    QString avatarName;
    std::optional<QString> avatarImage;
    bool selected = false;
    friend bool operator==(const ChannelCell&, const ChannelCell&) = default;
};

// The member whose avatar stands for the channel: the first who is not me, else the first.
const ChannelMemberDto* otherChannelMember(const ChannelDto& channel, const QString& myUserId);
ChannelCell channelCellFor(const ChannelDto& channel, const QString& myUserId,
                           const kit::AsyncValue<UserDirectory>& directory, const QString& selectedId,
                           const AppLocalizations& l10n);

using ChannelListModel = kit::KeyedListModel<ChannelCell, QString>;

// Paints a channel row: avatar, title, preview, relative time and unread pill.
class ChannelCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    ChannelCellDelegate(ChannelListModel* model, AvatarImages* images, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ChannelListModel* model_;
    AvatarImages* images_;
    kit::theme::ThemeData theme_;
};

// The messenger tab's list of conversations. Object names: "dmChannelList", "dmNewChat", "dmListBanner",
// "dmListEmpty", "dmListBody" (what can be pulled to refresh).
class ChatListScreen final : public QWidget {
    Q_OBJECT
public:
    ChatListScreen(kit::ProviderContainer& container, RouterSlot router,
                   std::optional<QString> selectedChannelId = std::nullopt, QWidget* parent = nullptr);
    ~ChatListScreen() override;

    ChannelListModel* model() const { return model_; }
    void setSelectedChannelId(std::optional<QString> channelId);
    QListView* list() const { return list_; }
    // What a tap on the row does.
    void openRow(int row);
    // What the refresh gesture runs; completes when the list has reloaded.
    QCoro::Task<void> refresh();
    bool isRefreshing() const { return refreshing_; }

    PullToRefresh* pull() const { return pull_; }

private:
    void rebuild();

    kit::ProviderContainer& container_;
    RouterSlot router_;
    std::optional<QString> selected_;
    std::unique_ptr<AvatarImages> images_;
    QLabel* banner_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    ChannelListModel* model_ = nullptr;
    ChannelCellDelegate* delegate_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    bool refreshing_ = false;
    kit::Subscription channels_;
    kit::Subscription directory_;
    kit::Subscription userId_;
    kit::Subscription error_;
    kit::LifeGuard guard_;
};

} // namespace vl

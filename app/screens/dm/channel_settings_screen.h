#pragma once

#include "app/api/dto/channel_dto.h"
#include "app/chat/chat_connection.h"
#include "app/util/app_lifecycle.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/ui/dialogs.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vl {

namespace kit::ui {
class ToggleSwitch;
} // namespace kit::ui
class MessengerApi;

// Which parts of the settings a member is offered for a channel.
struct ChannelSettingsRows {
    bool memberActions = false; // the more button on other members
    bool nameAndFreeze = false;
    bool invite = false;
    bool deleteChannel = false;
    friend bool operator==(const ChannelSettingsRows&, const ChannelSettingsRows&) = default;
};
ChannelSettingsRows channelSettingsRows(const ChannelDto& channel);
// The operator of a channel with others in it hands the role over before leaving.
bool leaveNeedsHandOver(const ChannelDto& channel);

// One channel's information and management. Object names: "dmSettings", "dmSettingsLoading",
// "dmSettingsError", "dmDrawerRow", "dmSettingsMember-<userId>", "dmMemberMore-<userId>", "dmNameField",
// "dmSaveName", "dmFreezeSwitch", "dmInviteRow", "dmLeaveRow", "dmDeleteRow"; the member sheet's rows
// "dmSheetTransfer" and "dmSheetRemove".
class ChannelSettingsScreen final : public QWidget {
    Q_OBJECT
public:
    ChannelSettingsScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                          QWidget* parent = nullptr);
    ~ChannelSettingsScreen() override;

    const std::optional<ChannelDto>& channel() const { return channel_; }
    bool isLoading() const { return loading_; }
    bool isBusy() const { return busy_; }
    bool holdsConnection() const { return connection_.held(); }

    QCoro::Task<void> loadChannel();
    QCoro::Task<void> rename();
    QCoro::Task<void> setFrozen(bool frozen);
    QCoro::Task<void> kick(QString userId);
    QCoro::Task<void> promote(QString userId);
    QCoro::Task<void> leave();
    QCoro::Task<void> deleteChannel();
    QCoro::Task<void> invite();
    void openMemberSheet(const QString& userId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void setBusy(bool busy);
    void watchLifecycle();
    // Runs one change of the channel: busy while it runs, reload after it, a snack bar when it fails.
    // `isGone`, for a removal: reads whether what it removes is gone already, which counts as done.
    // `shows`, for a change of the channel itself: after a lost answer the channel is read, and it is done when
    // what the service holds shows it; what was read is shown either way.
    QCoro::Task<bool> runAction(std::function<QCoro::Task<void>()> call, QString fallback, bool reload,
                                std::function<QCoro::Task<bool>()> isGone = {},
                                std::function<bool(const ChannelDto&)> shows = {});
    // A change to the channel that the member confirms first: kick, transfer, leave, delete. One that leaves
    // the channel goes to the channel list on success instead of reloading.
    using ChannelCall = std::function<QCoro::Task<void>(MessengerApi& api, QString channelId)>;
    using ChannelCheck = std::function<QCoro::Task<bool>(MessengerApi& api, QString channelId)>;
    QCoro::Task<void> confirmAndRun(kit::ui::ConfirmDialogOptions ask, ChannelCall call, QString fallback, bool leaves,
                                    ChannelCheck isGone);
    // Removes a member, or hands it the operator role; only members with integer ids.
    QCoro::Task<void> changeMember(QString userId, bool makeOperator);

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    std::optional<ChannelDto> channel_;
    bool loading_ = true;
    bool busy_ = false;
    ChatConnectionHold connection_{container_};
    bool firstShown_ = false;
    QPointer<AppLifecycle> lifecycle_;
    QLabel* title_ = nullptr;
    QWidget* loadingFace_ = nullptr;
    QLabel* errorFace_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QLineEdit* name_ = nullptr;
    QList<QWidget*> busyControls_;
    kit::Subscription directory_;
    kit::Subscription userId_;
    kit::LifeGuard guard_;
};

} // namespace vl

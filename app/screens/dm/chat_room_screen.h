#pragma once

#include "app/api/dto/message_dto.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_messages.h"
#include "app/chat/chat_stickers.h"
#include "app/util/app_lifecycle.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vl {

class ChatComposer;
class ChatTodoActions;
class MessageListPane;
class StickerPanel;
struct ChannelDto;

// The conversation of one channel: title bar, messages, who is typing, the frozen line, the composer and
// the sticker panel. Holds the messenger connection while shown and marks messages read.
class ChatRoomScreen final : public QWidget {
    Q_OBJECT
public:
    ChatRoomScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* parent = nullptr);
    ~ChatRoomScreen() override;

    const QString& channelId() const { return channelId_; }
    kit::ProviderContainer& container() const { return container_; }
    ChatMessagesNotifier& messages();

    // The member's last read message id at opening; anchors the read divider until cleared.
    std::optional<QString> readMarkId() const;
    // The message the divider sits above, over the current messages.
    std::optional<QString> firstUnreadId() const;
    // Removes the divider for as long as the room stays open.
    void clearReadMark();
    // Starts the 3 s expiry of the read mark when the list rests near its end.
    void maybeExpireReadMark();
    void markAsRead();
    // Brings a message into view, loading older pages until it is found, and highlights it.
    void jumpToMessage(const QString& messageId);
    // Starts a reply to the message: closes the sticker panel and focuses the field.
    void startReply(const MessageDto& message);
    const std::optional<MessageDto>& replyTo() const { return replyTo_; }
    bool hasFocusInside() const { return hasFocus_; }
    bool stickerOpen() const { return stickerOpen_; }
    // Sends a picked file, refusing one above the limit before reading it.
    void sendPickedPath(const QString& path);
    bool holdsConnection() const { return connection_.held(); }
    // The announcement action of an operator's title bar; the button shows once one is set.
    void setAnnouncementAction(std::function<void()> action);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Resumed: holds the connection again (and retries a failed first page); paused or detached: gives it
    // back. Inactive and hidden change nothing.
    void onLifecycle(AppLifecycleState state);
    void watchLifecycle();

private:
    const ChannelDto* channel() const;
    QString userId() const;
    bool frozen() const;
    bool isOperator() const;
    bool locked() const { return frozen() && !isOperator(); }
    void onMessages(const ChatMessagesState* previous, const ChatMessagesState& next);
    void onChannels();
    void refreshFrame();
    void refreshComposer();
    void renderTyping(const ChatMessagesState& state);
    void updateReaderActive();
    // Shown, in the active window and not minimised.
    bool memberSees() const;
    void sendMessage();
    void onTextChanged(const QString& text);
    std::optional<ReplyPreviewDto> takeReply();
    void toggleStickerPanel();
    void sendSticker(const QString& id);
    void openAttachSheet();
    void pickFile(bool media);
    void sendPickedFile(QByteArray bytes, const QString& fileName);
    void onChannelRemoved(const QString& reason);
    void ensureChannelLoaded();
    void goBack();

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    kit::Subscription state_;
    kit::Subscription channels_;
    kit::Subscription directory_;
    kit::Subscription channelWait_;
    kit::Subscription events_;
    ChatConnectionHold connection_{container_};
    bool firstShown_ = false;
    QPointer<AppLifecycle> lifecycle_;
    bool hasFocus_ = false;
    bool waitingForChannel_ = false;
    bool stickerOpen_ = false;
    std::optional<MessageDto> replyTo_;
    std::function<void()> announce_;

    QLabel* title_ = nullptr;
    QToolButton* announceButton_ = nullptr;
    QToolButton* infoButton_ = nullptr;
    QWidget* errorRow_ = nullptr;
    MessageListPane* pane_ = nullptr;
    ChatTodoActions* todoActions_ = nullptr;
    QToolButton* findTodos_ = nullptr;
    QLabel* typing_ = nullptr;
    QLabel* frozenLine_ = nullptr;
    ChatComposer* composer_ = nullptr;
    StickerPanel* stickerPanel_ = nullptr;
    kit::LifeGuard guard_;
};

} // namespace vl

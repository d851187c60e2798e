#pragma once

#include "app/screens/dm/message_list/message_list_view.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
class NoticeBanner;

// The middle of the chat room: the notice banner and the conversation, with paging at the top, the read
// divider and its expiry, jumps to quoted messages, reactions, files and announcements.
class MessageListPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kJumpPages = 5;
    static constexpr int kIdleWaitMs = 15000;
    static constexpr int kHighlightMs = 1500;

    MessageListPane(kit::ProviderContainer& container, QString channelId, QWidget* parent = nullptr);
    ~MessageListPane() override;

    MessageListView* list() const { return list_; }
    NoticeBanner* noticeBanner() const { return notice_; }

    // Loads older pages until the message is there (at most five), brings it 30 % from the top and
    // highlights it for 1.5 s; "Couldn't find the original message" otherwise.
    QCoro::Task<> jumpToMessage(QString messageId);
    // Brings a loaded message 30 % from the top without highlighting or loading.
    bool revealMessage(const QString& messageId);
    bool isJumping() const { return jumping_; }

    std::optional<QString> readMarkId() const { return readMarkId_; }
    void setReadMarkId(std::optional<QString> id);
    void clearReadMark();
    void maybeExpireReadMark();

    void scrollToBottom() { list_->scrollToBottom(); }
    void scrollToBottomAfterFrame(int passes = 4);
    // The operator's announcement: the edit dialog, then the post and its message in the list.
    QCoro::Task<> showAdminMessageDialog();

signals:
    void replyRequested(const MessageDto& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ChatMessagesNotifier& messages();
    void updatePreviews();
    void rebuild();
    void onStateChanged(const ChatMessagesState* previous, const ChatMessagesState& next);
    void onScroll();
    QCoro::Task<> pickReaction(QString messageId);
    QCoro::Task<> react(QString messageId, QString emoji, std::optional<bool> on);
    QCoro::Task<> showReactors(QString messageId);
    QCoro::Task<> waitMessagesIdle();
    void openFile(const QString& messageId, const QString& prefix);
    void endJump();
    void snack(const QString& text);
    const ChannelDto* channel() const;

    kit::ProviderContainer& container_;
    QString channelId_;
    NoticeBanner* notice_;
    QStackedLayout* stack_;
    QLabel* empty_;
    QWidget* loading_;
    MessageListView* list_;
    kit::Subscription state_, directory_, channels_, user_, prefs_;
    ChatChannelList channelList_;
    std::optional<QString> readMarkId_;
    bool readMarkSet_ = false;
    QTimer readMarkTimer_;
    bool firstLoadSeen_ = false;
    bool jumping_ = false;
    QTimer highlightTimer_;
    bool noticeCollapsed_ = true;
    kit::LifeGuard guard_;
};

} // namespace vl

#pragma once

#include "app/chat/chat_messages.h"
#include "app/chat/chat_stickers.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vl {

// The conversation of one channel: its messages, pending sends, who is typing and the composer.
class ChatRoomScreen final : public QWidget {
public:
    ChatRoomScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* parent = nullptr);
    ~ChatRoomScreen() override;

    const QString& channelId() const { return channelId_; }
    // Sends a picked file, refusing one above the limit before reading it.
    void sendPickedPath(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatMessagesNotifier& messages();
    void render(const ChatMessagesState& state);
    void updateReaderActive();
    void markAsRead();
    void sendText();
    void sendSticker(const QString& id);
    void openAttachMenu();
    void pickFile(bool media);
    void acquire();
    void release();
    void onChannelRemoved(const QString& reason);
    bool locked() const;

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    kit::LifeGuard guard_;
    kit::Subscription state_;
    kit::Subscription channels_;
    kit::Subscription events_;
    bool holdsConnection_ = false;
    bool firstShown_ = false;
    bool frozen_ = false;
    bool operator_ = false;
    QLabel* title_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QLabel* typing_ = nullptr;
    QLabel* frozenLine_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* attach_ = nullptr;
    QToolButton* stickerToggle_ = nullptr;
    QToolButton* send_ = nullptr;
    QWidget* stickerPanel_ = nullptr;
};

} // namespace vl

#include "app/screens/dm/chat_room_screen.h"

#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/chat/chat_media_format.h"
#include "app/chat/message_list/message_list_pane.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/ui/snack_bar_host.h"

#include <velmora/services/file_selector.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

const ChatSticker kChatStickers[16] = {
    {"hello", "안녕"},
    {"thanks", "고마워요"},
    {"ok", "확인"},
    {"love", "사랑해요"},
    {"wow", "헉"},
    {"fighting", "화이팅"},
    {"sorry", "미안해요"},
    {"sleepy", "졸려요"},
    {"great", "최고예요"},
    {"congrats", "축하해요"},
    {"goodjob", "수고했어요"},
    {"lol", "ㅋㅋㅋ"},
    {"cry", "엉엉"},
    {"hmm", "음?"},
    {"busy", "바빠요"},
    {"bye", "내일 봐요"},
};

QString stickerAsset(const QString& id) {
    return QStringLiteral("assets/stickers/torvely/") + id + QStringLiteral(".png");
}

namespace {

QToolButton* toolButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumSize(32, 32);
    return b;
}

} // namespace

ChatRoomScreen::ChatRoomScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), channelId_(std::move(channelId)) {
    const AppLocalizations& l = currentLocalizations();
    setObjectName(QStringLiteral("chat_room"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout();
    auto* back = toolButton(l.chatBack(), QStringLiteral("chat_back"), this);
    back->setText(QStringLiteral("←"));
    connect(back, &QToolButton::clicked, this, [this] {
        kit::router::Router* r = router_ ? router_->data() : nullptr;
        if (!r)
            return;
        if (r->canPop())
            r->pop();
        else
            r->go(QStringLiteral("/dm"));
    });
    title_ = new QLabel(l.chatRoomTitle(), this);
    title_->setObjectName(QStringLiteral("chat_title"));
    bar->addWidget(back);
    bar->addWidget(title_, 1);
    column->addLayout(bar);

    errorRow_ = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->addWidget(new QLabel(l.chatLoadFailed(), errorRow_), 1);
    auto* retry = new QPushButton(l.chatRetry(), errorRow_);
    retry->setObjectName(QStringLiteral("chat_load_retry"));
    connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("chat_room", messages().load()); });
    errorLayout->addWidget(retry);
    errorRow_->hide();
    column->addWidget(errorRow_);

    // The conversation: painted rows, paging, the read divider, jumps, reactions and the notice banner.
    auto* messageList = new MessageListPane(container_, channelId_, this);
    column->addWidget(messageList, 1);
    // The picker's "Reply": the sticker panel closes and the composer takes the keyboard.
    connect(messageList, &MessageListPane::replyRequested, this, [this](const MessageDto&) {
        stickerPanel_->hide();
        field_->setFocus(Qt::OtherFocusReason);
    });

    typing_ = new QLabel(this);
    typing_->setObjectName(QStringLiteral("chat_typing"));
    typing_->hide();
    column->addWidget(typing_);
    frozenLine_ = new QLabel(QStringLiteral("🔒 ") + l.chatFrozen(), this);
    frozenLine_->setAlignment(Qt::AlignCenter);
    frozenLine_->hide();
    column->addWidget(frozenLine_);

    auto* composer = new QHBoxLayout();
    attach_ = toolButton(l.chatAttach(), QStringLiteral("chat_attach"), this);
    attach_->setText(QStringLiteral("+"));
    connect(attach_, &QToolButton::clicked, this, [this] { openAttachMenu(); });
    stickerToggle_ = toolButton(l.chatStickers(), QStringLiteral("sticker_toggle"), this);
    stickerToggle_->setText(QStringLiteral("☺"));
    connect(stickerToggle_, &QToolButton::clicked, this, [this] {
        const bool open = !stickerPanel_->isVisible();
        if (open)
            setFocus();
        stickerPanel_->setVisible(open && !locked());
    });
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("chat_field"));
    field_->setAccessibleName(l.chatTypeMessage());
    field_->setPlaceholderText(l.chatTypeMessage());
    field_->setMaxLength(5000);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty())
            messages().endTyping();
        else
            messages().startTyping();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { sendText(); });
    send_ = toolButton(l.chatSend(), QStringLiteral("chat_send"), this);
    send_->setText(QStringLiteral("➤"));
    connect(send_, &QToolButton::clicked, this, [this] { sendText(); });
    composer->addWidget(attach_);
    composer->addWidget(stickerToggle_);
    composer->addWidget(field_, 1);
    composer->addWidget(send_);
    column->addLayout(composer);

    stickerPanel_ = new QWidget(this);
    stickerPanel_->setFixedHeight(260);
    auto* grid = new QGridLayout(stickerPanel_);
    for (int i = 0; i < 16; ++i) {
        const QString id = QString::fromLatin1(kChatStickers[i].id);
        auto* cell =
            toolButton(QString::fromUtf8(kChatStickers[i].label), QStringLiteral("sticker_") + id, stickerPanel_);
        connect(cell, &QToolButton::clicked, this, [this, id] { sendSticker(id); });
        grid->addWidget(cell, i / 4, i % 4);
    }
    stickerPanel_->hide();
    column->addWidget(stickerPanel_);

    state_ = container_.listen(
        chatMessagesProvider(channelId_),
        [this](const ChatMessagesState*, const ChatMessagesState& next) { render(next); }, true);
    channels_ = container_.listen(
        chatChannelsProvider,
        [this](const ChatChannelList*, const ChatChannelList& list) {
            for (const auto& channel : list) {
                if (channel.id != channelId_)
                    continue;
                frozen_ = channel.isFrozen;
                operator_ = channel.amOperator();
                const auto userId = container_.read(currentChatUserIdProvider);
                const auto directory = container_.read(userDirectoryProvider);
                const QString name =
                    channelDisplayName(channel, userId, directory.valueOrNull(), currentLocalizations());
                title_->setText(name.isEmpty() ? currentLocalizations().chatRoomTitle() : name);
            }
            render(container_.read(chatMessagesProvider(channelId_)));
        },
        true);
    auto realtime = container_.read(messengerRealtimeProvider);
    events_ = realtime->events().add([this, token = guard_.token()](const RealtimeEvent& event) {
        const auto* removed = std::get_if<ChannelRemovedEvent>(&event);
        if (token && removed && removed->channelId == channelId_)
            onChannelRemoved(removed->reason);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationSuspended)
            release();
        else if (state == Qt::ApplicationActive) {
            acquire();
            // A first page that failed is tried again when the member comes back.
            if (container_.read(chatMessagesProvider(channelId_)).loadFailed)
                kit::startDetached("chat_room", messages().load());
            updateReaderActive();
        }
    });
}

ChatRoomScreen::~ChatRoomScreen() {
    if (auto* w = window(); w && w != this)
        w->removeEventFilter(this);
    if (container_.exists(chatMessagesProvider(channelId_)))
        messages().setReaderActive(false);
    if (holdsConnection_) {
        holdsConnection_ = false;
        auto* container = &container_;
        QTimer::singleShot(0, qApp, [container] { container->notifier(chatRefCountProvider).release(); });
    }
}

ChatMessagesNotifier& ChatRoomScreen::messages() { return container_.notifier(chatMessagesProvider(channelId_)); }

bool ChatRoomScreen::locked() const { return frozen_ && !operator_; }

void ChatRoomScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShown_)
        return;
    firstShown_ = true;
    window()->installEventFilter(this);
    QTimer::singleShot(0, this, [this] {
        acquire();
        updateReaderActive();
    });
}

bool ChatRoomScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate ||
        event->type() == QEvent::WindowDeactivate)
        QTimer::singleShot(0, this, [this] { updateReaderActive(); });
    return QWidget::eventFilter(watched, event);
}

void ChatRoomScreen::updateReaderActive() {
    const bool active = isVisible() && window()->isActiveWindow();
    messages().setReaderActive(active);
    if (active)
        markAsRead();
}

void ChatRoomScreen::markAsRead() { kit::startDetached("chat_room", messages().markAsRead()); }

void ChatRoomScreen::acquire() {
    if (holdsConnection_)
        return;
    holdsConnection_ = true;
    container_.notifier(chatRefCountProvider).acquire();
}

void ChatRoomScreen::release() {
    if (!holdsConnection_)
        return;
    holdsConnection_ = false;
    container_.notifier(chatRefCountProvider).release();
}

void ChatRoomScreen::onChannelRemoved(const QString& reason) {
    const AppLocalizations& l = currentLocalizations();
    QString text;
    if (reason == QLatin1String("kicked"))
        text = l.chatKicked();
    else if (reason == QLatin1String("deleted"))
        text = l.chatDeleted();
    else if (reason == QLatin1String("left"))
        text = l.chatLeftElsewhere();
    if (!text.isEmpty())
        kit::ui::showSnackBar(QPointer<QWidget>(window()), {text, 4000});
    if (kit::router::Router* r = router_ ? router_->data() : nullptr)
        r->go(QStringLiteral("/dm"));
}

void ChatRoomScreen::render(const ChatMessagesState& state) {
    const AppLocalizations& l = currentLocalizations();
    errorRow_->setVisible(state.loadFailed && state.messages.isEmpty());
    QStringList names;
    const auto directory = container_.read(userDirectoryProvider);
    for (const auto& id : state.typingUserIds) {
        const auto* entry = UserDirectoryLookup::findByStringId(directory, id);
        names << (entry && !entry->name.isEmpty() ? entry->name : id);
    }
    typing_->setVisible(!names.isEmpty());
    typing_->setText(l.chatIsTyping(names.join(QStringLiteral(", "))));

    frozenLine_->setVisible(frozen_);
    const bool isLocked = locked();
    field_->setReadOnly(isLocked);
    field_->setPlaceholderText(isLocked ? l.chatOnlyOperators() : l.chatTypeMessage());
    attach_->setEnabled(!isLocked);
    stickerToggle_->setEnabled(!isLocked);
    send_->setEnabled(!isLocked);
    if (isLocked)
        stickerPanel_->hide();
}

void ChatRoomScreen::sendText() {
    if (locked())
        return;
    const QString text = field_->text().trimmed();
    if (text.isEmpty())
        return;
    field_->clear();
    if (auto* messageList = findChild<MessageListPane*>()) {
        messageList->clearReadMark();
        messageList->scrollToBottomAfterFrame();
    }
    kit::startDetached("chat_room", messages().sendText(text, std::nullopt));
}

void ChatRoomScreen::sendSticker(const QString& id) {
    if (locked())
        return;
    stickerPanel_->hide();
    kit::startDetached("chat_room", messages().sendSticker(id, std::nullopt));
}

void ChatRoomScreen::openAttachMenu() {
    if (locked())
        return;
    const AppLocalizations& l = currentLocalizations();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(l.chatPhotoOrVideo(), this, [this] { pickFile(true); });
    menu->addAction(l.chatFile(), this, [this] { pickFile(false); });
    menu->popup(attach_->mapToGlobal(QPoint(0, 0)));
}

void ChatRoomScreen::pickFile(bool media) {
    auto* selector = PlatformServices::fileSelector();
    if (!selector)
        return;
    services::OpenFilesOptions options;
    if (media)
        options.filters = {{currentLocalizations().chatPhotoOrVideo(),
                            {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.heic", "*.mp4", "*.mov", "*.webm"}}};
    kit::startDetached("chat_room",
                       [](services::FileSelector* selector, services::OpenFilesOptions options,
                          QPointer<ChatRoomScreen> self) -> QCoro::Task<> {
                           QStringList paths;
                           try {
                               auto task = selector->openFiles(options);
                               paths = co_await std::move(task);
                           } catch (...) {
                               co_return; // a picker failure is not reported
                           }
                           if (self && !paths.isEmpty())
                               self->sendPickedPath(paths.front());
                       }(selector, options, QPointer<ChatRoomScreen>(this)));
}

void ChatRoomScreen::sendPickedPath(const QString& path) {
    const QFileInfo info(path);
    if (!chatFileFits(info.size())) {
        const AppLocalizations& l = currentLocalizations();
        QMessageBox box(QMessageBox::NoIcon, QString(), l.chatFileTooLarge(), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("chat_file_too_large"));
        box.addButton(l.chatConfirm(), QMessageBox::AcceptRole);
        box.exec();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    kit::startDetached("chat_room", messages().sendFile(bytes, info.fileName()));
}

} // namespace vl

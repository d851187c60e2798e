/*
 * Runs one chat room: it lays out the title bar, messages, to-dos, composer and stickers and ties
 * them to the channel's providers. Provider changes enter through onMessages() and onChannels(),
 * which refresh the widgets; the member's actions leave through the composer's callbacks to the
 * send methods. The pending reply and the sticker state live here, and refreshComposer() must
 * follow each change to them. Show, window, focus and lifecycle events lead to
 * updateReaderActive() or markAsRead(), which both depend on memberSees(). Coroutines that need
 * the screen after a suspension check a LifeToken first.
 */
#include "app/screens/dm/chat_room_screen.h"

#include "app/chat/chat_channels.h"
#include "app/chat/chat_connection.h"
#include "app/screens/dm/chat_dialogs.h"
#include "app/chat/chat_media_format.h"
#include "app/chat/chat_read_mark.h"
#include "app/screens/dm/widgets/reply_quote.h"
#include "app/screens/dm/message_list/channel_notice.h"
#include "app/screens/dm/message_list/message_list_pane.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/chat_composer.h"
#include "app/screens/dm/todo/chat_todo_actions.h"
#include "app/screens/dm/todo/todo_panel.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <velmora/services/file_selector.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

namespace vl {

namespace {

using kit::theme::currentTheme;

QToolButton* barButton(QWidget* parent, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumSize(40, 40);
    b->setIconSize(QSize(22, 22));
    // The radius is half of the 40 pixel side, so the ring around a button of the minimum size is
    // a circle.
    kit::ui::drawFocusRing(b, 20);
    return b;
}

} // namespace

ChatRoomScreen::ChatRoomScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("chat_room"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: back, title, the operator's announcement, channel information.
    auto* barWidget = new QWidget(this);
    barWidget->setObjectName(QStringLiteral("chat_title_bar"));
    barWidget->setFixedHeight(56);
    auto* bar = new QHBoxLayout(barWidget);
    bar->setContentsMargins(4, 0, 4, 0);
    auto* back = barButton(barWidget, QStringLiteral("chat_back"));
    connect(back, &QToolButton::clicked, this, [this] { goBack(); });
    title_ = new QLabel(barWidget);
    title_->setObjectName(QStringLiteral("chat_title"));
    title_->setTextFormat(Qt::PlainText);
    announceButton_ = barButton(barWidget, QStringLiteral("chat_announce"));
    // announce_ is looked up at the click, not captured, so an action set later by
    // setAnnouncementAction() is the one that runs.
    connect(announceButton_, &QToolButton::clicked, this, [this] {
        if (announce_)
            announce_();
    });
    infoButton_ = barButton(barWidget, QStringLiteral("chat_info"));
    connect(infoButton_, &QToolButton::clicked, this, [this] {
        // Both the slot and the router inside it can be null; the click then does nothing.
        if (kit::router::Router* r = router_ ? router_->data() : nullptr)
            kit::startDetached("chat_room", [](kit::router::Router* r, QString location) -> QCoro::Task<> {
                auto pushing = r->push(location);
                co_await std::move(pushing);
            }(r, QStringLiteral("/dm/") + channelId_ + QStringLiteral("/settings")));
    });
    bar->addWidget(back);
    bar->addWidget(title_, 1);
    findTodos_ = barButton(barWidget, QStringLiteral("chat_find_todos"));
    bar->addWidget(findTodos_);
    bar->addWidget(announceButton_);
    bar->addWidget(infoButton_);
    column->addWidget(barWidget);
    bindStyle(barWidget, [back, this, barWidget](const kit::theme::ThemeData& t) {
        auto& icons = kit::ui::IconFont::instance();
        const QColor fg = QColor::fromRgba(t.colors.onSurface);
        back->setIcon(icons.icon(QStringLiteral("arrow-left"), fg, 22));
        announceButton_->setIcon(icons.icon(QStringLiteral("megaphone"), fg, 22));
        findTodos_->setIcon(icons.icon(QStringLiteral("sparkles"), fg, 22));
        infoButton_->setIcon(icons.icon(QStringLiteral("info"), fg, 22));
        title_->setFont(t.font(kit::theme::TextRole::TitleLarge));
        barWidget->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the background and the border off the buttons and the title inside
        // the bar.
        barWidget->setStyleSheet(
            QStringLiteral("#chat_title_bar { background: %1; border-bottom: 1px solid %2; }")
                .arg(QColor::fromRgba(t.colors.surface).name(), QColor::fromRgba(t.colors.outlineVariant).name()));
    });
    // refreshFrame() writes to title_ and announceButton_, so both must exist before this binding.
    // It is called here because the fallback title and the frozen line are translated texts.
    bindTexts(this, [back, this](const AppLocalizations& l) {
        back->setAccessibleName(l.chatBack());
        back->setToolTip(l.chatBack());
        findTodos_->setAccessibleName(l.chatTodoFind());
        findTodos_->setToolTip(l.chatTodoFind());
        announceButton_->setAccessibleName(l.chatSendAnnouncement());
        announceButton_->setToolTip(l.chatSendAnnouncement());
        infoButton_->setAccessibleName(l.chatChannelInfo());
        refreshFrame();
    });

    errorRow_ = new QWidget(this);
    errorRow_->setObjectName(QStringLiteral("chat_load_error"));
    auto* errorLayout = new QHBoxLayout(errorRow_);
    auto* errorText = new QLabel(errorRow_);
    bindText(errorText, [](const AppLocalizations& l) { return l.chatLoadFailed(); });
    errorLayout->addWidget(errorText, 1);
    auto* retry = new QPushButton(errorRow_);
    retry->setObjectName(QStringLiteral("chat_load_retry"));
    bindText(retry, [](const AppLocalizations& l) { return l.chatRetry(); });
    kit::ui::drawFocusRing(retry);
    connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("chat_room", messages().load()); });
    errorLayout->addWidget(retry);
    // onMessages() shows the row when a load has failed and there are no messages to display.
    errorRow_->hide();
    column->addWidget(errorRow_);

    // The conversation: the notice banner, painted rows, paging, the read divider, jumps and reactions.
    pane_ = new MessageListPane(container_, channelId_, this);
    connect(pane_, &MessageListPane::replyRequested, this, [this](const MessageDto& message) { startReply(message); });
    // The channel's suggested to-dos sit between the notice and the conversation.
    todoActions_ = new ChatTodoActions(container_, router_, channelId_, this);
    todoActions_->setJumpToMessage([this](const QString& id) { jumpToMessage(id); });
    auto* todoPanel = new TodoPanel(this);
    todoActions_->attachPanel(todoPanel);
    if (NoticeBanner* notice = pane_->noticeBanner()) {
        // The banner moves out of the pane so that the panel can sit below it.
        notice->setParent(this);
        column->addWidget(notice);
        // setParent() hides a widget, so the banner has to be made visible again, provided there
        // is a notice to show.
        notice->setVisible(pane_->noticeBanner()->hasNotice());
    }
    column->addWidget(todoPanel);
    // The pane is the only item in the column with a stretch, so it takes the height the other
    // rows leave. The order of the addWidget() calls is the order on screen.
    column->addWidget(pane_, 1);
    // The action used until setAnnouncementAction() puts another in its place.
    announce_ = [this] { kit::startDetached("chat_room", pane_->showAdminMessageDialog()); };
    connect(findTodos_, &QToolButton::clicked, this,
            [this] { kit::startDetached("chat_todo", todoActions_->findTodos()); });
    // The button is disabled while an analysis runs, so it cannot start a second one.
    connect(todoActions_, &ChatTodoActions::analyzingChanged, findTodos_,
            [this](bool busy) { findTodos_->setEnabled(!busy); });

    typing_ = new QLabel(this);
    typing_->setObjectName(QStringLiteral("chat_typing"));
    typing_->setTextFormat(Qt::PlainText);
    typing_->setContentsMargins(12, 2, 12, 2);
    typing_->hide();
    column->addWidget(typing_);
    frozenLine_ = new QLabel(this);
    frozenLine_->setObjectName(QStringLiteral("chat_frozen"));
    frozenLine_->setAlignment(Qt::AlignCenter);
    frozenLine_->setContentsMargins(8, 6, 8, 6);
    frozenLine_->hide();
    column->addWidget(frozenLine_);

    ChatComposer::Actions actions;
    actions.changed = [this](const QString& text) { onTextChanged(text); };
    actions.send = [this] { sendMessage(); };
    actions.attach = [this] { openAttachSheet(); };
    actions.stickers = [this] { toggleStickerPanel(); };
    actions.fieldTapped = [this] {
        if (stickerOpen_) {
            // Changed before the refresh, because refreshComposer() works out the panel's
            // visibility from this flag.
            stickerOpen_ = false;
            refreshComposer();
        }
    };
    actions.cancelReply = [this] {
        replyTo_.reset();
        refreshComposer();
    };
    composer_ = new ChatComposer(std::move(actions), this);
    column->addWidget(composer_);
    stickerPanel_ = new StickerPanel([this](const QString& id) { sendSticker(id); }, this);
    stickerPanel_->hide();
    column->addWidget(stickerPanel_);

    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        typing_->setStyleSheet(QStringLiteral("color: %1").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
        frozenLine_->setStyleSheet(QStringLiteral("background: %1; color: %2")
                                       .arg(QColor::fromRgba(t.colors.surfaceContainerHigh).name(),
                                            QColor::fromRgba(t.colors.onSurfaceVariant).name()));
    });

    // The read mark of the member at opening, or once the channel reaches the list.
    // (the list works out the mark itself; the room marks the channel read once it is listed).
    if (!channel()) {
        // The room can be open before its channel is in the list. Title and composer then fill in
        // through onChannels(), while the read mark waits for this separate subscription.
        waitingForChannel_ = true;
        channelWait_ = container_.listen(chatChannelsProvider, [this](const ChatChannelList*, const ChatChannelList&) {
            const ChannelDto* c = channel();
            if (!c || !waitingForChannel_)
                return;
            // The subscription lives on until the next turn of the event loop; clearing the flag
            // now makes further list changes pass by in the meantime.
            waitingForChannel_ = false;
            // Worked out before markAsRead() runs, while the channel is still as it came into the
            // list. Only whether a mark existed is carried over.
            const auto mark = initialReadMark(*c, container_.read(currentChatUserIdProvider));
            // Resetting at once could destroy this callback while it is still running, so the
            // reset is posted. With this as the context, it is dropped if the screen goes first.
            QTimer::singleShot(0, this, [this] { channelWait_.reset(); });
            QTimer::singleShot(0, this, [this, hadMark = mark.has_value()] {
                markAsRead();
                if (hadMark)
                    maybeExpireReadMark();
            });
        });
    }

    // The subscriptions come after the widgets, because their callbacks write to the error row,
    // the typing line, the title and the composer.
    state_ = container_.listen(
        chatMessagesProvider(channelId_),
        [this](const ChatMessagesState* previous, const ChatMessagesState& next) { onMessages(previous, next); }, true);
    channels_ = container_.listen(
        chatChannelsProvider, [this](const ChatChannelList*, const ChatChannelList&) { onChannels(); }, true);
    // The title, the reply label and the typing line take names from the directory, so a change
    // there refreshes the same things as a change of the channels.
    directory_ = container_.listen(
        userDirectoryProvider, [this](const auto*, const auto&) { onChannels(); }, false);
    auto realtime = container_.read(messengerRealtimeProvider);
    // For an event of another kind get_if gives null and the event is passed over; a removal
    // counts only when it carries this room's id. The token stops the handler once the screen is
    // gone.
    events_ = realtime->events().add([this, token = guard_.token()](const RealtimeEvent& event) {
        const auto* removed = std::get_if<ChannelRemovedEvent>(&event);
        if (token && removed && removed->channelId == channelId_)
            onChannelRemoved(removed->reason);
    });
    // Whether live messages may be marked read follows the active window at once.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        // Before the first show there is no reader state to correct; showEvent() posts the first
        // update itself.
        if (firstShown_)
            updateReaderActive();
    });
    // Focus watcher: whether keyboard focus is inside the room; entering marks read.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that focus went nowhere or left the application, which counts as
        // outside. isAncestorOf() does not include the room itself, so that is compared
        // separately.
        const bool inside = now && (now == this || isAncestorOf(now));
        // Moves from one widget to another within the room end here; only crossing its edge
        // changes the flag.
        if (inside == hasFocus_)
            return;
        hasFocus_ = inside;
        if (inside)
            markAsRead();
    });
}

ChatRoomScreen::~ChatRoomScreen() {
    if (auto* w = window(); w && w != this)
        w->removeEventFilter(this);
    // Dropped before the members are destroyed, so that neither callback can run on a
    // half-destroyed screen.
    events_.reset();
    channelWait_.reset();
    // Withdraws this screen as a reader. The check for existence keeps closing a room from being
    // what brings its provider to life.
    if (container_.exists(chatMessagesProvider(channelId_)))
        messages().setReaderActive(this, false);
}

// Fetched at each call and not stored, so no reference is kept to a notifier that may have been
// replaced.
ChatMessagesNotifier& ChatRoomScreen::messages() { return container_.notifier(chatMessagesProvider(channelId_)); }

// Searches the list from the front and gives null while the channel is not listed. The pointer
// leads into the list that was read: use it at once, and do not keep it across a list change or a
// co_await.
const ChannelDto* ChatRoomScreen::channel() const {
    const ChatChannelList& list = container_.read(chatChannelsProvider);
    for (const auto& c : list)
        if (c.id == channelId_)
            return &c;
    return nullptr;
}

QString ChatRoomScreen::userId() const { return container_.read(currentChatUserIdProvider).value_or(QString()); }

bool ChatRoomScreen::frozen() const {
    const ChannelDto* c = channel();
    // A channel that is not listed counts as not frozen, and in the same way isOperator() answers
    // false for it.
    return c && c->isFrozen;
}

bool ChatRoomScreen::isOperator() const {
    const ChannelDto* c = channel();
    return c && c->amOperator();
}

void ChatRoomScreen::watchLifecycle() { followLifecycle(this, lifecycle_, &ChatRoomScreen::onLifecycle); }

void ChatRoomScreen::onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::Paused || state == AppLifecycleState::Detached) {
        // Lets go of the connection that the first show or the last resume acquired. Pausing and
        // resuming must stay balanced with the acquire in showEvent().
        connection_.release();
        updateReaderActive();
    } else if (state == AppLifecycleState::Resumed) {
        connection_.acquire();
        // A first page that failed is tried again when the member comes back.
        if (container_.read(chatMessagesProvider(channelId_)).loadFailed)
            kit::startDetached("chat_room", messages().load());
        if (hasFocus_)
            markAsRead();
        updateReaderActive();
    }
}

// The button is visible only to an operator and only with a non-empty action, so the frame is
// refreshed with each change; passing an empty function hides the button.
void ChatRoomScreen::setAnnouncementAction(std::function<void()> action) {
    announce_ = std::move(action);
    refreshFrame();
}

void ChatRoomScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchLifecycle();
    if (firstShown_) {
        // Shown again (its tab picked, a screen above it closed): what it shows now is read.
        QTimer::singleShot(0, this, [this] { updateReaderActive(); });
        return;
    }
    firstShown_ = true;
    // By the first show the room has its place in a window. eventFilter() needs that window's
    // events, since activation and minimising happen to the window and not to the room.
    window()->installEventFilter(this);
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        connection_.acquire();
        // An unlisted channel cannot be marked yet, so it is fetched instead; when it arrives in
        // the list, the subscription from the constructor does the marking.
        if (channel())
            markAsRead();
        else
            ensureChannelLoaded();
        todoActions_->loadTodos();
        updateReaderActive();
    });
}

void ChatRoomScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden with its tab or under another screen: nothing arriving now counts as read. Said at once, so no
    // message that arrives before the next turn of the loop is marked.
    if (firstShown_)
        updateReaderActive();
}

bool ChatRoomScreen::eventFilter(QObject* watched, QEvent* event) {
    // Posted so that the check runs after Qt has delivered the event. Several events in a row each
    // post a check, and each simply states the situation at that moment.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate ||
        event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, [this] { updateReaderActive(); });
    return QWidget::eventFilter(watched, event);
}

bool ChatRoomScreen::memberSees() const {
    // isVisible() is false when any parent is hidden, as with a tab that is not picked. Qt still
    // counts the contents of a minimised window as visible, so that is asked for separately.
    const QWidget* w = window();
    return isVisible() && w->isActiveWindow() && !w->isMinimized();
}

void ChatRoomScreen::updateReaderActive() {
    const bool active = memberSees();
    // With no provider there is no reader to withdraw. A room that is seen goes on regardless.
    if (!active && !container_.exists(chatMessagesProvider(channelId_)))
        return;
    // The screen passes itself as the reader, and its destructor withdraws the same one.
    messages().setReaderActive(this, active);
    if (active)
        markAsRead();
}

// Read marks go only while the member can see the room: shown, in the active window, not minimised.
void ChatRoomScreen::markAsRead() {
    // Tested here for all callers: focus changes, new messages and a resume can each happen while
    // the room is out of sight.
    if (!memberSees())
        return;
    kit::startDetached("chat_room", messages().markAsRead());
}

void ChatRoomScreen::ensureChannelLoaded() {
    if (channel())
        return;
    std::shared_ptr<MessengerApi> api;
    // This read happens outside the coroutine, whose own try block would not catch what it throws.
    try {
        api = container_.read(messengerApiProvider);
    } catch (const std::exception& error) {
        qWarning("[chat_room] getChannel failed: %s", error.what());
        return;
    }
    // The coroutine holds its own shared_ptr, so the API lasts until the request is over even if
    // the room closes. self is a plain pointer and may be used only after the token has been
    // checked.
    kit::startDetached("chat_room",
                       [](ChatRoomScreen* self, kit::LifeToken alive, std::shared_ptr<MessengerApi> api,
                          QString channelId) -> QCoro::Task<> {
                           try {
                               auto fetching = api->getChannel(channelId);
                               const ChannelDto fetched = co_await std::move(fetching);
                               // Adding the channel to the shared list is enough: the room's
                               // listeners then set the title, update the composer and mark the
                               // channel read.
                               if (alive)
                                   self->container_.notifier(chatChannelsProvider).upsertFromServer(fetched);
                           } catch (const std::exception& error) {
                               qWarning("[chat_room] getChannel failed: %s", error.what());
                           }
                       }(this, guard_.token(), api, channelId_));
}

void ChatRoomScreen::goBack() {
    kit::router::Router* r = router_ ? router_->data() : nullptr;
    if (!r)
        return;
    // A room reached without a page beneath it has nothing to pop, so the way back leads to the
    // list.
    if (r->canPop())
        r->pop();
    else
        r->go(QStringLiteral("/dm"));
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
    // An unknown reason gives no text, but the room is still left. The snack bar is attached to
    // the window, because the room itself goes away with the next step.
    if (!text.isEmpty())
        kit::ui::showSnackBar(QPointer<QWidget>(window()), {text, 4000});
    if (kit::router::Router* r = router_ ? router_->data() : nullptr)
        r->go(QStringLiteral("/dm"));
}

void ChatRoomScreen::onChannels() {
    refreshFrame();
    refreshComposer();
    // The names in the typing line may have changed with the directory, so the line is rendered
    // again from the current state.
    if (container_.exists(chatMessagesProvider(channelId_)))
        renderTyping(container_.read(chatMessagesProvider(channelId_)));
}

void ChatRoomScreen::refreshFrame() {
    const AppLocalizations& l = currentLocalizations();
    const ChannelDto* c = channel();
    QString name;
    if (c) {
        const auto directory = container_.read(userDirectoryProvider);
        name = channelDisplayName(*c, container_.read(currentChatUserIdProvider), directory.valueOrNull(), l);
    }
    // The general title stands in while the channel is not listed, or when it yields no name.
    title_->setText(name.isEmpty() ? l.chatRoomTitle() : name);
    announceButton_->setVisible(isOperator() && announce_);
    // The text binding that calls this method is set up before frozenLine_ is created, so null has
    // to be allowed for.
    if (frozenLine_) {
        frozenLine_->setText(QStringLiteral("🔒 ") + l.chatFrozen());
        frozenLine_->setVisible(frozen());
    }
}

void ChatRoomScreen::refreshComposer() {
    if (!composer_)
        return;
    const AppLocalizations& l = currentLocalizations();
    std::optional<QString> label;
    std::optional<QString> preview;
    if (replyTo_) {
        const auto directory = container_.read(userDirectoryProvider);
        label = l.chatReplyTo(memberDisplayName(replyTo_->senderId.value_or(QString()), directory.valueOrNull()));
        preview = replyPreviewText(l, ReplyPreviewDto::of(*replyTo_));
    }
    // A lock hides the panel but leaves stickerOpen_ as it is, so the panel can return when the
    // lock ends. The composer and the panel get the same value and cannot disagree.
    const bool open = stickerOpen_ && !locked();
    composer_->setState(label, preview, open, frozen(), isOperator());
    stickerPanel_->setVisible(open);
}

void ChatRoomScreen::onMessages(const ChatMessagesState* previous, const ChatMessagesState& next) {
    // A failed load is reported only when there is nothing to read; with messages on screen the
    // row stays hidden.
    errorRow_->setVisible(next.loadFailed && next.messages.isEmpty());
    renderTyping(next);
    // Only a different number of messages marks read: going from 20 to 21 does, while a typing
    // change at 20 does not. The first state, with no previous one, counts as a change.
    if (hasFocus_ && !next.messages.isEmpty() && (!previous || previous->messages.size() != next.messages.size()))
        markAsRead();
}

std::optional<QString> ChatRoomScreen::readMarkId() const { return pane_->readMarkId(); }

std::optional<QString> ChatRoomScreen::firstUnreadId() const {
    if (!container_.exists(chatMessagesProvider(channelId_)))
        return std::nullopt;
    // The prefix is needed: inside the class the plain name finds this method, which takes no
    // arguments, and hides the free function.
    return vl::firstUnreadId(container_.read(chatMessagesProvider(channelId_)).messages, pane_->readMarkId(), userId());
}

void ChatRoomScreen::clearReadMark() { pane_->clearReadMark(); }

void ChatRoomScreen::maybeExpireReadMark() { pane_->maybeExpireReadMark(); }

void ChatRoomScreen::jumpToMessage(const QString& messageId) {
    kit::startDetached("chat_room", pane_->jumpToMessage(messageId));
}

void ChatRoomScreen::renderTyping(const ChatMessagesState& state) {
    const AppLocalizations& l = currentLocalizations();
    const auto directory = container_.read(userDirectoryProvider);
    // Who is typing, by directory name or id.
    QStringList names;
    for (const auto& id : state.typingUserIds) {
        const auto* entry = UserDirectoryLookup::findByStringId(directory, id);
        // Someone the directory does not know, or whose entry has an empty name, appears by id, so
        // the line never lists a blank.
        names << (entry && !entry->name.isEmpty() ? entry->name : id);
    }
    typing_->setVisible(!names.isEmpty());
    typing_->setText(l.chatIsTyping(names.join(QStringLiteral(", "))));
}

void ChatRoomScreen::onTextChanged(const QString& text) {
    // Deleting the last character ends the typing state. Each other change calls startTyping()
    // again; nothing here limits how often.
    if (text.isEmpty())
        messages().endTyping();
    else
        messages().startTyping();
}

std::optional<ReplyPreviewDto> ChatRoomScreen::takeReply() {
    if (!replyTo_)
        return std::nullopt;
    // The preview is made before the reset, since replyTo_ is its source. Clearing it and
    // refreshing the composer make sure that one reply goes with one message and not with the next
    // one too.
    const ReplyPreviewDto preview = ReplyPreviewDto::of(*replyTo_);
    replyTo_.reset();
    refreshComposer();
    return preview;
}

void ChatRoomScreen::startReply(const MessageDto& message) {
    // Keeps a copy, so the reply does not depend on the message staying in the list. A reply
    // already begun is replaced.
    replyTo_ = message;
    stickerOpen_ = false;
    refreshComposer();
    composer_->field()->setFocus(Qt::OtherFocusReason);
}

void ChatRoomScreen::sendMessage() {
    // Checked before takeText(), so a locked room leaves the draft in the field.
    if (locked())
        return;
    const QString text = composer_->takeText();
    // Leaving here, before clearReadMark() and takeReply(), keeps the divider and the pending
    // reply when there is nothing to send.
    if (text.isEmpty())
        return;
    // A text leaves the list where the member has it; only a sticker goes to the end.
    clearReadMark();
    kit::startDetached("chat_room", messages().sendText(text, takeReply()));
}

void ChatRoomScreen::toggleStickerPanel() {
    if (locked())
        return;
    if (!stickerOpen_) {
        // Opening the panel takes focus out of the text field. Only a widget inside the room loses
        // it; focus elsewhere in the application is left alone, and closing the panel does not
        // give it back.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
    }
    stickerOpen_ = !stickerOpen_;
    refreshComposer();
}

// Ends the divider, closes the panel and sends, in that order. Unlike a text, a sticker also moves
// the list to its end.
void ChatRoomScreen::sendSticker(const QString& id) {
    if (locked())
        return;
    clearReadMark();
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    stickerOpen_ = false;
    refreshComposer();
    // The arguments are evaluated before the coroutine is entered, so the pending reply is taken
    // and cleared at once and a quick second sticker cannot carry it again.
    kit::startDetached("chat_room",
                       [](ChatRoomScreen* self, kit::LifeToken alive, QCoro::Task<> sending) -> QCoro::Task<> {
                           // The scroll is asked for twice, before the wait and again once sending
                           // is over, so a list that has grown in between still ends at the
                           // bottom.
                           if (alive)
                               self->pane_->scrollToBottomAfterFrame();
                           co_await std::move(sending);
                           if (alive)
                               self->pane_->scrollToBottomAfterFrame();
                       }(this, guard_.token(), messages().sendSticker(id, takeReply())));
}

void ChatRoomScreen::openAttachSheet() {
    if (locked())
        return;
    auto* sheet = new kit::ui::BottomSheet(this);
    sheet->setObjectName(QStringLiteral("chat_attach_sheet"));
    sheet->panel()->setProperty("variant", "sheet");
    auto* content = new QWidget(sheet);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 16);
    layout->setSpacing(0);
    const AppLocalizations& l = currentLocalizations();
    const QColor fg = QColor::fromRgba(currentTheme().colors.onSurface);
    // Becomes null when the sheet is destroyed, so a click that comes late finds nothing to
    // finish.
    QPointer<kit::ui::BottomSheet> guard(sheet);
    const auto entry = [&](const QString& name, const QString& icon, const QString& text, int choice) {
        auto* button = new QPushButton(kit::ui::IconFont::instance().icon(icon, fg, 22), text, content);
        button->setObjectName(name);
        button->setProperty("variant", "text");
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 12px 16px;"));
        kit::ui::drawFocusRing(button);
        // The handler outlives this method, so it holds the guard and the choice by value. The
        // helper around it may capture by reference, because it is used only within this method.
        connect(button, &QPushButton::clicked, sheet, [guard, choice] {
            if (guard)
                guard->finish(choice);
        });
        layout->addWidget(button);
    };
    // The numbers are the contract with the coroutine below: 0 stands for media, and anything else
    // is treated as a file.
    entry(QStringLiteral("attach_media"), QStringLiteral("image"), l.chatPhotoOrVideo(), 0);
    entry(QStringLiteral("attach_file"), QStringLiteral("paperclip"), l.chatFile(), 1);
    sheet->setContent(content);
    kit::startDetached("chat_room",
                       [](ChatRoomScreen* self, kit::LifeToken alive, kit::ui::BottomSheet* sheet) -> QCoro::Task<> {
                           auto choosing = sheet->execFor<int>();
                           const std::optional<int> chosen = co_await std::move(choosing);
                           // The choice is empty when the sheet closes without one. The token
                           // comes first, since the room may have gone while the sheet was open.
                           if (!alive || !chosen)
                               co_return;
                           // Choice 0 opens the picker with the media filter, choice 1 without a
                           // filter.
                           self->pickFile(*chosen == 0);
                       }(this, guard_.token(), sheet));
}

void ChatRoomScreen::pickFile(bool media) {
    auto* selector = PlatformServices::fileSelector();
    if (!selector)
        return;
    services::OpenFilesOptions options;
    // The filter is added only for photos and videos; for a file the options stay at their
    // defaults.
    if (media)
        options.filters = {{currentLocalizations().chatPhotoOrVideo(),
                            {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.heic", "*.bmp", "*.mp4", "*.mov",
                             "*.webm", "*.m4v", "*.avi", "*.mkv"}}};
    kit::startDetached("chat_room",
                       [](services::FileSelector* selector, services::OpenFilesOptions options, ChatRoomScreen* self,
                          kit::LifeToken alive) -> QCoro::Task<> {
                           QStringList paths;
                           try {
                               auto task = selector->openFiles(options);
                               paths = co_await std::move(task);
                           } catch (...) {
                               co_return; // a picker failure is not reported
                           }
                           // The picker hands back a list, but only its first path is sent.
                           if (alive && !paths.isEmpty())
                               self->sendPickedPath(paths.front());
                       }(selector, options, this, guard_.token()));
}

void ChatRoomScreen::sendPickedPath(const QString& path) {
    // The picker can stay open for a long time; if the room has been hidden meanwhile, the choice
    // is dropped and not sent unseen.
    if (!isVisible())
        return;
    const QFileInfo info(path);
    // The size decides before anything is read, so a huge file is never loaded.
    if (!chatFileFits(info.size())) {
        const AppLocalizations& l = currentLocalizations();
        kit::startDetached("chat_room", showServiceNoticeDialog(this, l.chatFileTooLarge(), l.chatConfirm()));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    sendPickedFile(file.readAll(), info.fileName());
}

void ChatRoomScreen::sendPickedFile(QByteArray bytes, const QString& fileName) {
    if (!isVisible())
        return;
    // Repeated although sendPickedPath() has tested the size: the file may have grown before it
    // was read, and bytes handed in directly have not been tested at all.
    if (!chatFileFits(bytes.size())) {
        const AppLocalizations& l = currentLocalizations();
        kit::startDetached("chat_room", showServiceNoticeDialog(this, l.chatFileTooLarge(), l.chatConfirm()));
        return;
    }
    // A file is never a reply, and leaves the divider and the list where they are.
    kit::startDetached("chat_room", messages().sendFile(std::move(bytes), fileName));
}

} // namespace vl

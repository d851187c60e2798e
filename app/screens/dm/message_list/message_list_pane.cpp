/*
 * Shows one channel's messages under a notice banner and keeps them in step with the app's
 * providers. The constructor builds the widgets, then listens to channels, directory, user,
 * preferences and messages; their changes lead to rebuild, which makes the rows again and holds
 * the scroll position. The list's signals start detached coroutines that jump, react or show
 * reactors. The pane can be destroyed while one of them waits, so code that touches it afterwards
 * first checks a token from guard_. jumping_, firstLoadSeen_ and the read mark decide when a
 * scroll may move the list, load older pages or end the unread divider.
 */
#include "app/screens/dm/message_list/message_list_pane.h"

#include "app/api/messenger_api.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"
#include "app/chat/chat_errors.h"
#include "app/images/user_avatar.h"
#include "app/chat/chat_files.h"
#include "app/screens/dm/widgets/chat_file_download.h"
#include "app/screens/dm/message_list/channel_notice.h"
#include "app/screens/dm/widgets/chat_image_viewer.h"
#include "app/screens/dm/widgets/media_players.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/chat/reactions/reaction_catalogue.h"
#include "app/screens/dm/reactions/reaction_views.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/state/wide_prefs_controller.h"
#include "app/util/layout.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar_host.h"

#include <velmora/services/url_launcher.h>

#include <QCoroTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

namespace vl {

namespace {

// A zero sleep still goes through the event loop, so queued layout and paint work can run before
// the caller goes on.
QCoro::Task<> nextFrame() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

} // namespace

MessageListPane::MessageListPane(kit::ProviderContainer& container, QString channelId, QWidget* parent)
    : QWidget(parent), container_(container), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("message_list_pane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    notice_ = new NoticeBanner(this);
    notice_->hide();
    connect(notice_, &NoticeBanner::toggled, this, [this] {
        noticeCollapsed_ = !noticeCollapsed_;
        notice_->setCollapsed(noticeCollapsed_);
    });
    column->addWidget(notice_);

    // The stack shows one of three pages at a time: loading, empty text or the list. rebuild picks
    // which.
    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    loading_ = new QWidget(body);
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* bar = new QProgressBar(loading_);
    bar->setObjectName(QStringLiteral("message_list_loading"));
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(120);
    bar->setTextVisible(false);
    loadingLayout->addWidget(bar, 0, Qt::AlignCenter);
    empty_ = new QLabel(currentLocalizations().mlNoMessages(), body);
    empty_->setObjectName(QStringLiteral("message_list_empty"));
    empty_->setAlignment(Qt::AlignCenter);
    list_ = new MessageListView(&container_, body);
    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    column->addWidget(body, 1);

    // A pending message without a failure, or one marked failed with no stored cause, gets an
    // empty text.
    list_->setFailureText([](const PendingMessage& p) {
        return p.failed && p.failure ? chatErrorMessage(currentLocalizations(), p.failure, QString()) : QString();
    });
    connect(list_, &MessageListView::scrolled, this, &MessageListPane::onScroll);
    connect(list_, &MessageListView::reactionPickRequested, this,
            [this](const QString& id) { kit::startDetached("message_list", pickReaction(id)); });
    connect(list_, &MessageListView::reactionToggled, this, [this](const QString& id, const QString& emoji) {
        kit::startDetached("message_list", react(id, emoji, std::nullopt));
    });
    connect(list_, &MessageListView::reactorsRequested, this,
            [this](const QString& id) { kit::startDetached("message_list", showReactors(id)); });
    connect(list_, &MessageListView::quoteActivated, this,
            [this](const QString& id) { kit::startDetached("message_list", jumpToMessage(id)); });
    connect(list_, &MessageListView::linkActivated, this, [](const QString& url) {
        const QUrl u(url);
        const QString s = u.scheme().toLower();
        if (s != QLatin1String("http") && s != QLatin1String("https"))
            return;
        if (auto* launcher = PlatformServices::urlLauncher())
            kit::startDetached("message_list", launcher->launch(u));
    });
    connect(list_, &MessageListView::fileActivated, this, &MessageListPane::openFile);
    connect(list_, &MessageListView::retryRequested, this,
            [this](const QString& id) { kit::startDetached("message_list", messages().retry(id)); });
    connect(list_, &MessageListView::discardRequested, this, [this](const QString& id) { messages().discard(id); });

    readMarkTimer_.setSingleShot(true);
    connect(&readMarkTimer_, &QTimer::timeout, this, &MessageListPane::clearReadMark);
    highlightTimer_.setSingleShot(true);
    connect(&highlightTimer_, &QTimer::timeout, this, &MessageListPane::endJump);

    // Read before the read mark, because channel() searches channelList_ and would find nothing in
    // an empty copy.
    channelList_ = container_.read(chatChannelsProvider);
    readMarkId_ = (channel() ? initialReadMark(*channel(), container_.read(currentChatUserIdProvider)) : std::nullopt);
    // Tells "no channel known yet" from "channel known, but nothing to mark". While it is false,
    // the channel listener below may still set the mark once.
    readMarkSet_ = channel() != nullptr;

    // The listeners come after the widgets are built, since their callbacks run rebuild, which
    // uses the banner, the stack and the list. The new channel list is stored first so that
    // channel() already searches it.
    channels_ = container_.listen(chatChannelsProvider, [this](const ChatChannelList*, const ChatChannelList& next) {
        channelList_ = next;
        if (!readMarkSet_ && channel()) {
            // The channel arrived after the room opened: its read mark now anchors the divider.
            readMarkSet_ = true;
            readMarkId_ =
                (channel() ? initialReadMark(*channel(), container_.read(currentChatUserIdProvider)) : std::nullopt);
            // Deferred to the event loop so that the check sees the list after the rebuild below
            // has laid out its rows.
            if (readMarkId_)
                QTimer::singleShot(0, this, [this] { maybeExpireReadMark(); });
        }
        rebuild();
    });
    directory_ = container_.listen(userDirectoryProvider, [this](const kit::AsyncValue<UserDirectory>*,
                                                                 const kit::AsyncValue<UserDirectory>&) { rebuild(); });
    user_ = container_.listen(currentChatUserIdProvider,
                              [this](const std::optional<QString>*, const std::optional<QString>&) { rebuild(); });
    prefs_ = container_.listen(
        widePrefsProvider, [this](const kit::AsyncValue<WidePrefs>*, const kit::AsyncValue<WidePrefs>&) { rebuild(); });
    state_ = container_.listen(
        chatMessagesProvider(channelId_),
        [this](const ChatMessagesState* previous, const ChatMessagesState& next) { onStateChanged(previous, next); },
        true);
}

MessageListPane::~MessageListPane() = default;

ChatMessagesNotifier& MessageListPane::messages() { return container_.notifier(chatMessagesProvider(channelId_)); }

// Points into channelList_, so the result holds only until the next channel update replaces that
// list; copy what is needed before a co_await. Null while the channel is not in the list.
const ChannelDto* MessageListPane::channel() const {
    for (const auto& c : channelList_)
        if (c.id == channelId_)
            return &c;
    return nullptr;
}

void MessageListPane::snack(const QString& text) { kit::ui::showSnackBar(QPointer<QWidget>(window()), {text, 4000}); }

// Makes the whole view again from the providers' current values, so any listener can call it
// without passing what changed. The scroll position is measured before setRows and restored after
// layoutNow, as the new rows change the offsets.
void MessageListPane::rebuild() {
    const ChatMessagesState state = container_.read(chatMessagesProvider(channelId_));
    const auto directory = container_.read(userDirectoryProvider);
    const QString userId = container_.read(currentChatUserIdProvider).value_or(QString());
    const ChannelDto* ch = channel();
    const QString noticeText = ch && ch->notice ? *ch->notice : QString();
    notice_->setVisible(!noticeText.isEmpty());
    notice_->setNotice(noticeText);
    notice_->setCollapsed(noticeCollapsed_);

    updatePreviews();
    list_->setMyUserId(userId);

    // Pending messages count as content: a first message still being sent in an empty channel
    // shows the list, not the empty text.
    if (state.messages.isEmpty() && state.pending.isEmpty()) {
        // A first page that failed leaves the room's retry line to speak.
        empty_->setText(state.loadFailed ? QString() : currentLocalizations().mlNoMessages());
        stack_->setCurrentWidget(state.isLoading ? loading_ : static_cast<QWidget*>(empty_));
        list_->setRows({});
        return;
    }
    // Keep what the member looks at in place when rows arrive above it.
    const bool atEnd = list_->offset() >= list_->maxExtent() - 2;
    QString anchorKey;
    int anchorTop = 0;
    // Remembers the top visible row by key, not by row number, since older messages put in above
    // shift the numbers. At the end there is no anchor, so the list can follow new messages.
    if (const QModelIndex top = list_->indexAt(QPoint(1, 1)); top.isValid() && !atEnd) {
        anchorKey = top.data(MessageListModel::KeyRole).toString();
        anchorTop = list_->visualRect(top).top();
    }
    const auto anchor = firstUnreadId(state.messages, readMarkId_, userId);
    list_->setRows(buildMessageRows(state, directory.valueOrNull(), userId, ch, anchor, currentLocalizations()));
    stack_->setCurrentWidget(list_);
    list_->layoutNow();
    if (!anchorKey.isEmpty()) {
        const int row = list_->messageModel()->rowOfKey(anchorKey);
        // Moves by as much as the anchor row has shifted. With offset 500, a row that stood at -10
        // and is now at 290 gives 500 + 290 + 10 = 800, which puts it back at -10. A row that is
        // gone leaves the offset as it is.
        if (row >= 0)
            list_->jumpTo(list_->offset() + list_->rowRect(row).top() - anchorTop);
    } else if (atEnd && !jumping_ && firstLoadSeen_) {
        list_->scrollToBottom();
    }
}

// Runs from rebuild and from resizeEvent, because the answer depends on the window's width as well
// as on the preferences. While the preferences have no value, the width alone decides.
void MessageListPane::updatePreviews() {
    // Previews are for wide windows, unless switched off in the desktop preferences.
    bool previews = isWideLayout(this);
    // Held here: valueOrNull points into the value read.
    const auto wide = container_.read(widePrefsProvider);
    if (const WidePrefs* prefs = wide.valueOrNull())
        previews = previews && prefs->linkPreview;
    list_->setShowPreviews(previews);
}

void MessageListPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePreviews();
}

void MessageListPane::onStateChanged(const ChatMessagesState* previous, const ChatMessagesState& next) {
    // Who is typing changes often and shows elsewhere: the rows stay as they are.
    const bool rowsChanged = !previous || previous->messages != next.messages || previous->pending != next.pending ||
                             previous->isLoading != next.isLoading || previous->loadFailed != next.loadFailed;
    if (rowsChanged)
        rebuild();
    // Set only after the rebuild above, so that rebuild does not scroll for the first page. This
    // runs once for the pane, at the first state that holds messages.
    if (!firstLoadSeen_ && !next.messages.isEmpty()) {
        firstLoadSeen_ = true;
        const auto firstUnread =
            firstUnreadId(next.messages, readMarkId_, container_.read(currentChatUserIdProvider).value_or(QString()));
        // Waits for the event loop so the rows have their places. The bottom comes first and stays
        // the position when there is no unread message or it cannot be revealed; the read mark is
        // checked last, against the final position.
        QTimer::singleShot(0, this, [this, firstUnread] {
            scrollToBottom();
            if (firstUnread)
                revealMessage(*firstUnread);
            maybeExpireReadMark();
        });
    }
    // Older pages or new messages during a highlight keep the highlighted message in place.
    if (list_->highlighted() && previous && previous->messages.size() != next.messages.size()) {
        // The highlight may end before this runs, hence the second check inside.
        QTimer::singleShot(0, this, [this] {
            if (list_->highlighted())
                list_->bringTo30(*list_->highlighted(), false);
        });
    }
}

// The read mark can expire during a jump too, but older pages are not loaded from here then,
// because jumpToMessage does its own paging. Otherwise loading starts within 50 pixels of the top.
void MessageListPane::onScroll() {
    maybeExpireReadMark();
    if (jumping_)
        return;
    if (list_->offset() <= list_->minExtent() + 50)
        kit::startDetached("message_list", messages().loadPrevious());
}

// Also marks the question as settled, so a channel that arrives later does not replace the given
// mark, even when that is none.
void MessageListPane::setReadMarkId(std::optional<QString> id) {
    readMarkSet_ = true;
    readMarkId_ = std::move(id);
    rebuild();
}

// Reached from the timer and usable directly, so it stops a running countdown. readMarkSet_ stays
// true, which keeps later channel updates from bringing the mark back.
void MessageListPane::clearReadMark() {
    readMarkTimer_.stop();
    if (!readMarkId_)
        return;
    readMarkId_.reset();
    rebuild();
}

// Starts a three-second countdown once the view is within 40 pixels of the end: with a maximum of
// 1000, from offset 960 on. A running countdown is not restarted by more scrolling, nor stopped by
// scrolling away. With no rows there is nothing read yet, so it waits.
void MessageListPane::maybeExpireReadMark() {
    if (!readMarkId_ || readMarkTimer_.isActive() || list_->messageModel()->rowCount() == 0)
        return;
    if (list_->offset() >= list_->maxExtent() - 40)
        readMarkTimer_.start(3000);
}

// Repeats over several turns of the event loop, because row heights can still change after a
// scroll and move the end. Started with 4, the first pass scrolls in any case; the later ones, 3
// to 1, go on only while the offset is not at the end.
void MessageListPane::scrollToBottomAfterFrame(int passes) {
    if (passes <= 0)
        return;
    QTimer::singleShot(0, this, [this, passes] {
        list_->layoutNow();
        if (list_->offset() != list_->maxExtent() || passes >= 4) {
            scrollToBottom();
            scrollToBottomAfterFrame(passes - 1);
        }
    });
}

// Does not load anything: false when the message is not among the loaded ones or the list cannot
// bring it into place.
bool MessageListPane::revealMessage(const QString& messageId) {
    const auto& loaded = container_.read(chatMessagesProvider(channelId_)).messages;
    const bool held = std::any_of(loaded.begin(), loaded.end(), [&](const MessageDto& m) { return m.id == messageId; });
    return held && list_->bringTo30(messageId, true);
}

// Polls every 20 ms until loading ends, the time limit passes or the pane is gone. The caller must
// check its own token afterwards, and may still find the state loading. The token is tested first,
// as container_ must not be read through a destroyed pane.
QCoro::Task<> MessageListPane::waitMessagesIdle() {
    auto token = guard_.token();
    QElapsedTimer waited;
    waited.start();
    while (token && container_.read(chatMessagesProvider(channelId_)).isLoading && waited.elapsed() < kIdleWaitMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// Loads older pages until the message is there, then highlights it and scrolls to it. The id is
// taken by value, since the signal's reference would not outlive the first wait.
QCoro::Task<> MessageListPane::jumpToMessage(QString id) {
    auto token = guard_.token();
    // Stops the countdown of an earlier jump, which would otherwise run endJump and clear jumping_
    // in the middle of this one.
    highlightTimer_.stop();
    jumping_ = true;
    auto contains = [this, &id] {
        const auto& loaded = container_.read(chatMessagesProvider(channelId_)).messages;
        return std::any_of(loaded.begin(), loaded.end(), [&](const MessageDto& m) { return m.id == id; });
    };
    // A load already running may bring the message, so each round waits for it and looks again
    // before asking for a page. The count goes up after each load, whether or not it brought
    // anything, so the loop ends after kJumpPages.
    for (int pages = 0; !contains() && pages < kJumpPages;) {
        co_await waitMessagesIdle();
        if (!token)
            co_return;
        if (contains() || !container_.read(chatMessagesProvider(channelId_)).hasPrevious)
            break;
        auto loading = messages().loadPrevious();
        co_await std::move(loading);
        ++pages;
        if (!token)
            co_return;
    }
    if (!contains()) {
        endJump();
        snack(currentLocalizations().mlJumpNotFound());
        co_return;
    }
    list_->setHighlighted(id);
    co_await nextFrame();
    if (!token)
        co_return;
    // On success jumping_ stays true until the highlight timer calls endJump, so landing near the
    // top does not start loading older pages. On failure it is cleared at once.
    if (list_->bringTo30(id, true)) {
        highlightTimer_.start(kHighlightMs);
    } else {
        endJump();
        snack(currentLocalizations().mlJumpNotFound());
    }
}

void MessageListPane::endJump() {
    highlightTimer_.stop();
    list_->setHighlighted(std::nullopt);
    jumping_ = false;
}

QCoro::Task<> MessageListPane::pickReaction(QString messageId) {
    const kit::LifeToken alive = guard_.token();
    const std::optional<QString> result = co_await showReactionPicker(this);
    if (!alive || !result)
        co_return;
    // The picker can return a reply choice in place of an emoji. The message is looked up again by
    // id after the wait; if it is no longer loaded, no reply is requested.
    if (*result == reactionReplyChoice()) {
        for (const auto& m : container_.read(chatMessagesProvider(channelId_)).messages)
            if (m.id == messageId)
                emit replyRequested(m);
        co_return;
    }
    co_await react(messageId, *result, true);
}

// A press on a chip passes no wanted state, a pick from the picker passes true. A failure is shown
// while the pane lives and dropped silently once it is gone.
QCoro::Task<> MessageListPane::react(QString messageId, QString emoji, std::optional<bool> on) {
    const kit::LifeToken alive = guard_.token();
    try {
        auto toggling = messages().toggleReaction(messageId, emoji, on);
        co_await std::move(toggling);
    } catch (...) {
        if (alive) {
            const AppLocalizations& l = currentLocalizations();
            snack(chatErrorMessage(l, std::current_exception(), l.mlReactionFailed()));
        }
    }
}

// The sheet gets a copy of the reactions as they are when it opens; the list is empty if the
// message is not loaded.
QCoro::Task<> MessageListPane::showReactors(QString messageId) {
    QList<ReactionDto> reactions;
    for (const auto& m : container_.read(chatMessagesProvider(channelId_)).messages)
        if (m.id == messageId)
            reactions = m.reactions;
    const auto directory = container_.read(userDirectoryProvider);
    // An empty directory stands in while none is loaded. The lambdas below hold their own copies,
    // so a directory update while the sheet is open does not pull the data from under them.
    const UserDirectory held = directory.valueOrNull() ? *directory.valueOrNull() : UserDirectory();
    auto nameOf = [held](const QString& id) { return memberDisplayName(id, &held); };
    auto avatarOf = [this, held, directory](const QString& id, QWidget* parent) -> QWidget* {
        const UserListItemDto* entry = UserDirectoryLookup::findByStringId(directory, id);
        return new UserAvatar(container_, memberDisplayName(id, &held),
                              entry ? entry->profileImage : std::optional<QString>(), 32, std::nullopt, std::nullopt,
                              parent);
    };
    co_await showReactorsSheet(this, avatarOf, list_->myUserId(), nameOf, reactions);
}

void MessageListPane::openFile(const QString& messageId, const QString& prefix) {
    const AppLocalizations& l = currentLocalizations();
    if (prefix == QLatin1String("image"))
        kit::startDetached("message_list", showChatImageViewer(this, container_, messageId));
    else if (prefix == QLatin1String("video"))
        showVideoMessage(this, container_, messageId);
    else
        launchChatFileDownload(this, container_, messageId, l.mlCannotOpenFile());
}

namespace {

// The newest message id of the channel; none for an empty channel. Throws when it cannot be read.
QCoro::Task<std::optional<QString>> newestMessageId(std::shared_ptr<MessengerApi> api, QString channelId) {
    auto listing = api->listMessages(channelId, 1);
    const MessagePageDto page = co_await std::move(listing);
    std::optional<QString> newest;
    // Ids are compared as numbers, because as text "99" would sort after "100".
    for (const MessageDto& message : page.messages)
        if (!newest || message.id.toULongLong() > newest->toULongLong())
            newest = message.id;
    co_return newest;
}

// What one press's look tells its question: whether the look could not tell, and whether the member was asked.
struct AnnounceAgain {
    // Set by findAnnouncement when it runs out of pages, and read by askAnnounceAgain.
    bool lookCouldNotTell = false;
    // Lets the dialog code tell a member's "no" from a decline where no question was shown.
    bool asked = false;
};

// The look after a lost announcement reads back this many messages a page, and gives up past this many pages
// rather than read a long history on one lost answer.
constexpr int kAnnouncementLookPage = 50;
// With 50 messages a page, a look covers at most 500 messages.
constexpr int kAnnouncementLookPages = 10;

// An announcement of `text` that `me` posted after `newestBefore`, the newest first; none when there is none.
// Another operator's of the same text, or one that names no sender, is never taken for the member's.
// Read back page by page to what the channel held before the post (to its first message when it held none):
// a look that stops short of it cannot say "not posted", and throws CreateNotToldApart.
QCoro::Task<std::optional<MessageDto>> findAnnouncement(std::shared_ptr<MessengerApi> api, QString channelId,
                                                        QString text, QString me, std::optional<QString> newestBefore,
                                                        std::shared_ptr<AnnounceAgain> press) {
    // Zero when the channel held nothing before, so messages with a positive id count as new and
    // the look goes on to the channel's first page.
    const qulonglong after = newestBefore ? newestBefore->toULongLong() : 0;
    std::optional<QString> olderThan;
    for (int read = 0; read < kAnnouncementLookPages; ++read) {
        auto listing = api->listMessages(channelId, kAnnouncementLookPage, olderThan);
        const MessagePageDto page = co_await std::move(listing);
        std::optional<MessageDto> found;
        bool reachedBefore = false;
        for (const MessageDto& message : page.messages) {
            const qulonglong id = message.id.toULongLong();
            // Keeps the smallest id seen, whatever the order within the page. After a page with
            // ids 111 to 160 the next one is asked for with 111.
            if (!olderThan || id < olderThan->toULongLong())
                olderThan = message.id;
            // Ids grow with time: from here on everything was there before the post.
            if (id <= after) {
                reachedBefore = true;
                continue;
            }
            if (message.type != QLatin1String("admin") || message.text != text)
                continue;
            // An unknown own id matches nothing, so the member's earlier post is then not
            // recognised.
            if (me.isEmpty() || message.senderId != me)
                continue;
            if (!found || id > found->id.toULongLong())
                found = message;
        }
        // Each page is older than the one before: the first found is the newest.
        if (found)
            co_return found;
        // A short page that says nothing more is the channel's first; a page whose "more" is missing is not
        // taken for it while it is full.
        const bool firstReached =
            page.messages.isEmpty() || (!page.hasMore && page.messages.size() < kAnnouncementLookPage);
        // Nothing found, and the look reached back far enough to be sure: the announcement was not
        // posted.
        if (reachedBefore || firstReached)
            co_return std::nullopt;
    }
    // Set before the throw, so that the question asked afterwards knows the pages ran out rather
    // than that a read failed.
    press->lookCouldNotTell = true;
    throw CreateNotToldApart();
}

// Asked before an announcement is posted again while an earlier post of it may have gone through and the look
// could not tell: only then, as a look that could not read the messages is tried again later.
QCoro::Task<bool> askAnnounceAgain(QPointer<QWidget> pane, std::shared_ptr<AnnounceAgain> press) {
    if (!pane || !press->lookCouldNotTell)
        co_return false;
    press->asked = true;
    const AppLocalizations& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions ask;
    ask.message = l.mlAnnounceAgainAsk();
    ask.confirmLabel = l.mlReannounce();
    ask.cancelLabel = l.mlCancel();
    auto asking = kit::ui::showConfirmDialog(pane.data(), ask);
    co_return co_await std::move(asking);
}

} // namespace

QCoro::Task<> MessageListPane::showAdminMessageDialog() {
    const kit::LifeToken alive = guard_.token();
    const ChannelDto* ch = channel();
    // Copied out now, because a channel update while the dialog is open would leave ch pointing
    // into a replaced list.
    const QString current = ch && ch->notice ? *ch->notice : QString();
    const std::optional<QString> text = co_await showNoticeEditDialog(this, current);
    if (!text || !alive)
        co_return;
    const AppLocalizations& l = currentLocalizations();
    // The api, channel id and text are copied into the lambdas below, so posting does not depend
    // on the pane still being there.
    auto api = container_.read(messengerApiProvider);
    const QString channelId = channelId_;
    const QString posting = *text;
    const QString me = container_.read(currentChatUserIdProvider).value_or(QString());
    // The same text after a lost answer, also from a room opened again: an announcement found posted since
    // is not posted twice, and when the look cannot read back far enough to tell, the member is asked first.
    CreatesInDoubt<std::optional<QString>, MessageDto> announcements(createDoubts(container_));
    CreatesInDoubt<std::optional<QString>, MessageDto>::Ways ways;
    ways.area = QStringLiteral("message_list");
    ways.listBefore = [api, channelId] { return newestMessageId(api, channelId); };
    // Shared by the look, the question and the check after the post; a new one is made for each
    // press.
    const auto press = std::make_shared<AnnounceAgain>();
    ways.find = [api, channelId, posting, me, press](std::optional<QString> newest) {
        return findAnnouncement(api, channelId, posting, me, std::move(newest), press);
    };
    ways.askAgain = [pane = QPointer<QWidget>(this), press] { return askAnnounceAgain(pane, press); };
    std::function<QCoro::Task<MessageDto>(std::optional<QString>)> post =
        [api, channelId, posting](std::optional<QString>) { return api->postNotice(channelId, posting); };
    // The key is built from the channel and the text, so posting a different text is a separate
    // matter from one still in doubt.
    auto creating = announcements.create(announcementCreateKey(channelId, posting), std::move(ways), std::move(post));
    CreateResult<MessageDto> created = co_await std::move(creating);
    if (!alive)
        co_return;
    // The member, asked, chose not to post it again.
    if (created.declined && press->asked)
        co_return;
    // A decline without a question, as when the look failed to read the messages, comes through
    // here and is reported as a failure.
    if (created.outcome != WriteOutcome::saved) {
        snack(sendFailureText(l, created.outcome, created.failure, l.mlAnnouncementFailed()));
        co_return;
    }
    std::optional<MessageDto> posted = std::move(created.item);
    messages().acceptLocal(*posted);
    snack(l.mlAnnouncementSent());
}

} // namespace vl

/*
 * Follows one channel's suggestion state and passes it on to the attached panel and to listeners
 * of its signals. Requests from the panel's cards come back here and run as detached coroutines: a
 * sheet opens, its answer is awaited, and the chosen action goes to the channel's notifier, to the
 * board sheet or to the room's jump callback. New items reach the panel through the provider
 * watch, not through the result of a search. A coroutine that uses this object after an await
 * takes a life token first and tests it before touching a member, because the room may have closed
 * meanwhile.
 */
#include "app/screens/dm/todo/chat_todo_actions.h"

#include "app/api/error_messages.h"
#include "app/chat/chat_channels.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/board_target_sheet.h"
#include "app/screens/dm/todo/todo_panel.h"
#include "app/screens/dm/todo/todo_sheet.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/prefs/prefs_store.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar_host.h"

#include <QDebug>

namespace vl {

ChatTodoActions::ChatTodoActions(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* room)
    : QObject(room), container_(container), router_(std::move(router)), channelId_(std::move(channelId)), room_(room) {
    // Watching keeps the channel's suggestions alive for as long as the room is open.
    todo_ = container_.watch(chatTodoProvider(channelId_), [this](const ChatTodoState& next) {
        // Must be read before state_ is replaced; afterwards the old and new flags would be equal
        // and analyzingChanged would never fire.
        const bool wasAnalyzing = state_.analyzing;
        state_ = next;
        renderPanel();
        emit stateChanged(state_);
        if (wasAnalyzing != next.analyzing)
            emit analyzingChanged(next.analyzing);
    });
    // Fills state_ with the current value, so state() and a panel attached later start from it. No
    // signal is emitted for this first read.
    state_ = container_.read(chatTodoProvider(channelId_));
    doubtsWatch_ = container_.watch(createDoubtsProvider, [this](const QSet<QString>& keys) {
        doubts_ = keys;
        if (panel_)
            panel_->setDoubts(doubts_);
    });
    doubts_ = container_.read(createDoubtsProvider);
}

// Members go in reverse order of declaration, so guard_, declared last, ends before the
// subscriptions and the state that the coroutines use.
ChatTodoActions::~ChatTodoActions() = default;

ChatTodoNotifier& ChatTodoActions::notifier() { return container_.notifier(chatTodoProvider(channelId_)); }

// False once the room widget is destroyed, since room_ is a QPointer, and also while the room or
// one of its parents is hidden.
bool ChatTodoActions::roomShown() const { return room_ && room_->isVisible(); }

void ChatTodoActions::snack(const QString& text) { kit::ui::showSnackBar(room_, kit::ui::SnackBarOptions{text}); }

void ChatTodoActions::attachPanel(TodoPanel* panel) {
    panel_ = panel;
    connect(panel, &TodoPanel::toggleRequested, this, [this] { setPanelCollapsed(!collapsed_); });
    // The signal carries a reference, but openTodo takes its suggestion by value, so the coroutine
    // keeps its own copy even if a reload replaces the panel's rows.
    connect(panel, &TodoPanel::openRequested, this,
            [this](const TodoSuggestionDto& suggestion) { kit::startDetached("chat_todo", openTodo(suggestion)); });
    // Brings the new panel up to date at once; otherwise it would stay empty until the next change
    // of state.
    renderPanel();
}

void ChatTodoActions::renderPanel() {
    if (!panel_)
        return;
    // Typing folds the list without touching collapsed_. With collapsed_ false and typing_ true
    // the panel gets true; when typing ends it gets false again and the cards return.
    panel_->setState(state_.items, state_.analyzing, collapsed_ || typing_);
    // Comes after setState because the panel matches the keys against the items it holds.
    panel_->setDoubts(doubts_);
}

void ChatTodoActions::setPanelCollapsed(bool collapsed) {
    // An unchanged value ends here, so panelCollapsedChanged reports real changes only.
    if (collapsed_ == collapsed)
        return;
    collapsed_ = collapsed;
    renderPanel();
    emit panelCollapsedChanged(collapsed_);
}

void ChatTodoActions::setTyping(bool typing) {
    if (typing_ == typing)
        return;
    typing_ = typing;
    renderPanel();
}

void ChatTodoActions::loadTodos() {
    // The lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
    // while captures would live in the lambda object, which is gone once loadTodos returns. After
    // the await `self` is not used, so the token needs no check.
    auto run = [](ChatTodoActions* self, kit::LifeToken token) -> QCoro::Task<void> {
        Q_UNUSED(token);
        try {
            auto load = self->notifier().load();
            co_await std::move(load);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[chat_todo] listTodos failed: " + QString::fromUtf8(error.what());
        }
    };
    kit::startDetached("chat_todo", run(this, guard_.token()));
}

// Answers true at once for a user who has already agreed. Otherwise it asks, and gives false when
// the room is hidden or the question is already open, so a second search started during the dialog
// ends quietly instead of stacking another one.
QCoro::Task<bool> ChatTodoActions::ensureConsent() {
    const std::optional<QString> userId = container_.read(currentChatUserIdProvider);
    if (chatTodoConsentGiven(userId))
        co_return true;
    if (!roomShown() || consentOpen_)
        co_return false;
    consentOpen_ = true;
    const kit::LifeToken token = guard_.token();
    const AppLocalizations& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l.chatTodoFind();
    options.message = l.chatTodoConsentText();
    options.confirmLabel = l.chatTodoContinue();
    options.cancelLabel = l.chatTodoCancel();
    bool accepted = false;
    try {
        auto dialog = kit::ui::showConfirmDialog(room_, options);
        accepted = co_await std::move(dialog);
    } catch (...) {
        // A dialog that fails counts as a refusal, so nothing is remembered without a clear yes.
        accepted = false;
    }
    // Tested before consentOpen_ is written, as that member no longer exists once the object is
    // gone.
    if (!token)
        co_return false;
    // Cleared for both answers, so a member who declined is asked again at the next search.
    consentOpen_ = false;
    if (!accepted)
        co_return false;
    // Uses the id read before the dialog opened, so the consent is stored for the user who was
    // asked even if the current user changed meanwhile.
    rememberChatTodoConsent(userId);
    co_return true;
}

QCoro::Task<void> ChatTodoActions::findTodos() {
    const kit::LifeToken token = guard_.token();
    auto consent = ensureConsent();
    const bool allowed = co_await std::move(consent);
    // The token stands first: the short circuit keeps roomShown() from reading a member of a
    // destroyed object.
    if (!token || !allowed || !roomShown())
        co_return;
    ChatTodoOutcome outcome;
    try {
        auto analyze = notifier().analyze();
        outcome = co_await std::move(analyze);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (token && roomShown())
            snack(chatTodoErrorMessage(currentLocalizations(), failure));
        co_return;
    }
    if (!token || !roomShown())
        co_return;
    const AppLocalizations& l = currentLocalizations();
    switch (outcome) {
    case ChatTodoOutcome::found:
        // Only unfolds the list; the items themselves arrive through the watch. While the member
        // is typing the cards still stay folded.
        setPanelCollapsed(false);
        break;
    case ChatTodoOutcome::none:
        snack(l.chatTodoNoneFound());
        break;
    case ChatTodoOutcome::noNewMessages:
        snack(l.chatTodoNoNewMessages());
        break;
    case ChatTodoOutcome::busy:
        break;
    }
}

QCoro::Task<void> ChatTodoActions::openTodo(TodoSuggestionDto suggestion) {
    const kit::LifeToken token = guard_.token();
    std::optional<QString> assigneeName;
    if (suggestion.assigneeUserId) {
        const auto directory = container_.read(userDirectoryProvider);
        // Without a loaded directory the lookup gets a null pointer in place of the list of
        // people.
        assigneeName = memberDisplayName(*suggestion.assigneeUserId, directory.valueOrNull());
    }
    auto sheet = showTodoSheet(room_, assigneeName, suggestion);
    const std::optional<TodoSheetAction> action = co_await std::move(sheet);
    // An empty action means the sheet ended without a choice.
    if (!token || !roomShown() || !action)
        co_return;
    switch (*action) {
    case TodoSheetAction::viewSource:
        if (!suggestion.sourceMessageIds.isEmpty() && jump_)
            jump_(suggestion.sourceMessageIds.first());
        break;
    case TodoSheetAction::addToBoard: {
        auto adding = addTodoToBoard(suggestion);
        co_await std::move(adding);
        break;
    }
    case TodoSheetAction::remove: {
        const QString id = suggestion.id;
        ChatTodoNotifier* holder = &notifier();
        auto resolving = resolveTodo([holder, id]() { return holder->resolve(id); });
        co_await std::move(resolving);
        break;
    }
    }
}

// Runs `action` to its end and turns an exception into false plus a snack bar, shown only if this
// object lives and the room is visible. Callers need no catch of their own.
QCoro::Task<bool> ChatTodoActions::resolveTodo(std::function<QCoro::Task<void>()> action) {
    const kit::LifeToken token = guard_.token();
    try {
        auto running = action();
        co_await std::move(running);
        co_return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (token && roomShown())
            snack(errorMessage(currentLocalizations(), failure));
    }
    co_return false;
}

QCoro::Task<void> ChatTodoActions::addTodoToBoard(TodoSuggestionDto suggestion) {
    // Taken now: the sheet's on-added action must reach this channel's holder even as the room changes.
    kit::Subscription keep = container_.keepAlive(chatTodoProvider(channelId_));
    // The container pointer, the channel id and the suggestion id are copied so that onAdded can
    // set the mark without reading `self`, which may be gone by then.
    kit::ProviderContainer* container = &container_;
    const QString channelId = channelId_;
    const QList<BoardAssignee> candidates = assigneeCandidates(suggestion);
    std::shared_ptr<BoardTargetSource> source = boardSource_ ? boardSource_ : boardTargetSource(container_);
    const QString id = suggestion.id;
    kit::LifeToken alive = guard_.token();
    ChatTodoActions* self = this;
    // Runs while `keep` holds the holder, also when the room closed meanwhile: the mark is never dropped.
    auto onAdded = [alive, self, container, channelId, id] {
        // The mark comes first and has no condition; only the snack bar depends on the object
        // being alive and the room visible.
        kit::startDetached("chat_todo", container->notifier(chatTodoProvider(channelId)).markAddedLocally(id));
        if (alive && self->roomShown())
            self->snack(currentLocalizations().chatTodoAddedToBoard());
    };
    auto sheet = showBoardTargetSheet(room_, source, candidates, onAdded, suggestion);
    co_await std::move(sheet);
}

// Lists the channel's members in their order, then the suggested assignee if not among them.
// Members 7 and 9 with assignee 12 give 7, 9, 12; with assignee 9 they give 7, 9. If the channel
// is not found, the assignee alone remains, or nobody.
QList<BoardAssignee> ChatTodoActions::assigneeCandidates(const TodoSuggestionDto& suggestion) const {
    const auto directory = container_.read(userDirectoryProvider);
    const UserDirectory* people = directory.valueOrNull();
    QStringList ids;
    for (const auto& channel : container_.read(chatChannelsProvider))
        if (channel.id == channelId_) {
            for (const auto& member : channel.members)
                ids << member.userId;
            break;
        }
    if (suggestion.assigneeUserId && !ids.contains(*suggestion.assigneeUserId))
        ids << *suggestion.assigneeUserId;
    QList<BoardAssignee> candidates;
    for (const QString& id : ids) {
        std::optional<QString> name;
        bool isNumber = false;
        // The directory is keyed by number, so an id such as "12a" fails to parse and skips the
        // lookup.
        const qint64 number = id.toLongLong(&isNumber);
        if (isNumber && people) {
            const auto found = people->constFind(number);
            if (found != people->constEnd() && !found->name.isEmpty())
                name = found->name;
        }
        // Someone without a known name is still offered, with the name left unset.
        candidates.append(BoardAssignee{id, name});
    }
    return candidates;
}

} // namespace vl

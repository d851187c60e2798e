#pragma once
// What a member does with AI to-do suggestions inside a chat room: the one-time consent, "Find to-dos with
// AI" and its outcome, the panel, the sheet of one to-do and its three actions, and the hand-over to the
// board target sheet. The room owns one and plugs its panel in.

#include "app/chat/todo/board_target.h"
#include "app/chat/todo/chat_todo_state.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

class BoardTargetSource;
class TodoPanel;
enum class TodoSheetAction;

class ChatTodoActions final : public QObject {
    Q_OBJECT
public:
    // `room` is the screen the dialogs, sheets and snack bars belong to; the object ends with it.
    ChatTodoActions(kit::ProviderContainer& container, RouterSlot router, QString channelId, QWidget* room);
    ~ChatTodoActions() override;

    // "View original message": the room loads older pages until the message shows, then highlights it.
    void setJumpToMessage(std::function<void(const QString& messageId)> jump) { jump_ = std::move(jump); }
    // Where the board target sheet reads and writes; the session's services unless a test sets another.
    void setBoardTargetSource(std::shared_ptr<BoardTargetSource> source) { boardSource_ = std::move(source); }
    // The panel follows the state and the collapse flag; its header and cards call back here.
    void attachPanel(TodoPanel* panel);

    const ChatTodoState& state() const { return state_; }
    bool isAnalyzing() const { return state_.analyzing; }
    bool isPanelCollapsed() const { return collapsed_; }
    void setPanelCollapsed(bool collapsed);
    // While the member types, the list stays folded whatever the flag says.
    void setTyping(bool typing);

    // Loads the room's suggestions; a failure is only logged.
    void loadTodos();
    QCoro::Task<void> findTodos();
    QCoro::Task<void> openTodo(TodoSuggestionDto suggestion);
    QList<BoardAssignee> assigneeCandidates(const TodoSuggestionDto& suggestion) const;

signals:
    void stateChanged(const ChatTodoState& state);
    void analyzingChanged(bool analyzing);
    void panelCollapsedChanged(bool collapsed);

private:
    ChatTodoNotifier& notifier();
    bool roomShown() const;
    void snack(const QString& text);
    void renderPanel();
    QCoro::Task<bool> ensureConsent();
    QCoro::Task<bool> resolveTodo(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> addTodoToBoard(TodoSuggestionDto suggestion);

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    QPointer<QWidget> room_;
    QPointer<TodoPanel> panel_;
    std::function<void(const QString&)> jump_;
    std::shared_ptr<BoardTargetSource> boardSource_;
    ChatTodoState state_;
    bool collapsed_ = false;
    bool typing_ = false;
    bool consentOpen_ = false;
    kit::Subscription todo_;
    // The member's creates in doubt: a to-do whose row may be on the board already is marked in the panel.
    QSet<QString> doubts_;
    kit::Subscription doubtsWatch_;
    kit::LifeGuard guard_;
};

} // namespace vl

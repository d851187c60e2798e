#pragma once
// The sheet of one to-do suggestion and its three actions.

#include "app/api/dto/todo_suggestion_dto.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace vl {

enum class TodoSheetAction { viewSource, addToBoard, remove };

// The sheet's content: title, when, assignee and reason, then the actions.
// Object names: "todoSheet", "todoViewSource", "todoAddToBoard", "todoDelete".
class TodoSheet final : public QWidget {
    Q_OBJECT
public:
    TodoSheet(const TodoSuggestionDto& suggestion, const std::optional<QString>& assigneeName,
              QWidget* parent = nullptr);

signals:
    void chosen(TodoSheetAction action);
};

// Shows the sheet over `context`; none when it was closed without a choice.
QCoro::Task<std::optional<TodoSheetAction>> showTodoSheet(QWidget* context, std::optional<QString> assigneeName,
                                                          TodoSuggestionDto suggestion);

} // namespace vl

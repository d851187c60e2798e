#pragma once
// The to-do panel above a room's messages and the sheet of one suggestion.

#include "app/api/dto/todo_suggestion_dto.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QPushButton;
class QVBoxLayout;

namespace vl {

class ProgressRing;

enum class TodoSheetAction { viewSource, addToBoard, remove };

// "M. d (E)" of a due date that parses, then the trimmed due time; none when there is neither.
std::optional<QString> todoWhenLabel(const TodoSuggestionDto& suggestion, const QString& localeName);

// Hidden while there is nothing to show; a progress row while analysing; a header that folds the cards.
// Object names: "todoPanel", "todoPanelAnalyzing", "todoPanelHeader", "todoCard-<id>".
class TodoPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TodoPanel(QWidget* parent = nullptr);

    void setState(const QList<TodoSuggestionDto>& items, bool analyzing, bool collapsed);
    const QList<TodoSuggestionDto>& items() const { return items_; }
    bool isCollapsed() const { return collapsed_; }

signals:
    void toggleRequested();
    void openRequested(const TodoSuggestionDto& suggestion);

private:
    void rebuildCards();
    void updateHeader();

    QList<TodoSuggestionDto> items_;
    bool analyzing_ = false;
    bool collapsed_ = false;
    QWidget* analyzingRow_;
    QPushButton* header_;
    QLabel* headerText_;
    QLabel* chevron_;
    QScrollArea* scroll_;
    QWidget* cards_;
    QVBoxLayout* cardsLayout_;
    QWidget* divider_;
};

// The sheet of one suggestion; none when it was closed without a choice.
// Object names: "todoSheet", "todoViewSource", "todoAddToBoard", "todoDelete".
QCoro::Task<std::optional<TodoSheetAction>> showTodoSheet(QWidget* context, std::optional<QString> assigneeName,
                                                          TodoSuggestionDto suggestion);

// The sheet's content, built apart from the overlay so tests can look at it.
QWidget* buildTodoSheetContent(const TodoSuggestionDto& suggestion, const std::optional<QString>& assigneeName,
                               std::function<void(TodoSheetAction)> choose, QWidget* parent);

} // namespace vl

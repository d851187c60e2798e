#pragma once
// The to-do panel above a room's messages.

#include "app/api/dto/todo_suggestion_dto.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;

namespace vl {

class ProgressRing;

// "M. d (E)" of a due date that parses, then the trimmed due time; none when there is neither.
std::optional<QString> todoWhenLabel(const TodoSuggestionDto& suggestion, const QString& localeName);

using TodoCardModel = kit::KeyedListModel<TodoSuggestionDto, QString>;

// Paints one suggestion: its title on one line, then its when-label in small muted text.
class TodoCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `inDoubt`: whether a suggestion's add to a board may have been made and is not confirmed.
    TodoCardDelegate(TodoCardModel* model, std::function<bool(const TodoSuggestionDto&)> inDoubt, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TodoCardModel* model_;
    std::function<bool(const TodoSuggestionDto&)> inDoubt_;
    kit::theme::ThemeData theme_;
};

// Hidden while there is nothing to show; a progress row while analysing; a header that folds the cards.
// Object names: "todoPanel", "todoPanelAnalyzing", "todoPanelHeader", "todoPanelCards" (one row per card).
class TodoPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TodoPanel(QWidget* parent = nullptr);

    void setState(const QList<TodoSuggestionDto>& items, bool analyzing, bool collapsed);
    // The member's creates in doubt (their keys): a suggestion whose row may be on the board already is marked,
    // in words for a screen reader too.
    void setDoubts(const QSet<QString>& keys);
    bool isInDoubt(const TodoSuggestionDto& suggestion) const;
    const QList<TodoSuggestionDto>& items() const { return items_; }
    bool isCollapsed() const { return collapsed_; }
    QListView* cards() const { return cards_; }
    TodoCardModel* cardModel() const { return model_; }
    // What a press on the card does.
    void openCard(int row);

signals:
    void toggleRequested();
    void openRequested(const TodoSuggestionDto& suggestion);

private:
    void updateHeader();

    QList<TodoSuggestionDto> items_;
    QSet<QString> doubts_;
    bool analyzing_ = false;
    bool collapsed_ = false;
    QWidget* analyzingRow_;
    QPushButton* header_;
    QLabel* headerText_;
    QLabel* chevron_;
    QListView* cards_ = nullptr;
    TodoCardModel* model_ = nullptr;
    TodoCardDelegate* delegate_ = nullptr;
    QWidget* divider_;
};

} // namespace vl

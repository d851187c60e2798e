/*
 * Builds the sheet for one suggestion and turns the member's press into a value the caller can
 * await. The content widget only emits `chosen`; showTodoSheet connects that signal to the bottom
 * sheet, which finishes with the action and resumes the waiting coroutine. Nothing is carried out
 * here: the caller receives the action and acts on it.
 */
#include "app/screens/dm/todo/todo_sheet.h"

#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/todo_panel.h"
#include "app/screens/dm/todo/todo_widgets.h"
#include "app/theme/bind_style.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

using todo_ui::iconLabel;
using todo_ui::roleLabel;
using todo_ui::thinDivider;

// The details are copied into labels once, so a suggestion that changes later does not alter an
// open sheet. Rows without content are left out, while the three actions are always present.
TodoSheet::TodoSheet(const TodoSuggestionDto& suggestion, const std::optional<QString>& assigneeName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("todoSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(4);

    auto* title = roleLabel("titleMedium", this);
    title->setObjectName(QStringLiteral("todoSheetTitle"));
    title->setWordWrap(true);
    title->setText(suggestion.title);
    title->setContentsMargins(20, 4, 20, 8);
    column->addWidget(title);

    // Captures by reference, which works because it is called only inside this constructor.
    const auto infoRow = [&](const QString& icon, const QString& text, const char* name) {
        auto* row = new QWidget(this);
        row->setObjectName(QString::fromLatin1(name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(20, 4, 20, 4);
        line->setSpacing(10);
        line->addWidget(iconLabel(icon, 16, &kit::theme::ColorScheme::onSurfaceVariant, row), 0, Qt::AlignTop);
        auto* label = roleLabel("bodyMedium", row);
        label->setWordWrap(true);
        label->setText(text);
        line->addWidget(label, 1);
        column->addWidget(row);
    };
    if (const auto when = todoWhenLabel(suggestion, QLocale().name()))
        infoRow(QStringLiteral("calendar"), *when, "todoSheetWhen");
    // Trimmed before the test, so a name of spaces alone gets no row, just like a missing one; the
    // reason below follows the same rule.
    if (const QString name = assigneeName.value_or(QString()).trimmed(); !name.isEmpty())
        infoRow(QStringLiteral("user"), name, "todoSheetAssignee");
    if (const QString reason = suggestion.reason.value_or(QString()).trimmed(); !reason.isEmpty())
        infoRow(QStringLiteral("lightbulb"), reason, "todoSheetReason");

    column->addSpacing(6);
    column->addWidget(thinDivider(this));
    column->addSpacing(4);

    // Takes the label as a function of the localizations, not as finished text, so bindText can
    // produce it for the language in use.
    const auto actionRow = [&](const char* name, const QString& icon, ColorRole colorRole, LocalizedText text,
                               TodoSheetAction action) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("variant", "text");
        button->setMinimumHeight(44);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px;"));
        todo_ui::bindButtonIcon(button, icon, colorRole, 20);
        bindText(button, std::move(text));
        // The role is a pointer to a colour member, so this comparison picks out the destructive
        // action.
        if (colorRole == &kit::theme::ColorScheme::error)
            bindStyle(button, [button](const kit::theme::ThemeData& t) {
                // setStyleSheet replaces the earlier sheet as a whole, so alignment and padding
                // have to be repeated along with the colour.
                button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px; color: %1;")
                                          .arg(QColor::fromRgba(t.colors.error).name()));
            });
        kit::ui::drawFocusRing(button);
        // Reports the choice and leaves closing to whoever shows the widget.
        connect(button, &QPushButton::clicked, this, [this, action] { emit chosen(action); });
        column->addWidget(button);
        return button;
    };
    auto* source = actionRow(
        "todoViewSource", QStringLiteral("message-square"), &kit::theme::ColorScheme::onSurface,
        [](const AppLocalizations& l) { return l.chatTodoViewSource(); }, TodoSheetAction::viewSource);
    // Without source messages there is nothing to jump to; the button stays visible but cannot be
    // pressed.
    source->setEnabled(!suggestion.sourceMessageIds.isEmpty());
    actionRow(
        "todoAddToBoard", QStringLiteral("table"), &kit::theme::ColorScheme::onSurface,
        [](const AppLocalizations& l) { return l.chatTodoAddToBoard(); }, TodoSheetAction::addToBoard);
    actionRow(
        "todoDelete", QStringLiteral("trash-2"), &kit::theme::ColorScheme::error,
        [](const AppLocalizations& l) { return l.chatTodoDelete(); }, TodoSheetAction::remove);
}

// The name and suggestion are taken by value, so the coroutine's frame owns them whatever the
// caller does with its own. An empty result means that no action was chosen.
QCoro::Task<std::optional<TodoSheetAction>> showTodoSheet(QWidget* context, std::optional<QString> assigneeName,
                                                          TodoSuggestionDto suggestion) {
    auto* sheet = new kit::ui::BottomSheet(context);
    sheet->setObjectName(QStringLiteral("todoSheetOverlay"));
    sheet->setMaxHeightFraction(1.0);
    sheet->panel()->setProperty("variant", "sheet");
    // The handler goes through this pointer, which turns null when the sheet is destroyed, so a
    // late press does not reach a dead sheet.
    QPointer<kit::ui::BottomSheet> guard(sheet);
    auto* content = new TodoSheet(suggestion, assigneeName, sheet);
    QObject::connect(content, &TodoSheet::chosen, sheet, [guard](TodoSheetAction action) {
        if (guard)
            guard->finish(action);
    });
    sheet->setContent(content);
    // The type named here must match what the handler passes to finish(). The handler and content
    // are in place before the wait begins, so the first press already counts.
    auto waiting = sheet->execFor<TodoSheetAction>();
    co_return co_await std::move(waiting);
}

} // namespace vl

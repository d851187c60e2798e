#include "app/screens/dm/todo/todo_views.h"

#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/todo_widgets.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

using todo_ui::elidedLabel;
using todo_ui::iconLabel;
using todo_ui::roleLabel;

namespace {

constexpr int kMaxCardsHeight = 200;
constexpr double kMaxCardsFraction = 0.22;

std::optional<QDate> dueDateOf(const TodoSuggestionDto& suggestion) {
    if (!suggestion.dueDate)
        return std::nullopt;
    const QDate date = QDate::fromString(suggestion.dueDate->trimmed(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QFrame* thinDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    bindStyle(line, [line](const kit::theme::ThemeData& t) {
        line->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                .arg(QColor::fromRgba(t.colors.outlineVariant).name(QColor::HexArgb)));
    });
    return line;
}

// One suggestion in the panel: title on one line, then its when-label in small muted text.
class TodoCard final : public QPushButton {
public:
    TodoCard(const TodoSuggestionDto& suggestion, const std::optional<QString>& when, QWidget* parent)
        : QPushButton(parent) {
        setObjectName(QStringLiteral("todoCard-") + suggestion.id);
        setProperty("variant", "text");
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(when ? suggestion.title + QStringLiteral(", ") + *when : suggestion.title);
        setMinimumHeight(36);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 16, 6);
        row->setSpacing(8);
        auto* title = elidedLabel(this);
        title->setProperty("textRole", "bodyMedium");
        title->setFullText(suggestion.title);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title, 1);
        if (when) {
            auto* whenLabel = roleLabel("bodySmall", this);
            whenLabel->setText(*when);
            whenLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            bindStyle(whenLabel, [whenLabel](const kit::theme::ThemeData& t) {
                whenLabel->setStyleSheet(
                    QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
            });
            row->addWidget(whenLabel, 0);
        }
        kit::ui::drawFocusRing(this);
    }
};

} // namespace

std::optional<QString> todoWhenLabel(const TodoSuggestionDto& suggestion, const QString& localeName) {
    QStringList parts;
    if (const auto date = dueDateOf(suggestion))
        parts << QLocale(localeName).toString(*date, QStringLiteral("M. d (ddd)"));
    const QString time = suggestion.dueTime.value_or(QString()).trimmed();
    if (!time.isEmpty())
        parts << time;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

TodoPanel::TodoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("todoPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    analyzingRow_ = new QWidget(this);
    analyzingRow_->setObjectName(QStringLiteral("todoPanelAnalyzing"));
    auto* analyzing = new QHBoxLayout(analyzingRow_);
    analyzing->setContentsMargins(16, 8, 16, 8);
    analyzing->setSpacing(8);
    auto* ring = new ProgressRing(16, 2, analyzingRow_);
    bindStyle(ring, [ring](const kit::theme::ThemeData& t) { ring->setColor(QColor::fromRgba(t.colors.primary)); });
    auto* analyzingText = roleLabel("bodySmall", analyzingRow_);
    bindText(analyzingText, [](const AppLocalizations& l) { return l.chatTodoAnalyzing(); });
    analyzing->addWidget(ring);
    analyzing->addWidget(analyzingText, 1);
    column->addWidget(analyzingRow_);

    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("todoPanelHeader"));
    header_->setProperty("variant", "text");
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setMinimumHeight(36);
    header_->setCursor(Qt::PointingHandCursor);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(16, 4, 12, 4);
    headerRow->setSpacing(8);
    auto* sparkle = iconLabel(QStringLiteral("sparkles"), 16, "primary", header_);
    sparkle->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerText_ = roleLabel("labelLarge", header_);
    headerText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_ = new QLabel(header_);
    chevron_->setFixedSize(18, 18);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(sparkle);
    headerRow->addWidget(headerText_, 1);
    headerRow->addWidget(chevron_);
    kit::ui::drawFocusRing(header_);
    connect(header_, &QPushButton::clicked, this, [this] { emit toggleRequested(); });
    bindStyle(header_, [this](const kit::theme::ThemeData&) { updateHeader(); });
    bindTexts(header_, [this](const AppLocalizations&) { updateHeader(); });
    column->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("todoPanelCards"));
    // The cards' buttons take focus themselves; the area only follows them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cards_ = new QWidget;
    cardsLayout_ = new QVBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 0, 4);
    cardsLayout_->setSpacing(0);
    scroll_->setWidget(cards_);
    column->addWidget(scroll_);

    divider_ = thinDivider(this);
    column->addWidget(divider_);
    setState({}, false, false);
}

void TodoPanel::setState(const QList<TodoSuggestionDto>& items, bool analyzing, bool collapsed) {
    const bool itemsChanged = items != items_ || cardsLayout_->count() == 0;
    items_ = items;
    analyzing_ = analyzing;
    collapsed_ = collapsed;
    if (itemsChanged)
        rebuildCards();
    const bool hasItems = !items_.isEmpty();
    analyzingRow_->setVisible(analyzing_);
    header_->setVisible(hasItems);
    scroll_->setVisible(hasItems && !collapsed_);
    divider_->setVisible(hasItems || analyzing_);
    setVisible(hasItems || analyzing_);
    updateHeader();
    // At most 22 % of the window and 200 pixels; the cards scroll beyond that.
    const QWidget* top = window();
    const int windowCap = top ? int(top->height() * kMaxCardsFraction) : kMaxCardsHeight;
    const int cap = qMax(36, qMin(kMaxCardsHeight, windowCap));
    scroll_->setFixedHeight(qMin(cap, cards_->sizeHint().height()));
}

void TodoPanel::rebuildCards() {
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString localeName = QLocale().name();
    for (const auto& suggestion : items_) {
        auto* card = new TodoCard(suggestion, todoWhenLabel(suggestion, localeName), cards_);
        connect(card, &QPushButton::clicked, this, [this, suggestion] { emit openRequested(suggestion); });
        cardsLayout_->addWidget(card);
    }
    cards_->adjustSize();
}

void TodoPanel::updateHeader() {
    const AppLocalizations& l = currentLocalizations();
    const QString title = l.chatTodoSuggestions(QString::number(items_.size()));
    headerText_->setText(title);
    const auto& t = kit::theme::ThemeManager::instance().current();
    headerText_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurface).name()));
    chevron_->setPixmap(kit::ui::IconFont::instance().pixmap(
        collapsed_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-up"), 18,
        QColor::fromRgba(t.colors.onSurfaceVariant), chevron_->devicePixelRatioF()));
    // The expanded state is announced with the name, as the action a press takes.
    header_->setAccessibleName(title);
    header_->setAccessibleDescription(collapsed_ ? l.chatTodoExpand() : l.chatTodoCollapse());
    header_->setToolTip(collapsed_ ? l.chatTodoExpand() : l.chatTodoCollapse());
}

// --- the sheet of one suggestion

QWidget* buildTodoSheetContent(const TodoSuggestionDto& suggestion, const std::optional<QString>& assigneeName,
                               std::function<void(TodoSheetAction)> choose, QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("todoSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(4);

    auto* title = roleLabel("titleMedium", content);
    title->setObjectName(QStringLiteral("todoSheetTitle"));
    title->setWordWrap(true);
    title->setText(suggestion.title);
    title->setContentsMargins(20, 4, 20, 8);
    column->addWidget(title);

    const auto infoRow = [&](const QString& icon, const QString& text, const char* name) {
        auto* row = new QWidget(content);
        row->setObjectName(QString::fromLatin1(name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(20, 4, 20, 4);
        line->setSpacing(10);
        line->addWidget(iconLabel(icon, 16, "onSurfaceVariant", row), 0, Qt::AlignTop);
        auto* label = roleLabel("bodyMedium", row);
        label->setWordWrap(true);
        label->setText(text);
        line->addWidget(label, 1);
        column->addWidget(row);
    };
    if (const auto when = todoWhenLabel(suggestion, QLocale().name()))
        infoRow(QStringLiteral("calendar"), *when, "todoSheetWhen");
    if (const QString name = assigneeName.value_or(QString()).trimmed(); !name.isEmpty())
        infoRow(QStringLiteral("user"), name, "todoSheetAssignee");
    if (const QString reason = suggestion.reason.value_or(QString()).trimmed(); !reason.isEmpty())
        infoRow(QStringLiteral("lightbulb"), reason, "todoSheetReason");

    column->addSpacing(6);
    column->addWidget(thinDivider(content));
    column->addSpacing(4);

    const auto actionRow = [&](const char* name, const QString& icon, const char* colorRole, LocalizedText text,
                               TodoSheetAction action) {
        auto* button = new QPushButton(content);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("variant", "text");
        button->setMinimumHeight(44);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px;"));
        todo_ui::bindButtonIcon(button, icon, colorRole, 20);
        bindText(button, std::move(text));
        if (QByteArray(colorRole) == "error")
            bindStyle(button, [button](const kit::theme::ThemeData& t) {
                button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px; color: %1;")
                                          .arg(QColor::fromRgba(t.colors.error).name()));
            });
        kit::ui::drawFocusRing(button);
        QObject::connect(button, &QPushButton::clicked, content, [choose, action] { choose(action); });
        column->addWidget(button);
        return button;
    };
    auto* source = actionRow(
        "todoViewSource", QStringLiteral("message-square"), "onSurface",
        [](const AppLocalizations& l) { return l.chatTodoViewSource(); }, TodoSheetAction::viewSource);
    source->setEnabled(!suggestion.sourceMessageIds.isEmpty());
    actionRow(
        "todoAddToBoard", QStringLiteral("table"), "onSurface",
        [](const AppLocalizations& l) { return l.chatTodoAddToBoard(); }, TodoSheetAction::addToBoard);
    actionRow(
        "todoDelete", QStringLiteral("trash-2"), "error", [](const AppLocalizations& l) { return l.chatTodoDelete(); },
        TodoSheetAction::remove);
    return content;
}

QCoro::Task<std::optional<TodoSheetAction>> showTodoSheet(QWidget* context, std::optional<QString> assigneeName,
                                                          TodoSuggestionDto suggestion) {
    auto* sheet = new kit::ui::BottomSheet(context);
    sheet->setObjectName(QStringLiteral("todoSheetOverlay"));
    sheet->setMaxHeightFraction(1.0);
    sheet->panel()->setProperty("variant", "sheet");
    QPointer<kit::ui::BottomSheet> guard(sheet);
    sheet->setContent(buildTodoSheetContent(
        suggestion, assigneeName,
        [guard](TodoSheetAction action) {
            if (guard)
                guard->finish(action);
        },
        sheet));
    auto waiting = sheet->execFor<TodoSheetAction>();
    co_return co_await std::move(waiting);
}

} // namespace vl

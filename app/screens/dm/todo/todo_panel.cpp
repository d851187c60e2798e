/*
 * Shows a list of suggestions as a foldable block with a progress row, a header and a scrolling
 * list of cards. The owner pushes everything in: setState replaces the items and flags and decides
 * what is visible, and setDoubts decides which cards carry a warning mark. The panel changes
 * neither by itself; a press on the header or a card only emits a signal, and the fold takes
 * effect when the owner calls setState again. The items are held twice, in items_ for the count
 * and the marks and in the model for the view, and setState updates both together. The delegate
 * paints from the model's items and asks the panel about doubts through a callback.
 */
#include "app/screens/dm/todo/todo_panel.h"

#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/todo_widgets.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "app/writes/create_doubts.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/accessible_role.h"

#include <QDate>

#include <algorithm>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace vl {

using todo_ui::iconLabel;
using todo_ui::roleLabel;
using todo_ui::thinDivider;

namespace {

constexpr int kMaxCardsHeight = 200;
constexpr int kCardHeight = 36;
constexpr int kCardsBottom = 4; // space under the last card
// The share of the window's height that the cards may take; setState combines it with
// kMaxCardsHeight, and the smaller one wins.
constexpr double kMaxCardsFraction = 0.22;

// Gives no date for a missing, malformed or impossible value, such as a 30 February, so callers
// treat all three as "no due date".
std::optional<QDate> dueDateOf(const TodoSuggestionDto& suggestion) {
    if (!suggestion.dueDate)
        return std::nullopt;
    const QDate date = QDate::fromString(suggestion.dueDate->trimmed(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

TodoCardDelegate::TodoCardDelegate(TodoCardModel* model, std::function<bool(const TodoSuggestionDto&)> inDoubt,
                                   QObject* parent)
    : QStyledItemDelegate(parent), model_(model), inDoubt_(std::move(inDoubt)) {}

// Each row has the same height. setState multiplies the row count by the same constant, so a
// change to row heights here must be made there too.
QSize TodoCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kCardHeight};
}

// Lays the row out from right to left: the when-label, then the doubt mark, then the title in what
// is left. In a row 400 wide starting at 0, `right` begins at 383; a label 50 wide moves it to
// 325, the mark is drawn at 309 and moves it to 301, and the title gets 285 pixels from x = 16.
void TodoCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The item is read straight from the model by row, so a row outside it must stop here. It also
    // returns before save(), which keeps save and restore paired.
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const TodoSuggestionDto& suggestion = model_->item(index.row());
    const auto& c = theme_.colors;
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor::fromRgba(c.surfaceContainerLow));

    int right = r.right() - 16;
    if (const auto when = todoWhenLabel(suggestion, QLocale().name())) {
        const QFont whenFont = theme_.font(kit::theme::TextRole::BodySmall);
        const int width = QFontMetrics(whenFont).horizontalAdvance(*when);
        painter->setFont(whenFont);
        painter->setPen(QColor::fromRgba(c.onSurfaceVariant));
        painter->drawText(QRect(right - width, r.top(), width, r.height()), Qt::AlignRight | Qt::AlignVCenter, *when);
        right -= width + 8;
    }
    if (inDoubt_ && inDoubt_(suggestion)) {
        constexpr int kMark = 16;
        // The pixmap is made for the device's pixel ratio, so the mark stays sharp on scaled
        // screens.
        const QPixmap mark = kit::ui::IconFont::instance().pixmap(
            QStringLiteral("circle-alert"), kMark, QColor::fromRgba(c.error), painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRect(right - kMark, r.center().y() - kMark / 2, kMark, kMark), mark);
        right -= kMark + 8;
    }
    const int left = r.left() + 16;
    // In a very narrow row the label and mark can use up all the space; the width then stops at 0
    // instead of going negative.
    const int width = std::max(0, right - left);
    const QFont titleFont = theme_.font(kit::theme::TextRole::BodyMedium);
    painter->setFont(titleFont);
    painter->setPen(QColor::fromRgba(c.onSurface));
    painter->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(suggestion.title, Qt::ElideRight, width));
    if (option.state & QStyle::State_HasFocus)
        kit::ui::paintItemFocusRing(*painter, r, QColor::fromRgba(c.primary));
    painter->restore();
}

// A date that does not parse is dropped while the time is still shown. For 5 March, a Wednesday,
// with the time " 14:00 ", an English locale gives "3. 5 (Wed) 14:00"; the locale supplies the
// weekday's name.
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
    auto* sparkle = iconLabel(QStringLiteral("sparkles"), 16, &kit::theme::ColorScheme::primary, header_);
    // The icon and labels lie on top of the button, so they let the mouse through; otherwise a
    // press on them would not reach the header.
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
    // headerText_ and chevron_ must exist before these two bindings, because updateHeader writes
    // to both without a check. cards_ is still null at this point, which updateHeader allows for.
    bindStyle(header_, [this](const kit::theme::ThemeData&) { updateHeader(); });
    bindTexts(header_, [this](const AppLocalizations&) { updateHeader(); });
    column->addWidget(header_);

    cards_ = new QListView(this);
    cards_->setObjectName(QStringLiteral("todoPanelCards"));
    kit::ui::announceRows(cards_);
    cards_->setFrameShape(QFrame::NoFrame);
    cards_->setMouseTracking(true);
    cards_->setSelectionMode(QAbstractItemView::NoSelection);
    cards_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cards_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are keyed by the suggestion's id. The delegate does not use the roles below for
    // painting; they serve the view's other readers, such as screen readers and tooltips.
    model_ = new TodoCardModel([](const TodoSuggestionDto& suggestion) { return suggestion.id; },
                               [this](const TodoSuggestionDto& suggestion, int role) -> QVariant {
                                   if (role == Qt::DisplayRole)
                                       return suggestion.title;
                                   if (role == Qt::AccessibleTextRole) {
                                       const auto when = todoWhenLabel(suggestion, QLocale().name());
                                       QString text =
                                           when ? suggestion.title + QStringLiteral(", ") + *when : suggestion.title;
                                       // The mark is only a picture on the card, so its meaning is
                                       // added here in words.
                                       if (isInDoubt(suggestion))
                                           text += QStringLiteral(". ") + currentLocalizations().chatTodoAddInDoubt();
                                       return text;
                                   }
                                   if (role == Qt::ToolTipRole && isInDoubt(suggestion))
                                       return currentLocalizations().chatTodoAddInDoubt();
                                   return {};
                               },
                               {}, cards_);
    // A view does not take ownership of its delegate or model, so both have cards_ as their parent
    // and end with it.
    delegate_ = new TodoCardDelegate(
        model_, [this](const TodoSuggestionDto& suggestion) { return isInDoubt(suggestion); }, cards_);
    cards_->setModel(model_);
    cards_->setItemDelegate(delegate_);
    connect(cards_, &QListView::clicked, this, [this](const QModelIndex& index) { openCard(index.row()); });
    connect(cards_, &QListView::activated, this, [this](const QModelIndex& index) { openCard(index.row()); });
    bindStyle(cards_, [this](const kit::theme::ThemeData& t) {
        cards_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
        // The delegate paints with its own copy of the theme, so it needs the new one before the
        // viewport is repainted.
        delegate_->setTheme(t);
        cards_->viewport()->update();
    });
    column->addWidget(cards_);

    divider_ = thinDivider(this);
    column->addWidget(divider_);
    // Starts with no items and no analysis, which hides the panel until the owner sends something
    // to show.
    setState({}, false, false);
}

void TodoPanel::setState(const QList<TodoSuggestionDto>& items, bool analyzing, bool collapsed) {
    items_ = items;
    analyzing_ = analyzing;
    collapsed_ = collapsed;
    // Updated row by row, so the current card and the scroll survive a reload.
    model_->setItems(std::vector<TodoSuggestionDto>(items_.cbegin(), items_.cend()));
    const bool hasItems = !items_.isEmpty();
    // With items and `collapsed` set, the header and divider remain and the cards go. While
    // analysing without items, only the progress row and divider show. With neither, the whole
    // panel hides and takes no room in the layout.
    analyzingRow_->setVisible(analyzing_);
    header_->setVisible(hasItems);
    cards_->setVisible(hasItems && !collapsed_);
    divider_->setVisible(hasItems || analyzing_);
    setVisible(hasItems || analyzing_);
    // Needs items_ and collapsed_ already set, as the count, the chevron and the accessible texts
    // come from them.
    updateHeader();
    // At most 22 % of the window and 200 pixels; the cards scroll beyond that.
    const QWidget* top = window();
    const int windowCap = top ? int(top->height() * kMaxCardsFraction) : kMaxCardsHeight;
    // A window 710 high gives 156: five cards need 5 * 36 + 4 = 184 and scroll, two need 76 and
    // fit. A window 1000 high is held at 200, and one 100 high is raised from 22 to 36 so that a
    // card's height remains.
    const int cap = qMax(kCardHeight, qMin(kMaxCardsHeight, windowCap));
    cards_->setFixedHeight(qMin(cap, model_->count() * kCardHeight + kCardsBottom));
}

// Compares the marks the current items would get with those they have, and stores the keys in
// between.
void TodoPanel::setDoubts(const QSet<QString>& keys) {
    QSet<QString> marked;
    for (const TodoSuggestionDto& item : items_)
        if (keys.contains(todoRowCreateKey(item.id)))
            marked.insert(item.id);
    // Collected before doubts_ is replaced, because isInDoubt reads doubts_; later it would give
    // the new marks and no change would be seen.
    QSet<QString> before;
    for (const TodoSuggestionDto& item : items_)
        if (isInDoubt(item))
            before.insert(item.id);
    // Stored even when no mark changes, because items that arrive later are checked against these
    // keys.
    doubts_ = keys;
    if (marked == before)
        return;
    // Only the cards whose mark changed are told.
    for (int row = 0; row < model_->count(); ++row) {
        const QString& id = model_->item(row).id;
        // If a and b were marked and now b and c are, the rows of a and c are announced and b is
        // left alone.
        if (marked.contains(id) != before.contains(id)) {
            const QModelIndex index = model_->index(row);
            emit model_->dataChanged(index, index);
        }
    }
}

bool TodoPanel::isInDoubt(const TodoSuggestionDto& suggestion) const {
    return doubts_.contains(todoRowCreateKey(suggestion.id));
}

// Ignores a row outside the model, including the -1 of an invalid index. The signal passes a
// reference into the model, so a receiver that keeps the suggestion beyond the call has to copy
// it.
void TodoPanel::openCard(int row) {
    if (row < 0 || row >= model_->count())
        return;
    emit openRequested(model_->item(row));
}

// Called for a new state, theme or language, since the header's texts, colours and chevron depend
// on all three.
void TodoPanel::updateHeader() {
    const AppLocalizations& l = currentLocalizations();
    const QString title = l.chatTodoSuggestions(QString::number(items_.size()));
    headerText_->setText(title);
    const auto& t = kit::theme::ThemeManager::instance().current();
    headerText_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurface).name()));
    // The colour is baked into the pixmap, so a theme change needs a new one, just as folding
    // does.
    chevron_->setPixmap(kit::ui::IconFont::instance().pixmap(
        collapsed_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-up"), 18,
        QColor::fromRgba(t.colors.onSurfaceVariant), chevron_->devicePixelRatioF()));
    // The expanded state is announced with the name, as the action a press takes.
    header_->setAccessibleName(title);
    // Null while the constructor is still building the header.
    if (cards_)
        cards_->setAccessibleName(title);
    header_->setAccessibleDescription(collapsed_ ? l.chatTodoExpand() : l.chatTodoCollapse());
    header_->setToolTip(collapsed_ ? l.chatTodoExpand() : l.chatTodoCollapse());
}

} // namespace vl

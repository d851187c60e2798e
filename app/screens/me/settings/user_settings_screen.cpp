/*
 * Shows the list of settings forms, the stored records of one form, and an editor that creates or
 * changes a record. A chosen form pushes its records view on the page stack, and that view pushes
 * the editor. The editor asks the view to reload through a callback, and the view passes freshly
 * loaded records back, which settles a save whose answer was lost. Requests go through the
 * notifier of settingsFormControllerProvider. Coroutines take a life token before they wait and
 * test it afterwards, because the widget may be gone by then.
 */
#include "app/screens/me/settings/user_settings_screen.h"

#include "app/api/error_messages.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"
#include "app/l10n/bind_text.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/dynamic_form_renderer.h"
#include "app/company/settings_form_controller.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/theme/bind_style.h"
#include "app/widgets/fit_list_view.h"
#include "app/widgets/progress_ring.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/state/provider_container.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// The scroll area takes over `page`, which becomes a child of its viewport.
// FormRecordsView::present relies on that nesting when it goes up two parents to hide the whole
// area. The transparent backgrounds let the page colour behind show through.
QScrollArea* scrollOver(QWidget* page, const QString& objectName, QWidget* parent) {
    auto* scroll = me::makePageScroll(parent, objectName);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QLabel* centredNote(const QString& objectName, LocalizedText text, QWidget* parent) {
    auto* label = settings::makeText(objectName, "bodyMedium", "outline", parent, 14);
    label->setAlignment(Qt::AlignCenter);
    bindText(label, std::move(text));
    return label;
}

// The gap lies below a card and counts towards the row's height, while the padding lies inside the
// border. Measuring, painting and hit testing share these numbers, so a change here moves all
// three together.
constexpr int kRecordGap = 12;
constexpr int kRecordPad = 12;
constexpr int kRecordLabelWidth = 96;
constexpr int kRecordActionHeight = 36;

struct RecordFonts {
    QFont label;
    QFont value;
};

// Used by both sizeHint and paint, so that text is measured in the fonts it is drawn in.
RecordFonts recordFonts(const kit::theme::ThemeData& theme) {
    return {theme.font(kit::theme::TextRole::BodySmall), theme.font(kit::theme::TextRole::BodyMedium)};
}

// The width left for text once the two 1 px borders and the padding are taken off: a 360 px row
// gives 360 - 2 - 24 = 334.
int recordInnerWidth(const QStyleOptionViewItem& option) {
    int width = option.rect.width();
    // An option may come without a width when only a size is asked for; the viewport's width then
    // stands in, so that wrapping is still measured.
    if (width <= 0)
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            width = view->viewport()->width();
    return std::max(0, width - 2 - kRecordPad * 2);
}

// The height of one labelled value at the card's inner width, both sides wrapped.
int recordFieldHeight(const RecordFonts& fonts, const QPair<QString, QString>& field, int width) {
    // The label column and an 8 px gap come off first: 334 leaves 334 - 96 - 8 = 230 for the
    // value. The minimum of 1 keeps the rectangle valid in a very narrow view.
    const int valueWidth = std::max(1, width - kRecordLabelWidth - 8);
    // The rectangle is far taller than needed, so that only its width limits the text and the
    // result is the full wrapped height.
    const int label = QFontMetrics(fonts.label)
                          .boundingRect(QRect(0, 0, kRecordLabelWidth, 100000), Qt::TextWordWrap, field.first)
                          .height();
    const int value = QFontMetrics(fonts.value)
                          .boundingRect(QRect(0, 0, valueWidth, 100000), Qt::TextWordWrap, field.second)
                          .height();
    // The taller side decides. The extra 4 px are the 2 px above and below the text that paint
    // leaves free.
    return std::max(label, value) + 4;
}

} // namespace

// --- records of one form

FormRecordsView::FormRecordsView(kit::ProviderContainer& container, SettingsFormItemDto entry,
                                 std::function<void()> back, QWidget* parent)
    : QWidget(parent), container_(container), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("formRecordsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No title callback is given, because the form's name is data and not a translated text; it is
    // set on the label directly.
    page_ = new settings::SettingsPage(QStringLiteral("formRecords"), nullptr, std::move(back), this);
    page_->titleLabel()->setText(entry_.formName);
    layout->addWidget(page_);

    auto* data = new QWidget(this);
    auto* dataLayout = new QVBoxLayout(data);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    // Has no parent yet; scrollOver hands it to the scroll area below.
    list_ = new QWidget;
    listColumn_ = new QVBoxLayout(list_);
    // The bottom margin lets the last card scroll clear of the floating button: 56 px for the
    // button, 16 for its distance from the edge and 16 to spare.
    listColumn_->setContentsMargins(16, 8, 16, 88);
    listColumn_->setSpacing(12);
    // One view across reloads: the focused row, its selection and the scroll position stay.
    rows_ = new FitListView(list_);
    rows_->setObjectName(QStringLiteral("formRecordsRows"));
    rows_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows are keyed by record number, which identifies a record across reloads. The text callback
    // serves the display and accessibility roles, since the delegate paints the card itself:
    // fields "Name" and "City" read as "Name: Ann, City: Rome".
    model_ = new RecordListModel([](const RecordCell& cell) { return qint64(cell.record.rowNum); },
                                 [](const RecordCell& cell, int role) -> QVariant {
                                     if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
                                         return {};
                                     QStringList parts;
                                     for (const auto& [label, value] : cell.shown)
                                         parts << label + QStringLiteral(": ") + value;
                                     return parts.join(QStringLiteral(", "));
                                 },
                                 {}, rows_);
    delegate_ = new RecordCellDelegate(model_, rows_);
    rows_->setModel(model_);
    rows_->setItemDelegate(delegate_);
    rows_->setAccessibleName(entry_.formName);
    // Fonts come from the theme and decide how the text wraps, so the delegate gets the theme
    // first and the rows are laid out again after it.
    bindStyle(rows_, [this](const kit::theme::ThemeData& theme) {
        delegate_->setTheme(theme);
        rows_->setStyleSheet(QStringLiteral("QListView#formRecordsRows { background: transparent; border: none; }"));
        rows_->doItemsLayout();
        rows_->viewport()->update();
    });
    // The painted action words are not widgets with bound texts, so a change of language has to
    // repaint them here.
    bindTexts(rows_, [this](const AppLocalizations&) {
        rows_->doItemsLayout();
        rows_->viewport()->update();
    });
    connect(delegate_, &RecordCellDelegate::editClicked, this, [this](int row) { editRow(row); });
    connect(delegate_, &RecordCellDelegate::deleteClicked, this, [this](int row) { deleteRow(row); });
    connect(rows_, &QListView::activated, this, [this](const QModelIndex& index) { editRow(index.row()); });
    // The widget context limits the Delete key to the time the rows have the focus, so it does not
    // act while another control is in use.
    auto* remove = new QShortcut(QKeySequence(Qt::Key_Delete), rows_);
    remove->setContext(Qt::WidgetShortcut);
    // With no current row the index is invalid and its row is -1, which deleteRow ignores.
    connect(remove, &QShortcut::activated, this, [this] { deleteRow(rows_->currentIndex().row()); });
    connect(rows_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = rows_->indexAt(at).row();
        // A click outside the rows gives an invalid index, and no menu opens.
        if (row < 0)
            return;
        auto* menu = new QMenu(rows_);
        // popup() returns while the menu is still open, so the menu has to delete itself once it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const auto& l = currentLocalizations();
        connect(menu->addAction(l.cfgEdit()), &QAction::triggered, this, [this, row] { editRow(row); });
        connect(menu->addAction(l.cfgDelete()), &QAction::triggered, this, [this, row] { deleteRow(row); });
        menu->popup(rows_->viewport()->mapToGlobal(at));
    });
    listColumn_->addWidget(rows_);
    listColumn_->addStretch(1);
    dataLayout->addWidget(scrollOver(list_, QStringLiteral("formRecordsList"), data), 1);
    empty_ = centredNote(
        QStringLiteral("formRecordsEmpty"), [](const AppLocalizations& l) { return l.cfgNoRecords(); }, data);
    dataLayout->addWidget(empty_, 1);
    status_ = new settings::StatusStack(
        QStringLiteral("formRecords"), data, [this] { kit::startDetached("settings_form", loadData()); }, this);
    page_->body()->addWidget(status_);

    // A child of the view and in no layout, so it floats over the page; resizeEvent places it.
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("formRecordsNew"));
    add_->setFixedSize(56, 56);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setFocusPolicy(Qt::StrongFocus);
    add_->setIconSize(QSize(24, 24));
    kit::ui::drawFocusRing(add_, 16);
    // The button shows only an icon, so its text goes to the tooltip and the accessible name.
    bindText(
        add_, [](const AppLocalizations& l) { return l.cfgNewRecord(); },
        [this](const QString& text) {
            add_->setToolTip(text);
            add_->setAccessibleName(text);
        });
    bindStyle(add_, [this](const kit::theme::ThemeData& theme) {
        add_->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("plus"),
                                                         QColor::fromRgba(theme.colors.onPrimaryContainer), 24));
        add_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                                .arg(QColor::fromRgba(theme.colors.primaryContainer).name()));
    });
    // An empty record asks for the editor of a new one.
    connect(add_, &QToolButton::clicked, this, [this] { openRecordScreen(std::nullopt); });
    add_->hide();

    present();
    kit::startDetached("settings_form", loadData());
}

FormRecordsView::~FormRecordsView() = default;

// Keeps the button 16 px from the right and bottom edges: in a 400 by 700 view it sits at 328,
// 628. Raising it keeps it above the page, which fills the view.
void FormRecordsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    add_->move(width() - add_->width() - 16, height() - add_->height() - 16);
    add_->raise();
}

// Loads the form's definition and its records and puts them on screen together. If either fails,
// the earlier pair stays in place and error_ is set. Success ends with recordsLoaded, which an
// open editor listens to.
QCoro::Task<void> FormRecordsView::loadData() {
    const kit::LifeToken alive = guard_.token();
    // Numbers the reloads. If number 4 starts while 3 still waits, 3 finds generation_ at 4 when
    // it resumes and leaves without touching the view's state.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    error_.reset();
    present();
    auto& controller = container_.notifier(settingsFormControllerProvider);
    // Both requests run at once.
    auto definitionTask = controller.loadFormDefinition(entry_.formId);
    auto historyTask = controller.loadRecordHistory(entry_.formId, QString::number(entry_.id));
    std::exception_ptr failure;
    std::optional<FormDto> definition;
    std::optional<FormRecordHistoryDto> history;
    try {
        FormDto loaded = co_await std::move(definitionTask);
        definition = loaded;
    } catch (...) {
        failure = std::current_exception();
    }
    // Awaited even when the definition has failed, so both requests are finished before the result
    // is judged. The first failure is the one reported.
    try {
        FormRecordHistoryDto loaded = co_await std::move(historyTask);
        history = loaded;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // A reload started later owns the view; this answer is older.
    if (!alive || generation != generation_)
        co_return;
    if (failure) {
        error_ = errorMessage(currentLocalizations(), failure);
        qWarning().noquote() << "[user_settings] load failure:" << *error_;
    } else {
        // A new shared definition replaces the pointer and does not change the old object, so an
        // editor opened earlier keeps the definition it was built from.
        definition_ = std::make_shared<const FormDto>(std::move(*definition));
        history_ = std::move(history);
    }
    loading_ = false;
    present();
    // Sent after present(), so the list is already up to date when a listener reacts, for instance
    // by closing the editor.
    if (!failure)
        emit recordsLoaded(*history_);
}

// Works out what to show from loading_, error_, history_ and definition_, so it can be called
// after any change to them. An error hides the rows but leaves history_ alone; the next loadData
// clears the error, and the old rows are back while it runs.
void FormRecordsView::present() {
    // Adding a record needs the form's definition, which openRecordScreen also checks.
    add_->setVisible(definition_ != nullptr);
    // A reload keeps the rows it had on screen until the new ones arrive.
    if (loading_ && !history_) {
        status_->showLoading();
        return;
    }
    if (error_) {
        status_->showError(currentLocalizations().cfgLoadFailedWith(*error_));
        return;
    }
    std::vector<RecordCell> cells;
    if (history_) {
        cells.reserve(std::size_t(history_->items.size()));
        for (const FormRecordDto& record : history_->items)
            cells.push_back(recordCell(record));
    }
    // Taken before the cells are moved into the model, after which the vector can no longer tell.
    const bool any = !cells.empty();
    model_->setItems(std::move(cells));
    // The list and the empty note share one column, so exactly one of them is visible.
    list_->parentWidget()->parentWidget()->setVisible(any); // the scroll area
    empty_->setVisible(!any);
    status_->showData();
}

// Picks the texts of a card: the fields marked for the list, in the definition's order. If none is
// marked, or there is no definition, the record's first three stored pairs serve: a record with
// five pairs shows pairs 0, 1 and 2. An empty value shows as "-". The cell also carries the
// record, from which editing and deleting start.
RecordCell FormRecordsView::recordCell(const FormRecordDto& record) const {
    RecordCell cell{record, {}};
    const auto add = [&cell](const QString& label, const QString& value) {
        cell.shown.append({label, value.isEmpty() ? QStringLiteral("-") : value});
    };
    // Points into definition_, which does not change during this call; the pointers are not kept.
    QList<const FormFieldDto*> listed;
    if (definition_)
        for (const FormFieldDto& field : definition_->fields)
            if (field.showInList)
                listed.append(&field);
    if (!listed.isEmpty()) {
        for (const FormFieldDto* field : listed)
            add(field->name, record.field(field->id));
    } else {
        for (int i = 0; i < record.fields.size() && i < 3; ++i)
            add(record.fields[i].first, record.fields[i].second);
    }
    return cell;
}

// Ignores a row out of range, such as the -1 of an invalid index or a row that a reload has
// removed.
void FormRecordsView::editRow(int row) {
    if (row >= 0 && row < model_->count())
        openRecordScreen(model_->item(row).record);
}

void FormRecordsView::deleteRow(int row) {
    if (row >= 0 && row < model_->count())
        kit::startDetached("settings_form", confirmDelete(model_->item(row).record));
}

// --- record rows

RecordCellDelegate::RecordCellDelegate(RecordListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The height has to add up just as paint draws it. Two fields of 24 px take 24 + 4 each, so 56;
// the actions add 36, the padding and borders 26, which makes 118, and the gap brings it to 130
// for any row but the last.
QSize RecordCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return {};
    const RecordCell& cell = model_->item(index.row());
    const RecordFonts fonts = recordFonts(theme_);
    const int width = recordInnerWidth(option);
    int height = 0;
    for (const auto& field : cell.shown)
        height += recordFieldHeight(fonts, field, width) + 4;
    height += kRecordActionHeight;
    const bool last = index.row() == model_->count() - 1;
    return {option.rect.width(), 2 + kRecordPad * 2 + height + (last ? 0 : kRecordGap)};
}

// The row without the gap below it. The last row has no gap, which matches sizeHint.
QRect RecordCellDelegate::cardRect(const QStyleOptionViewItem& option, int row) const {
    const bool last = row == model_->count() - 1;
    return option.rect.adjusted(0, 0, 0, last ? 0 : -kRecordGap);
}

// Measured from the translated word, so the area changes with the language. Both paint and
// editorEvent call it, which keeps the clickable area on the painted word.
QRect RecordCellDelegate::deleteRect(const QStyleOptionViewItem& option, int row) const {
    const QRect inner =
        cardRect(option, row).adjusted(1 + kRecordPad, 1 + kRecordPad, -1 - kRecordPad, -1 - kRecordPad);
    const int width = QFontMetrics(option.font).horizontalAdvance(currentLocalizations().cfgDelete()) + 24;
    // QRect's right() is the last pixel inside, hence the + 1: with right() at 386 and a width of
    // 60, the area starts at 327 and ends on 386.
    return {inner.right() - width + 1, inner.bottom() - kRecordActionHeight + 1, width, kRecordActionHeight};
}

// Placed from the delete area, with 6 px between them: if that starts at 327 and this is 50 wide,
// it covers 271 to 320.
QRect RecordCellDelegate::editRect(const QStyleOptionViewItem& option, int row) const {
    const QRect remove = deleteRect(option, row);
    const int width = QFontMetrics(option.font).horizontalAdvance(currentLocalizations().cfgEdit()) + 24;
    return {remove.left() - 6 - width, remove.top(), width, kRecordActionHeight};
}

void RecordCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const RecordCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const QRect card = cardRect(option, index.row());
    painter->save();
    // The clickable flag stays off, since a click on the card outside its two actions opens
    // nothing, and so the card does not tint under the pointer.
    settings::paintRowCard(*painter, card, theme_, option);
    const QRect inner = card.adjusted(1 + kRecordPad, 1 + kRecordPad, -1 - kRecordPad, -1 - kRecordPad);
    const RecordFonts fonts = recordFonts(theme_);
    int y = inner.top();
    for (const auto& field : cell.shown) {
        // The inner width equals what recordInnerWidth gives sizeHint, so the text wraps the same
        // way and fits the height reserved for it.
        const int height = recordFieldHeight(fonts, field, inner.width());
        painter->setFont(fonts.label);
        painter->setPen(QColor::fromRgba(c.outline));
        painter->drawText(QRect(inner.left(), y + 2, kRecordLabelWidth, height - 4),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, field.first);
        painter->setFont(fonts.value);
        painter->setPen(QColor::fromRgba(c.onSurface));
        const int valueLeft = inner.left() + kRecordLabelWidth + 8;
        painter->drawText(QRect(valueLeft, y + 2, std::max(1, inner.right() - valueLeft + 1), height - 4),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, field.second);
        y += height + 4;
    }
    const auto& l = currentLocalizations();
    // The action areas are measured with option.font, so the words have to be drawn in it too.
    painter->setFont(option.font);
    painter->setPen(QColor::fromRgba(c.primary));
    painter->drawText(editRect(option, index.row()), Qt::AlignCenter, l.cfgEdit());
    painter->setPen(QColor::fromRgba(c.error));
    painter->drawText(deleteRect(option, index.row()), Qt::AlignCenter, l.cfgDelete());
    painter->restore();
}

// The two actions are painted and not real buttons, so clicks are matched against their areas
// here. A left release inside one emits its signal and is consumed; anything else goes to the base
// class.
bool RecordCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && index.row() >= 0 && index.row() < model_->count()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton && editRect(option, index.row()).contains(at)) {
            emit editClicked(index.row());
            return true;
        }
        if (mouse->button() == Qt::LeftButton && deleteRect(option, index.row()).contains(at)) {
            emit deleteClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Opens the editor on top of this view, for a new record when `record` is empty. It does nothing
// before the definition is loaded or when the view is not inside a page stack.
void FormRecordsView::openRecordScreen(std::optional<FormRecordDto> record) {
    if (!definition_)
        return;
    settings::PageStack* stack = settings::PageStack::of(this);
    if (!stack)
        return;
    const bool isNew = !record.has_value();
    // The record numbers known at this moment. The editor uses them to tell a record it has just
    // created from those that were there before.
    QSet<std::int64_t> listed;
    if (history_)
        for (const FormRecordDto& item : history_->items)
            listed.insert(item.rowNum);
    // The reload callback carries this view's token, so a call after the view is gone does
    // nothing. The definition is shared with the editor.
    auto* screen = new RecordScreen(
        container_, entry_, definition_, std::move(record),
        [this, alive = guard_.token()] {
            if (alive)
                kit::startDetached("settings_form", loadData());
        },
        std::move(listed));
    QPointer<RecordScreen> shown(screen);
    // The records as listed settle a Save the screen could not learn the outcome of.
    connect(this, &FormRecordsView::recordsLoaded, screen, &RecordScreen::settleFrom);
    // The connection's context ends it with this view.
    connect(screen, &RecordScreen::closeRequested, this, [this, shown, stack, isNew](bool saved) {
        // Closing may be asked for more than once, or after another page has come on top. Once
        // popped, the editor is no longer the top page, so a second request cannot take this view
        // off the stack.
        if (shown && stack->top() == shown)
            stack->pop();
        // The focus was in the editor that is leaving; the view takes it back so that the keyboard
        // keeps working.
        setFocus();
        if (saved) {
            const auto& l = currentLocalizations();
            // Shown on this view because the editor is about to be deleted.
            kit::ui::showSnackBar(QPointer<QWidget>(this), {isNew ? l.cfgRecordSaved() : l.cfgRecordUpdated(), 4000});
        }
    });
    // Pushed last, when the signals are already connected.
    stack->push(screen);
}

// Asks, deletes, and then finds out what became of the record. It takes the record by value
// because a reload can replace the model's items while the dialog or a request is pending.
QCoro::Task<void> FormRecordsView::confirmDelete(FormRecordDto record) {
    const kit::LifeToken alive = guard_.token();
    const auto& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l.cfgDeleteRecordTitle();
    options.message = l.cfgDeleteRecordQuestion();
    options.confirmLabel = l.cfgDelete();
    options.cancelLabel = l.cfgCancel();
    options.destructive = true;
    auto asking = kit::ui::showConfirmDialog(this, options);
    const bool confirmed = co_await std::move(asking);
    // The answer comes first: nothing is sent unless the user confirmed and the view still exists.
    if (!confirmed || !alive)
        co_return;
    // The table number comes from the records loaded last, with 0 when none are loaded.
    const std::int64_t tableId = history_ ? history_->tableId : 0;
    auto& controller = container_.notifier(settingsFormControllerProvider);
    std::exception_ptr failure;
    // The exception is kept and not passed on, because a failed answer does not prove that the
    // record is still there; settleRemoval weighs it below.
    try {
        auto deleting = controller.deleteRecord(record.rowNum, tableId);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Done already (a retry of a delete whose answer was lost), or perhaps done: the records tell. A number
    // given to a newer record with other values counts as gone.
    std::function<QCoro::Task<bool>()> isGone = [&controller, formId = entry_.formId,
                                                 entryId = QString::number(entry_.id), record]() -> QCoro::Task<bool> {
        auto reading = controller.loadRecordHistory(formId, entryId);
        const FormRecordHistoryDto history = co_await std::move(reading);
        // Number and values must both match for the record to count as still there. If record 7 is
        // deleted and a new one with other values is listed as 7, the answer is that the old one
        // is gone.
        for (const FormRecordDto& item : history.items)
            if (item.rowNum == record.rowNum && item.fields == record.fields)
                co_return false;
        co_return true;
    };
    auto settling = settleRemoval(failure, QStringLiteral("user_settings"), std::move(isGone));
    const WriteOutcome outcome = co_await std::move(settling);
    if (!alive)
        co_return;
    // Fetched again after the waits, so that the messages use the language current now.
    const auto& now = currentLocalizations();
    // The rows stay as they are, and the message says that the outcome is open.
    if (outcome == WriteOutcome::unknown) {
        kit::ui::showSnackBar(QPointer<QWidget>(this), {writeFailureText(now, outcome, failure), 4000});
        co_return;
    }
    if (outcome == WriteOutcome::failed) {
        const QString message = errorMessage(now, failure);
        qWarning().noquote() << "[user_settings] delete failure:" << message;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {now.cfgDeleteFailedWith(message), 4000});
        co_return;
    }
    kit::ui::showSnackBar(QPointer<QWidget>(this), {now.cfgRecordDeleted(), 4000});
    // The row is not taken out by hand; it disappears when the reloaded records no longer contain
    // it.
    auto reloading = loadData();
    co_await std::move(reloading);
}

// --- one record

RecordScreen::RecordScreen(kit::ProviderContainer& container, SettingsFormItemDto entry,
                           std::shared_ptr<const FormDto> definition, std::optional<FormRecordDto> record,
                           std::function<void()> reload, QSet<std::int64_t> listedRows, QWidget* parent)
    : QWidget(parent),
      container_(container),
      entry_(std::move(entry)),
      definition_(std::move(definition)),
      record_(std::move(record)),
      reload_(std::move(reload)),
      listedRows_(std::move(listedRows)),
      initialValues_(std::make_shared<const FormInitialValues>(record_ ? record_->fields : FormInitialValues{})) {
    // Without a record the form starts empty and Save creates one; with a record its values fill
    // the form and Save updates it.
    setObjectName(QStringLiteral("recordScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title callback reads record_ each time it runs. Once adopt() has turned a new record
    // into a stored one, a change of language therefore still gives the title for editing.
    auto* page = new settings::SettingsPage(
        QStringLiteral("record"),
        [this](const AppLocalizations& l) { return record_ ? l.cfgEditRecord() : l.cfgNewRecord(); },
        [this] { emit closeRequested(false); }, this);
    page_ = page;
    layout->addWidget(page);

    // Save is offered in the bar and again at the bottom. Both buttons run save(), and refresh()
    // keeps them in the same state.
    saveAction_ = me::makeButton(
        "recordSaveAction", "text", [](const AppLocalizations& l) { return l.cfgSave(); }, page);
    page->addAction(saveAction_);
    // Sits beside the bar's Save and is visible only while that is hidden, so it takes its place
    // during a save.
    savingRing_ = new ProgressRing(18, 2, page);
    savingRing_->setObjectName(QStringLiteral("recordSaving"));
    bindStyle(savingRing_, [this](const kit::theme::ThemeData& theme) {
        savingRing_->setColor(QColor::fromRgba(theme.colors.primary));
    });
    savingRing_->hide();
    page->addAction(savingRing_);

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(16, 8, 16, 16);
    // While the last Save may or may not be stored.
    unconfirmed_ = settings::makeText(QStringLiteral("recordUnconfirmed"), "bodySmall", "onSurfaceVariant", form);
    unconfirmed_->setWordWrap(true);
    unconfirmed_->hide();
    formLayout->addWidget(unconfirmed_);
    renderer_ = new DynamicFormRenderer(definition_, initialValues_, form);
    formLayout->addWidget(renderer_);
    formLayout->addStretch(1);
    page->body()->addWidget(scrollOver(form, QStringLiteral("recordForm"), page), 1);

    auto* bottom = new QWidget(page);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 16);
    saveButton_ = me::makeButton(
        "recordSaveButton", "filled", [](const AppLocalizations& l) { return l.cfgSave(); }, bottom);
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    saveButton_->setMinimumHeight(44);
    // While saving, the button shows a 16 px ring in place of its text.
    auto* ringLayout = new QHBoxLayout(saveButton_);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    buttonRing_ = new ProgressRing(16, 2, saveButton_);
    buttonRing_->setObjectName(QStringLiteral("recordSaveButtonRing"));
    bindStyle(buttonRing_, [this](const kit::theme::ThemeData& theme) {
        buttonRing_->setColor(QColor::fromRgba(theme.colors.onSurfaceVariant));
    });
    ringLayout->addWidget(buttonRing_, 0, Qt::AlignCenter);
    buttonRing_->hide();
    bottomLayout->addWidget(saveButton_);
    page->body()->addWidget(bottom);

    connect(saveAction_, &QPushButton::clicked, this, [this] { kit::startDetached("settings_form", save()); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { kit::startDetached("settings_form", save()); });
    // The callback answers whether rereading can stop: true when nothing is left to settle or the
    // screen is gone, false to have it tried again.
    reread_ = std::make_unique<RereadUntilSettled>(QStringLiteral("user_settings"),
                                                   [this, alive = guard_.token()]() -> QCoro::Task<bool> {
                                                       if (!alive)
                                                           co_return true;
                                                       auto reading = rereadPending();
                                                       co_return co_await std::move(reading);
                                                   });
    refresh();
}

RecordScreen::~RecordScreen() = default;

// Brings the controls in line with saving_ and pending_; it has to be called after a change to
// either.
void RecordScreen::refresh() {
    saveAction_->setVisible(!saving_);
    savingRing_->setVisible(saving_);
    saveButton_->setEnabled(!saving_);
    buttonRing_->setVisible(saving_);
    // The text makes room for the ring, while the accessible name stays, so the button can still
    // be identified during a save.
    saveButton_->setText(saving_ ? QString() : currentLocalizations().cfgSave());
    saveButton_->setAccessibleName(currentLocalizations().cfgSave());
    unconfirmed_->setText(currentLocalizations().cfgMayHaveSaved());
    unconfirmed_->setVisible(pending_.has_value());
    // The renderer keeps the same inputs, so nothing typed is lost while saving.
    renderer_->setInputs(definition_, initialValues_);
}

// Runs one Save from validation to a known or open outcome. saving_ stays set across the waits and
// a second call returns at once, so the screen has no more than one write under way. An earlier
// unsettled Save is looked up first, then the values are sent, and settleWrite judges the result.
QCoro::Task<void> RecordScreen::save() {
    const kit::LifeToken alive = guard_.token();
    if (!renderer_ || saving_)
        co_return;
    if (!renderer_->validate())
        co_return;
    // Collected once, before the first wait. The same values are sent and later searched for, so
    // typing in the meantime does not blur the comparison.
    const auto fields = renderer_->collectValues();
    saving_ = true;
    refresh();
    if (pending_) {
        // The last Save may be stored: found out first, so it is never stored twice.
        const QList<QPair<QString, QString>> sent = *pending_;
        // Three answers are possible: true and false say whether the values were found, and empty
        // means that the records could not be read.
        std::optional<bool> stored;
        try {
            auto reading = readBack(sent);
            stored = co_await std::move(reading);
        } catch (...) {
            logReadBackFailure(QStringLiteral("user_settings"), std::current_exception());
        }
        if (!alive)
            co_return;
        // Still unknown, so nothing is sent. pending_ stays, and the next Save looks again.
        if (!stored) {
            saving_ = false;
            refresh();
            kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().cfgMayHaveSaved(), 4000});
            co_return;
        }
        // The earlier Save is settled from here on, which is why its values were copied above: the
        // comparison below still needs them.
        pending_.reset();
        pendingFailure_ = nullptr;
        // Found with the very values now in the form, so there is nothing left to write. If "A"
        // was stored and the form now says "B", the code goes on: readBack has adopted the stored
        // record, and "B" is sent as an update of it.
        if (*stored && sent == fields) {
            saving_ = false;
            refresh();
            if (reload_)
                reload_();
            emit closeRequested(true);
            co_return;
        }
        // Stored with other values since typed (now an update of that record), or not stored: sent as it stands.
    }
    auto& controller = container_.notifier(settingsFormControllerProvider);
    // Read only now, because readBack may just have set record_. A number makes the write an
    // update; without one a new record is created.
    const std::optional<std::int64_t> rowNum =
        record_ ? std::optional<std::int64_t>(record_->rowNum) : std::optional<std::int64_t>();
    std::exception_ptr failure;
    try {
        auto saving = controller.saveRecord(fields, entry_.formId, rowNum, QString::number(entry_.id));
        co_await std::move(saving);
    } catch (...) {
        // Kept for settleWrite, since a write that threw may still have reached the service.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Unanswered in time: said at once, while the records are read again. Still saving meanwhile: no
    // second Save before the stored records are known.
    std::function<void()> inDoubt = [this, alive] {
        if (alive)
            kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().cfgMayHaveSaved(), 4000});
    };
    std::function<QCoro::Task<bool>()> find = [this, fields] { return readBack(fields); };
    auto settling = settleWrite(failure, QStringLiteral("user_settings"), std::move(inDoubt), std::move(find));
    const WriteOutcome outcome = co_await std::move(settling);
    if (!alive)
        co_return;
    // Cleared before the outcome is handled. The reloads started below end in settleFrom, which
    // ignores the records as long as a save is running.
    saving_ = false;
    refresh();
    // The editor stays open with the input, so the user can correct it or try again.
    if (outcome == WriteOutcome::failed) {
        const auto& l = currentLocalizations();
        const QString message = errorMessage(l, failure);
        qWarning().noquote() << "[user_settings] save failure:" << message;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {l.cfgSaveFailedWith(message), 4000});
        // Read back without it: the list shows what the service holds.
        if (mayHaveBeenDone(failure) && reload_)
            reload_();
        co_return;
    }
    if (outcome == WriteOutcome::unknown) {
        // The input stays until the records show whether it was stored: the list read next, or the
        // next Save, which looks before it stores.
        pending_ = fields;
        // Kept so that settleFrom can give the original reason if the records show that nothing
        // was stored.
        pendingFailure_ = failure;
        // Started after pending_ is set, because rereadPending takes an empty pending_ as settled
        // and would end the rereading.
        reread_->start();
        refresh();
        kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().cfgMayHaveSaved(), 4000});
        if (reload_)
            reload_();
        co_return;
    }
    // The reload is asked for before closing, since the handler of closeRequested takes this
    // screen off the stack.
    if (reload_)
        reload_();
    emit closeRequested(true);
}

// Decides an open Save from freshly read records, whether they come from the list's reload or from
// rereadPending. With nothing pending or a save running it does nothing. Otherwise pending_ is
// cleared on each path: the failure is reported, the screen closes, or it stays open for what was
// typed since.
void RecordScreen::settleFrom(const FormRecordHistoryDto& history) {
    if (!pending_ || saving_)
        return;
    const FormRecordDto* stored = storedIn(history, *pending_);
    if (!stored) {
        // Listed without it: not stored, so Save may send it again.
        const auto& l = currentLocalizations();
        // Built before pendingFailure_ is cleared two lines below.
        const QString message = errorMessage(l, pendingFailure_);
        pending_.reset();
        pendingFailure_ = nullptr;
        refresh();
        kit::ui::showSnackBar(QPointer<QWidget>(this), {l.cfgSaveFailedWith(message), 4000});
        return;
    }
    // Compared while pending_ still holds the values sent. If the form differs from them the user
    // has typed on, and closing would lose that input.
    const bool unchanged = renderer_ && renderer_->collectValues() == *pending_;
    // From here on Save updates the stored record, so the newer input does not create a second
    // one.
    adopt(*stored);
    pending_.reset();
    pendingFailure_ = nullptr;
    refresh();
    if (unchanged) {
        emit closeRequested(true);
        return;
    }
    // Stored, and typed on since: what is typed now stays, to be saved as an update of it.
    kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().cfgRecordSaved(), 4000});
}

// Finds the record that proves a Save was stored, or returns null. The result points into
// `history`, so it is valid only as long as the caller keeps that.
const FormRecordDto* RecordScreen::storedIn(const FormRecordHistoryDto& history,
                                            const QList<QPair<QString, QString>>& fields) const {
    // Every value sent, an emptied one too: a record that still holds the old value does not hold the edit.
    const auto holds = [&fields](const FormRecordDto& item) {
        return std::all_of(fields.begin(), fields.end(), [&item](const QPair<QString, QString>& sent) {
            return item.field(sent.first) == sent.second;
        });
    };
    // An edited record is looked up by its number alone. If it is listed with other values the
    // edit did not arrive, and no other record is considered.
    if (record_) {
        for (const FormRecordDto& item : history.items)
            if (item.rowNum == record_->rowNum)
                return holds(item) ? &item : nullptr;
        return nullptr;
    }
    // The newest record that was not listed before and holds every value sent.
    const FormRecordDto* stored = nullptr;
    // The highest number counts as the newest. With 1 and 2 listed before and 3 and 5 both holding
    // the values, 5 is returned, in whichever order they appear. Records already known when the
    // editor opened are skipped, so an older record with equal values is not taken for the new
    // one.
    for (const FormRecordDto& item : history.items) {
        if (listedRows_.contains(item.rowNum) || (stored && stored->rowNum > item.rowNum))
            continue;
        if (holds(item))
            stored = &item;
    }
    return stored;
}

// Turns an editor for a new record into one for the record now known to be stored. A screen that
// already has a record keeps it.
void RecordScreen::adopt(const FormRecordDto& stored) {
    if (record_)
        return;
    record_ = stored;
    page_->titleLabel()->setText(currentLocalizations().cfgEditRecord());
}

// Answers whether `fields` are among the stored records, and adopts the record if so. A failed
// request throws on to the caller, which must not read it as "not stored". The values are passed
// by value because they are needed after the wait.
QCoro::Task<bool> RecordScreen::readBack(QList<QPair<QString, QString>> fields) {
    const kit::LifeToken alive = guard_.token();
    auto& controller = container_.notifier(settingsFormControllerProvider);
    auto loading = controller.loadRecordHistory(entry_.formId, QString::number(entry_.id));
    const FormRecordHistoryDto history = co_await std::move(loading);
    // The members used below no longer exist once the screen is gone.
    if (!alive)
        co_return false;
    const FormRecordDto* stored = storedIn(history, fields);
    if (!stored)
        co_return false;
    adopt(*stored);
    co_return true;
}

// One round of rereading; true ends the rounds. With nothing pending there is nothing to do, and
// with a save running it returns false without a request, so a later round can look again.
QCoro::Task<bool> RecordScreen::rereadPending() {
    const kit::LifeToken alive = guard_.token();
    // A Save on its way looks first itself.
    if (!pending_ || saving_)
        co_return !pending_;
    auto& controller = container_.notifier(settingsFormControllerProvider);
    auto loading = controller.loadRecordHistory(entry_.formId, QString::number(entry_.id));
    const FormRecordHistoryDto history = co_await std::move(loading);
    // Nobody is left to tell, so the rereading ends.
    if (!alive)
        co_return true;
    // Settling may close this screen: what is needed after it is taken first.
    const std::function<void()> reload = reload_;
    settleFrom(history);
    // `alive` is tested first because pending_ belongs to the screen. It can still be set when a
    // Save started during the wait: settleFrom then left it alone, and another round is needed.
    if (alive && pending_)
        co_return false;
    // The list shows what the service holds now.
    if (reload)
        reload();
    co_return true;
}

// --- the list of forms

namespace {
// The gap separates the cards, the inset lies between a card's border and its row, and the last
// value pads the row above and below.
constexpr int kFormCardGap = 12;
constexpr int kFormCardInset = 4;
constexpr int kFormRowPadV = 10;
} // namespace

FormCellDelegate::FormCellDelegate(FormListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The row is at least as tall as its 22 px icon. With an 18 px font that gives 2 * 10 + 22 = 42,
// then 10 for inset and borders makes 52, and 64 with the gap below. The last card goes without
// the gap.
QSize FormCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool last = index.row() == model_->count() - 1;
    const int row = kFormRowPadV * 2 + std::max(QFontMetrics(option.font).height(), 22);
    return {option.rect.width(), kFormCardInset * 2 + 2 + row + (last ? 0 : kFormCardGap)};
}

void FormCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const FormCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const bool last = index.row() == model_->count() - 1;
    const QRect card = option.rect.adjusted(0, 0, 0, last ? 0 : -kFormCardGap);
    painter->save();
    // The whole card opens its form, so unlike a record's card it tints under the pointer.
    settings::paintRowCard(*painter, card, theme_, option, true);
    const QRect row = card.adjusted(kFormCardInset + 1, kFormCardInset + 1, -kFormCardInset - 1, -kFormCardInset - 1);
    // The icons are rendered for the device's pixel ratio, which keeps them sharp on a scaled
    // display.
    const qreal dpr = painter->device()->devicePixelRatioF();
    int left = row.left() + 16;
    painter->drawPixmap(
        left, row.top() + (row.height() - 22) / 2,
        kit::ui::IconFont::instance().pixmap(cell.document() ? QStringLiteral("file-text") : QStringLiteral("settings"),
                                             22, QColor::fromRgba(c.primary), dpr));
    left += 22 + 12;
    // right() is the last pixel inside, hence the + 1: with 100 the 18 px arrow covers 71 to 88
    // and leaves 12 px free.
    const int chevronLeft = row.right() - 12 - 18 + 1;
    painter->drawPixmap(
        chevronLeft, row.top() + (row.height() - 18) / 2,
        kit::ui::IconFont::instance().pixmap(QStringLiteral("chevron-right"), 18, QColor::fromRgba(c.outline), dpr));
    // The name ends 12 px before the arrow and is cut with an ellipsis to the same width. In a
    // very narrow row the width stops at 0 and does not turn negative.
    const int width = std::max(0, chevronLeft - 12 - left);
    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    painter->setPen(QColor::fromRgba(c.onSurface));
    painter->drawText(QRect(left, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(cell.entry.formName, Qt::ElideRight, width));
    painter->restore();
}

// Builds the list page as the root of a page stack, on which the records view and the editor are
// pushed later. The list itself lives in the provider; this screen listens to it and draws it in
// present().
UserSettingsScreen::UserSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("userSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("userForms"), [](const AppLocalizations& l) { return l.cfgUserSettings(); }, std::move(back));
    // The page was made without a parent; the stack takes it over as its root.
    pages_ = new settings::PageStack(page, this);
    layout->addWidget(pages_);
    auto refresh = [this] {
        kit::startDetached("settings_form", container_.notifier(settingsFormControllerProvider).refresh());
    };

    content_ = new QWidget(page);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    listHost_ = new QWidget;
    listColumn_ = new QVBoxLayout(listHost_);
    listColumn_->setContentsMargins(16, 8, 16, 16);
    listColumn_->setSpacing(12);
    // One view across reloads: the focused row, its selection and the scroll position stay.
    rows_ = new FitListView(listHost_);
    rows_->setObjectName(QStringLiteral("userFormsRows"));
    // Keyed by the entry's id, so a renamed form is still the same row after a refresh.
    model_ = new FormListModel([](const FormCell& cell) { return qint64(cell.entry.id); },
                               [](const FormCell& cell, int role) -> QVariant {
                                   if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                       return cell.entry.formName;
                                   return {};
                               },
                               {}, rows_);
    delegate_ = new FormCellDelegate(model_, rows_);
    rows_->setModel(model_);
    rows_->setItemDelegate(delegate_);
    rows_->setCursor(Qt::PointingHandCursor);
    bindText(
        rows_, [](const AppLocalizations& l) { return l.cfgUserSettings(); },
        [this](const QString& text) { rows_->setAccessibleName(text); });
    bindStyle(rows_, [this](const kit::theme::ThemeData& theme) {
        delegate_->setTheme(theme);
        rows_->setStyleSheet(QStringLiteral("QListView#userFormsRows { background: transparent; border: none; }"));
        rows_->viewport()->update();
    });
    // Serves mouse clicks and keyboard activation alike, and ignores an index that is no longer in
    // the model.
    const auto open = [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < model_->count())
            openForm(model_->item(index.row()).entry);
    };
    connect(rows_, &QListView::clicked, this, open);
    connect(rows_, &QListView::activated, this, open);
    listColumn_->addWidget(rows_);
    listColumn_->addStretch(1);
    // The callback returns the refresh task itself, so the pull gesture has something to wait for;
    // the retry button starts the same refresh detached.
    pull_ = new PullToRefresh(
        scrollOver(listHost_, QStringLiteral("userFormsList"), content_),
        [this] { return container_.notifier(settingsFormControllerProvider).refresh(); }, content_);
    contentLayout->addWidget(pull_, 1);
    empty_ = centredNote(
        QStringLiteral("userFormsEmpty"), [](const AppLocalizations& l) { return l.cfgNoForms(); }, content_);
    contentLayout->addWidget(empty_, 1);
    status_ = new settings::StatusStack(QStringLiteral("userForms"), content_, refresh, page);
    page->body()->addWidget(status_);

    // The values passed in are ignored: present() reads the provider itself, so a call from here
    // and one from a language change take the same path.
    subscription_ = container_.listen(
        settingsFormControllerProvider,
        [this](const kit::AsyncValue<SettingsFormState>*, const kit::AsyncValue<SettingsFormState>&) { present(); },
        false);
    // The error message is set by hand in present() and not bound to a text, so a new language has
    // to run it again.
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

UserSettingsScreen::~UserSettingsScreen() = default;

void UserSettingsScreen::present() {
    kit::AsyncValue<SettingsFormState> value;
    // A throwing read is turned into an error value, so it ends on the error page with "Retry"
    // like a failed request.
    try {
        value = container_.read(settingsFormControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<SettingsFormState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    // A refresh keeps the rows it had on screen until the new list arrives.
    if (value.isLoading() && !value.hasValue()) {
        status_->showLoading();
        return;
    }
    // Only a missing value leads to the error page; a value that is present is shown whatever else
    // the state reports. The details go to the log, and the user gets a general message.
    if (!value.hasValue()) {
        qWarning().noquote() << "[user_settings] forms failure:" << value.errorText();
        status_->showError(l.cfgFormsLoadFailed());
        return;
    }
    const SettingsFormState& state = value.value();
    std::vector<FormCell> cells;
    cells.reserve(std::size_t(state.forms.size()));
    for (const auto& entry : state.forms)
        cells.push_back({entry});
    model_->setItems(std::move(cells));
    // The list and the note for an empty list take turns in the same space.
    pull_->setVisible(!state.forms.isEmpty());
    empty_->setVisible(state.forms.isEmpty());
    status_->showData();
}

// Going back pops the records view, which deletes it, so opening the form again loads its records
// anew.
void UserSettingsScreen::openForm(const SettingsFormItemDto& entry) {
    auto* view = new FormRecordsView(container_, entry, [this] { pages_->pop(); });
    pages_->push(view);
}

} // namespace vl

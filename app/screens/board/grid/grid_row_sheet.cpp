/*
 * Builds the sheet that shows one board row and edits its cells in place. The sheet listens to the
 * rows controller and answers each notice with a full redraw: it reads its row again, packs one
 * data bundle per column and hands it to that column's field. An edit runs the other way: the
 * field opens an inline editor or a separate cell editor, then awaits the save callback in its
 * bundle, which calls the controller. Editing, saving and error flags live in the field, so a
 * redraw in mid-edit does not lose them. Work continues after awaits, so a coroutine here checks a
 * life token before it touches its widget again.
 */
#include "app/screens/board/grid/grid_row_sheet.h"

#include "app/api/write_outcome.h"
#include "app/board/board_config.h"
#include "app/board/cells/board_save_messages.h"
#include "app/board/cells/cell_codecs.h"
#include "app/screens/board/cells/cell_editor.h"
#include "app/screens/board/cells/cell_value_view.h"
#include "app/board/cells/column_type.h"
#include "app/screens/board/grid/grid_widgets.h"
#include "app/config/platform_services.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/toggle_switch.h"
#include "velmora/services/url_launcher.h"
#include "kit/ui/accessible_role.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace vl {

namespace {

using kit::theme::currentTheme;

// As tall as its fields, so the sheet grows with them up to its limit and scrolls beyond it.
class FieldScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea's own hint is capped at a multiple of the font height, which would stop the
    // sheet growing with a long row. This one passes on the inner widget's full height plus the
    // frame at top and bottom; with the frame switched off, as the sheet does, that is exactly the
    // content height.
    QSize sizeHint() const override {
        const QWidget* inner = widget();
        if (!inner)
            return QScrollArea::sizeHint();
        const QSize hint = inner->sizeHint();
        return {hint.width(), hint.height() + 2 * frameWidth()};
    }
};

} // namespace

// The lambda captures nothing and takes the address by value, so the running coroutine does not
// depend on the std::function that started it. With no platform launcher it answers false, which
// openMail() reports in the same way as a mail program that did not open.
MailLauncher defaultMailLauncher() {
    return [](QUrl url) -> QCoro::Task<bool> {
        services::UrlLauncher* launcher = PlatformServices::urlLauncher();
        if (!launcher)
            co_return false;
        auto launching = launcher->launch(std::move(url));
        const bool opened = co_await std::move(launching);
        co_return opened;
    };
}

// --- one cell

GridCellField::GridCellField(GridCellFieldData data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
    // The widgets are built first and refresh() runs last. Most of the child pointers have no
    // initial value and refresh() writes to nearly all of them, so a call placed earlier would
    // read an unset pointer.
    setObjectName(QStringLiteral("cell-") + QString::number(data_.column.columnId));
    setFocusPolicy(Qt::StrongFocus);
    // The field of one cell of the row; its value is the description.
    kit::ui::announceAs(this, QAccessible::Cell);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    name_ = grid::roleLabel("bodyMedium", this);
    bindStyle(name_, [this](const kit::theme::ThemeData& t) {
        name_->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
    });
    marker_ = grid::roleLabel("labelSmall", this);
    marker_->setText(QStringLiteral("자동"));
    bindStyle(marker_, [this](const kit::theme::ThemeData& t) {
        marker_->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 700;").arg(QColor::fromRgba(t.colors.primary).name()));
    });
    mail_ = grid::iconButton(
        QStringLiteral("cell-mail"), QStringLiteral("mail"), 18, &kit::theme::ColorScheme::primary,
        [](const AppLocalizations& l) { return l.gridSendMail(); }, this);
    ring_ = new ProgressRing(18, 2, this);
    ring_->setObjectName(QStringLiteral("cell-saving"));
    bindStyle(ring_, [this](const kit::theme::ThemeData& t) { ring_->setColor(QColor::fromRgba(t.colors.primary)); });
    saveButton_ = grid::iconButton(
        QStringLiteral("cell-save"), QStringLiteral("check"), 20, &kit::theme::ColorScheme::primary,
        [](const AppLocalizations& l) { return l.gridSaveCell(); }, this);
    cancelButton_ = grid::iconButton(
        QStringLiteral("cell-cancel"), QStringLiteral("x"), 20, &kit::theme::ColorScheme::outline,
        [](const AppLocalizations& l) { return l.gridCancelEdit(); }, this);
    readOnly_ = grid::iconButton(
        QStringLiteral("cell-readonly"), QStringLiteral("lock"), 16, &kit::theme::ColorScheme::outline,
        [](const AppLocalizations& l) { return l.gridEditOnWeb(); }, this);
    // The edit action is a button of its own, so keyboards and assistive tools reach it like a tap does.
    pencil_ = grid::iconButton(
        QStringLiteral("cell-pencil"), QStringLiteral("pencil"), 16, &kit::theme::ColorScheme::outline,
        [this](const AppLocalizations& l) { return l.gridEditField(data_.column.columnName); }, this);
    header->addWidget(name_);
    header->addWidget(marker_);
    header->addWidget(mail_);
    header->addStretch(1);
    header->addWidget(ring_);
    header->addWidget(saveButton_);
    header->addWidget(cancelButton_);
    header->addWidget(readOnly_);
    header->addWidget(pencil_);
    column->addLayout(header);

    // The body holds the view, the toggle and the open editor in one layout; refresh() decides
    // which of them shows. Editors are inserted at index 0, ahead of the view and the toggle.
    body_ = new QVBoxLayout;
    body_->setSpacing(0);
    view_ = new CellValueView(this);
    body_->addWidget(view_);
    column->addLayout(body_);
    errorLabel_ = grid::roleLabel("bodySmall", this);
    errorLabel_->setObjectName(QStringLiteral("cell-error"));
    errorLabel_->setWordWrap(true);
    grid::setErrorColour(errorLabel_);
    column->addWidget(errorLabel_);
    unconfirmedLabel_ = grid::roleLabel("bodySmall", this);
    unconfirmedLabel_->setObjectName(QStringLiteral("cell-unconfirmed"));
    unconfirmedLabel_->setWordWrap(true);
    grid::setOutlineColour(unconfirmedLabel_);
    column->addWidget(unconfirmedLabel_);

    connect(mail_, &QToolButton::clicked, this, [this] { kit::startDetached("grid", openMail()); });
    connect(saveButton_, &QToolButton::clicked, this, [this] { kit::startDetached("grid", save(editorText())); });
    connect(cancelButton_, &QToolButton::clicked, this, [this] { cancelEdit(); });
    connect(pencil_, &QToolButton::clicked, this, [this] {
        if (!editing_)
            kit::startDetached("grid", startEdit());
    });
    // Shows the tooltip at once under the lock when it is clicked, so the explanation does not
    // depend on hovering, which a touch screen lacks.
    connect(readOnly_, &QToolButton::clicked, this, [this] {
        QToolTip::showText(readOnly_->mapToGlobal(QPoint(0, readOnly_->height())), readOnly_->toolTip(), readOnly_);
    });
    ring2_ = kit::ui::drawFocusRing(this, 8);
    refresh();
}

// Replaces the whole bundle, including the save callback, even while an edit or a save is running.
// Coroutines of this class therefore copy what they need from data_ before they wait.
void GridCellField::setData(GridCellFieldData data) {
    data_ = std::move(data);
    refresh();
}

// Dropped while an edit or save is under way, because the message would then appear under newer
// text than the one it speaks of.
void GridCellField::tellNotStored() {
    if (editing_ || saving_)
        return;
    error_ = currentLocalizations().gridCouldNotSave();
    refresh();
}

// Needs both the row's permission and a kind that has an editor. kind_ is set at the start of
// refresh(), so the answer follows the column of the last redraw.
bool GridCellField::canEdit() const { return data_.editable && kind_ != CellEditKind::readOnly; }

// An open editor wins over buffer_, which is what remains to read once refresh() has dropped the
// editor pointers.
QString GridCellField::editorText() const {
    if (multi_)
        return multi_->toPlainText();
    if (line_)
        return line_->text();
    return buffer_;
}

// buffer_ is set by hand because QLineEdit::setText() does not emit textEdited, the signal that
// otherwise keeps the buffer in step with the line editor.
void GridCellField::setEditorText(const QString& text) {
    buffer_ = text;
    if (multi_)
        multi_->setPlainText(text);
    if (line_)
        line_->setText(text);
}

void GridCellField::refresh() {
    // Comes first: canEdit() and the visibility choices below read kind_.
    kind_ = cellEditKindFor(data_.column);
    name_->setText(data_.column.columnName);
    // The field takes focus (Enter edits it), so it carries its column's name.
    setAccessibleName(data_.column.columnName);
    const QString editName = currentLocalizations().gridEditField(data_.column.columnName);
    pencil_->setAccessibleName(editName);
    pencil_->setToolTip(editName);
    marker_->setVisible(data_.column.isAutomated());
    const bool email = columnTypeOf(data_.column) == ColumnType::emailBlock;
    mail_->setVisible(email && !editing_ && mailtoUriFor(data_.value).has_value());
    ring_->setVisible(saving_);
    saveButton_->setVisible(!saving_ && editing_);
    cancelButton_->setVisible(!saving_ && editing_);
    // Lock and pencil need an editable row, so a locked row shows neither on its cells. In an
    // editable row a read-only kind gets the lock, and the other kinds get the pencil except check
    // boxes and switches, whose live control is itself the way to edit.
    const bool idle = !saving_ && !editing_ && data_.editable;
    readOnly_->setVisible(idle && kind_ == CellEditKind::readOnly);
    pencil_->setVisible(idle && kind_ != CellEditKind::readOnly && kind_ != CellEditKind::checkbox &&
                        kind_ != CellEditKind::toggleSwitch);

    // Body: the editor, a live check box or switch, or the read-only view.
    const bool boolKind = kind_ == CellEditKind::checkbox || kind_ == CellEditKind::toggleSwitch;
    // A value that cannot be computed has no true or false to show, so such a cell falls back to
    // the view instead of a live control.
    const bool liveToggle = !editing_ && boolKind && canEdit() && !data_.cannotCompute;
    // The control is made on first need and then reused, hidden whenever liveToggle is false. Its
    // class is settled by the kind at that moment.
    if (liveToggle && !toggle_) {
        if (kind_ == CellEditKind::toggleSwitch) {
            toggle_ = new kit::ui::ToggleSwitch(this);
        } else {
            auto* box = new QCheckBox(this);
            kit::ui::drawFocusRing(box, 6);
            toggle_ = box;
        }
        toggle_->setObjectName(QStringLiteral("cell-toggle"));
        toggle_->setCheckable(true);
        toggle_->setAccessibleName(data_.column.columnName);
        body_->addWidget(toggle_, 0, Qt::AlignLeft);
        // A click asks for the change; the shown state follows the value, not the click.
        connect(toggle_, &QAbstractButton::clicked, this, [this] {
            // Qt has already flipped the control when clicked arrives, so this puts it back to the
            // stored value. With a stored true, the click unchecks it, this line checks it again,
            // and a later refresh() shows false once the value has changed. setChecked() does not
            // emit clicked, so the handler does not call itself.
            toggle_->setChecked(readBoolCell(kind_, data_.value));
            kit::startDetached("grid", startEdit());
        });
    }
    if (toggle_) {
        toggle_->setVisible(liveToggle);
        toggle_->setChecked(readBoolCell(kind_, data_.value));
        toggle_->setEnabled(!saving_);
    }
    // Opens an editor only if none exists. Refreshes arriving during an edit would otherwise
    // replace the widget and lose the caret and the focus.
    if (editing_ && !line_ && !multi_)
        openEditor();
    // deleteLater() lets a signal or event handler of the editor finish before it is destroyed.
    // The pointers are cleared by hand because a QPointer stays set until the real deletion, and
    // an edit started before then would find an editor and not open a new one.
    if (!editing_) {
        if (line_)
            line_->deleteLater();
        if (multi_)
            multi_->deleteLater();
        line_ = nullptr;
        multi_ = nullptr;
    }
    view_->setVisible(!editing_ && !liveToggle);
    // The view gets its cell even while hidden, because the accessible description below is read
    // from it.
    view_->setCell({data_.column, data_.value, data_.tableId, data_.rowNum, std::nullopt, data_.cannotCompute});
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    // An error takes the place of the unconfirmed note, so the two are not shown together. The
    // note's text is still set, since the accessible description below includes it.
    unconfirmedLabel_->setVisible(data_.unconfirmed && !error_);
    unconfirmedLabel_->setText(data_.unconfirmed ? currentLocalizations().gridMayHaveSaved() : QString());
    setCursor(canEdit() && !editing_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(data_.column.columnName);
    setAccessibleDescription(data_.unconfirmed
                                 ? view_->accessibleName() + QStringLiteral(". ") + unconfirmedLabel_->text()
                                 : view_->accessibleName());
}

// Called from refresh() with editing_ already true and buffer_ already filled. Many-line text gets
// a plain text box where Enter adds a line, so it is saved with the button; other inline kinds get
// a line edit that saves on Enter.
void GridCellField::openEditor() {
    const CellKeyboard keyboard = keyboardFor(data_.column, kind_);
    if (kind_ == CellEditKind::multiline) {
        multi_ = new QPlainTextEdit(this);
        multi_->setObjectName(QStringLiteral("cell-input"));
        multi_->setPlainText(buffer_);
        // Sizes the box between three and eight lines, plus 16 pixels. With a line spacing of 20
        // that is 76 to 176 pixels; longer text scrolls inside the box.
        const int line = QFontMetrics(multi_->font()).lineSpacing();
        multi_->setMinimumHeight(line * 3 + 16);
        multi_->setMaximumHeight(line * 8 + 16);
        applyCellKeyboard(multi_, keyboard);
        body_->insertWidget(0, multi_);
        multi_->setFocus(Qt::OtherFocusReason);
        // Filling the box leaves the caret at the start, so it is moved to where typing would
        // continue.
        multi_->moveCursor(QTextCursor::End);
        // Connected after the first fill, so opening the editor does not write back to the buffer.
        // textChanged also fires for text set by code, unlike the line edit's textEdited.
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] { buffer_ = multi_->toPlainText(); });
    } else {
        line_ = new QLineEdit(this);
        line_->setObjectName(QStringLiteral("cell-input"));
        line_->setText(buffer_);
        line_->setAccessibleName(data_.column.columnName);
        applyCellKeyboard(line_, keyboard);
        body_->insertWidget(0, line_);
        line_->setFocus(Qt::OtherFocusReason);
        connect(line_, &QLineEdit::textEdited, this, [this](const QString& text) { buffer_ = text; });
        // Enter saves here; the line edit would pass the key on to the sheet.
        line_->installEventFilter(this);
    }
}

// Inline kinds only switch the field into editing and return without waiting; the remaining
// editable kinds run a separate editor and save its answer straight away, with editing_ left
// false. The callers in this class do not call it during an inline edit, as it would reset buffer_
// to the stored value.
QCoro::Task<void> GridCellField::startEdit() {
    if (!canEdit() || saving_)
        co_return;
    switch (kind_) {
    case CellEditKind::text:
    case CellEditKind::multiline:
    case CellEditKind::number:
        buffer_ = data_.value;
        editing_ = true;
        error_.reset();
        refresh();
        co_return;
    case CellEditKind::readOnly:
        co_return;
    default:
        break;
    }
    // The token is taken before the wait, since the field may be destroyed while the editor is
    // open. The copies keep the editor on the values it started with, even if setData() replaces
    // data_ meanwhile.
    const kit::LifeToken alive = guard_.token();
    ViewerColumnDto column = data_.column;
    QString value = data_.value;
    QStringList rowValues = data_.columnValues;
    auto running = runCellEditor(this, std::move(column), std::move(value), std::move(rowValues));
    const std::optional<QString> text = co_await std::move(running);
    // An empty optional means the editor ended without a value, and nothing is saved. An empty
    // string is a value and does get saved.
    if (!alive || !text)
        co_return;
    co_await save(*text);
}

// Runs one save at a time: a second call during a save returns at once and its text is dropped.
// The text is taken by value so that it stays in the coroutine while the line edit or the buffer
// it came from changes. Failures do not leave this method; they end up as the error text or as the
// unconfirmed state.
QCoro::Task<void> GridCellField::save(QString text) {
    if (saving_ || !data_.save)
        co_return;
    const kit::LifeToken alive = guard_.token();
    // The editor and the save button go away with the save: the focus held in the field comes back to it.
    // A button or switch that held it is hidden or disabled meanwhile, so the field keeps it until then.
    QPointer<QWidget> focused = QApplication::focusWidget();
    const bool focusInside = focused && (focused == this || isAncestorOf(focused));
    // The editor is left out as a place to return to, because a successful save removes it. It
    // keeps the focus while the save runs, as refresh() leaves it open until editing_ falls.
    if (focused == line_ || focused == multi_)
        focused = nullptr;
    // Must come before refresh(), which hides or disables the button that holds the focus; Qt
    // would then pass the focus on to another widget, possibly in the next cell.
    if (focusInside && focused)
        setFocus(Qt::OtherFocusReason);
    // Set before refresh() so the ring replaces the save and cancel buttons and the toggle is
    // disabled while the service is asked.
    saving_ = true;
    error_.reset();
    buffer_ = text;
    refresh();
    // The exception is stored rather than handled in the catch block, so that success and failure
    // both pass the life check before any member is touched.
    std::exception_ptr failure;
    try {
        auto saving = data_.save(text);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (!failure) {
        editing_ = false;
    } else if (writeOutcomeOf(failure) == WriteOutcome::unknown) {
        // The value sent stays, marked by the controller as unconfirmed; another save could repeat it.
        editing_ = false;
    } else {
        // The message shows whether or not the editor stays. Where keepsEditorOpen() says so, the
        // typed text remains for another try. A kind saved from a separate editor had editing_
        // false already, so no inline editor opens for it.
        error_ = viewerSaveErrorMessage(currentLocalizations(), failure);
        if (!keepsEditorOpen(failure))
            editing_ = false;
    }
    // Cleared before refresh(), which shows and enables the controls again; the focus steps below
    // rely on that.
    saving_ = false;
    refresh();
    if (editing_) {
        if (line_)
            line_->setFocus(Qt::OtherFocusReason);
        if (multi_)
            multi_->setFocus(Qt::OtherFocusReason);
    } else if (focusInside) {
        // As after a cancel, unless the member has moved on during the save.
        QWidget* now = QApplication::focusWidget();
        if (!now || now == this || isAncestorOf(now)) {
            // Tests the old holder after the refresh. A check box that started the save is enabled
            // again and gets the focus back; the save button is hidden once editing ends, so the
            // field itself takes it. The QPointer covers a widget destroyed during the wait.
            QWidget* back = focused && focused->isVisible() && focused->isEnabled() ? focused.data() : this;
            back->setFocus(Qt::OtherFocusReason);
        }
    }
}

QCoro::Task<void> GridCellField::openMail() {
    const std::optional<QUrl> uri = mailtoUriFor(data_.value);
    if (!uri || !data_.mailLauncher)
        co_return;
    const kit::LifeToken alive = guard_.token();
    // A copy, because setData() may replace data_, and the launcher in it, while the mail program
    // is starting.
    MailLauncher launcher = data_.mailLauncher;
    bool opened = false;
    // A launcher that throws counts as one that did not open: opened stays false and the message
    // appears under the cell.
    try {
        auto launching = launcher(*uri);
        opened = co_await std::move(launching);
    } catch (...) {}
    // An edit or save begun during the wait owns the error line now, so a late answer about mail
    // must neither clear it nor write over it.
    if (!alive || editing_ || saving_)
        co_return;
    // Without a mail program the tap would pass unnoticed: say so under the cell.
    if (opened)
        error_.reset();
    else
        error_ = currentLocalizations().gridMailNotOpened();
    refresh();
}

// Has no effect during a save, since the text is already on its way. The buffer is left as it is;
// the next inline edit fills it from the stored value.
void GridCellField::cancelEdit() {
    if (saving_)
        return;
    editing_ = false;
    error_.reset();
    refresh();
    // The editor or cancel button that had the focus is going away, so the field takes it and
    // Enter can open the edit again.
    setFocus(Qt::OtherFocusReason);
}

void GridCellField::mousePressEvent(QMouseEvent* event) {
    // The press is the cell's: it must not reach the sheet's backdrop, which would close the sheet.
    event->accept();
}

// Acts on release, inside the field only, so sliding off before letting go drops the tap.
// startEdit() still refuses cells that cannot be edited.
void GridCellField::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !editing_)
        kit::startDetached("grid", startEdit());
}

bool GridCellField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!saving_)
                kit::startDetached("grid", save(line_->text()));
            // Consumed even while a save is running; otherwise the key would travel on to the
            // parents.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GridCellField::keyPressEvent(QKeyEvent* event) {
    // Qt passes keys that a child ignores up to its parent. Without this check, Enter on the
    // focused mail button would bubble up here and start an edit.
    if (!hasFocus()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!editing_ &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        kit::startDetached("grid", startEdit());
        return;
    }
    if (editing_ && event->key() == Qt::Key_Escape) {
        cancelEdit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GridCellField::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (ring2_->isVisible()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(currentTheme().colors.primary), 2));
        // The 2-pixel pen is centred on a path inset by 2, so the stroke covers 1 to 3 pixels from
        // the edge and is not clipped by the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
}

// --- the sheet

GridRowSheet::GridRowSheet(std::shared_ptr<BoardRowsController> controller, std::int64_t rowNum,
                           QList<ViewerColumnDto> columns, bool canEdit, MailLauncher mailLauncher, QWidget* parent,
                           RowsMayBeAdded mayBeAdded)
    : QWidget(parent),
      controller_(std::move(controller)),
      rowNum_(rowNum),
      columns_(std::move(columns)),
      canEdit_(canEdit),
      mailLauncher_(mailLauncher ? std::move(mailLauncher) : defaultMailLauncher()),
      mayBeAdded_(std::move(mayBeAdded)) {
    // An empty launcher argument has been replaced by the default one at this point, so the fields
    // get a callable launcher.
    setObjectName(QStringLiteral("gridRowSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Stands in for the content while the controller has no such row. refresh() shows exactly one
    // of the two, and the fixed height keeps the sheet from collapsing.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("rowSheetEmpty"));
    empty_->setFixedHeight(120);
    outer->addWidget(empty_);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 4, 12, 8);
    header->setSpacing(8);
    title_ = grid::roleLabel("titleLarge", content_);
    title_->setObjectName(QStringLiteral("rowSheetTitle"));
    header->addWidget(title_);
    lockNotice_ = new QWidget(content_);
    lockNotice_->setObjectName(QStringLiteral("rowSheetLocked"));
    auto* lockRow = new QHBoxLayout(lockNotice_);
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->setSpacing(4);
    auto* lockIcon = grid::outlineIcon(QStringLiteral("lock"), 18, lockNotice_);
    auto* lockText = grid::roleLabel("bodySmall", lockNotice_);
    bindText(lockText, [](const AppLocalizations& l) { return l.gridRowLocked(); });
    lockRow->addWidget(lockIcon);
    lockRow->addWidget(lockText);
    header->addWidget(lockNotice_);
    header->addStretch(1);
    deletingRing_ = new ProgressRing(20, 2, content_);
    deletingRing_->setObjectName(QStringLiteral("rowSheetDeleting"));
    bindStyle(deletingRing_,
              [this](const kit::theme::ThemeData& t) { deletingRing_->setColor(QColor::fromRgba(t.colors.primary)); });
    header->addWidget(deletingRing_);
    menu_ = grid::iconButton(
        QStringLiteral("row-sheet-menu"), QStringLiteral("ellipsis"), 20, &kit::theme::ColorScheme::onSurfaceVariant,
        [](const AppLocalizations& l) { return l.gridRowMenu(); }, content_);
    connect(menu_, &QToolButton::clicked, this, [this] { openMenu(); });
    header->addWidget(menu_);
    column->addLayout(header);
    // The row may be the member's add whose answer was lost, or another member's new row: said here as on its
    // card, before anything is written into it.
    mayBeAdd_ = new QWidget(content_);
    mayBeAdd_->setObjectName(QStringLiteral("rowSheetMayBeAdd"));
    auto* mayBeAddRow = new QHBoxLayout(mayBeAdd_);
    mayBeAddRow->setContentsMargins(20, 0, 20, 8);
    mayBeAddRow->setSpacing(6);
    auto* mayBeAddIcon = grid::outlineIcon(QStringLiteral("clock"), 16, mayBeAdd_);
    mayBeAddText_ = grid::roleLabel("bodySmall", mayBeAdd_);
    mayBeAddText_->setObjectName(QStringLiteral("rowSheetMayBeAddText"));
    mayBeAddText_->setWordWrap(true);
    grid::setOutlineColour(mayBeAddText_);
    mayBeAddRow->addWidget(mayBeAddIcon, 0, Qt::AlignTop);
    mayBeAddRow->addWidget(mayBeAddText_, 1);
    column->addWidget(mayBeAdd_);
    errorLabel_ = grid::roleLabel("bodySmall", content_);
    errorLabel_->setObjectName(QStringLiteral("rowSheetError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(20, 0, 20, 8);
    grid::setErrorColour(errorLabel_);
    column->addWidget(errorLabel_);
    column->addWidget(grid::divider(content_));

    // The fields scroll inside the rest of the sheet.
    auto* scroll = new FieldScroll(content_);
    scroll->setObjectName(QStringLiteral("rowSheetFields"));
    // Not a stop of its own: Tab reaches the fields, and the area scrolls to the one in focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listWidget = new QWidget(scroll);
    list_ = new QVBoxLayout(listWidget);
    list_->setContentsMargins(0, 0, 0, 8);
    list_->setSpacing(0);
    scroll->setWidget(listWidget);
    scroll->viewport()->setAutoFillBackground(false);
    listWidget->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    outer->addWidget(content_, 1);

    // The listeners are attached once the widgets exist, because their callbacks run refresh().
    // The not-stored notice covers the whole board, so it is narrowed first to this row and then
    // to a listed column; field() gives null for a column the sheet does not show.
    subscription_ = controller_->listen([this] { refresh(); });
    notStored_ = controller_->listenNotStored([this](std::int64_t rowNum, std::int64_t columnId) {
        if (rowNum != rowNum_)
            return;
        if (GridCellField* cell = field(columnId))
            cell->tellNotStored();
    });
    // The mark can change without any change in the rows, so it has a watch of its own. Boards
    // that hand over no set leave marks_ empty.
    if (mayBeAdded_)
        marks_ = mayBeAdded_->watch([this](const QSet<std::int64_t>&) { refresh(); });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

// Finds nothing until the row has been seen once, because fields are first created by a refresh()
// that finds the row.
GridCellField* GridRowSheet::field(std::int64_t columnId) const {
    for (GridCellField* f : fields_) {
        if (f->data().column.columnId == columnId)
            return f;
    }
    return nullptr;
}

QList<GridCellField*> GridRowSheet::fields() const { return fields_; }

QString GridRowSheet::title() const { return title_->text(); }

// Serves every trigger alike: row changes, mark changes, a new language and the steps of a
// deletion. It may run at any time, also during an edit, and so updates existing fields instead of
// rebuilding them.
void GridRowSheet::refresh() {
    const std::optional<ViewerRowDto> row = controller_->rowByNum(rowNum_);
    shown_ = row.has_value();
    empty_->setVisible(!shown_);
    content_->setVisible(shown_);
    // Leaves the fields untouched when the row is gone, so they are still there, with their state,
    // if it comes back.
    if (!row)
        return;
    const QList<ViewerRowDto>& rows = controller_->rows();
    int position = 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].rowNum == rowNum_) {
            position = i;
            break;
        }
    }
    // The title counts from 1 by place among the rows held, not by rowNum_: the row at index 4 is
    // titled 5, and the number changes when rows before it come or go.
    title_->setText(currentLocalizations().gridRowTitle(QString::number(position + 1)));
    const bool locked = isRowLocked(*row);
    const bool editable = canEdit_ && !locked;
    lockNotice_->setVisible(locked);
    // Needs a set to look in, a data row id on the row and that id in the set; the sheet's own
    // rowNum_ is a different number and is not compared.
    marked_ = mayBeAdded_ && row->dataRowId && mayBeAdded_->get().contains(*row->dataRowId);
    mayBeAdd_->setVisible(marked_);
    mayBeAddText_->setText(currentLocalizations().gridMayBeYourRow());
    // Heard with the sheet, not only by a reader that walks to the line; told again only when it changes.
    if (const QString description = marked_ ? mayBeAddText_->text() : QString(); accessibleDescription() != description)
        setAccessibleDescription(description);
    // Menu and ring take turns during a deletion, and a row that cannot be edited shows neither.
    menu_->setVisible(editable && !deleting_);
    deletingRing_->setVisible(editable && deleting_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));

    // Cells keep their state across redraws: they are matched by column id.
    for (int i = 0; i < columns_.size(); ++i) {
        const ViewerColumnDto& column = columns_[i];
        // Cell texts are looked up by the column id written in decimal, so column 42 is read under
        // "42".
        const QString key = QString::number(column.columnId);
        GridCellFieldData data;
        data.tableId = controller_->tableId();
        data.rowNum = rowNum_;
        data.cannotCompute = column.isAutomated() && row->isCannotCompute(column.columnId);
        data.column = column;
        // Adds one entry per row held, so repeated texts stay in the list and a row without this
        // cell adds an empty one.
        for (const ViewerRowDto& r : rows)
            data.columnValues.append(r.cells.value(key));
        data.value = row->cells.value(key);
        data.unconfirmed = controller_->isUnconfirmed(rowNum_, column.columnId);
        data.editable = editable;
        const std::int64_t rowNum = rowNum_;
        const std::int64_t columnId = column.columnId;
        // A lambda coroutine reads its captures from the closure, not from its own frame, and this
        // closure lives in the field's data_, which a refresh during the save replaces. Captures
        // are therefore used only before the co_await; what is needed during it sits in local
        // variables. Do not read this, rowNum or columnId after the wait.
        data.save = [alive = guard_.token(), this, rowNum, columnId](QString text) -> QCoro::Task<void> {
            if (!alive)
                co_return;
            // Held for the save, which may end after the sheet closed.
            std::shared_ptr<BoardRowsController> controller = controller_;
            auto saving = controller->saveCell(rowNum, columnId, std::move(text));
            co_await std::move(saving);
        };
        data.mailLauncher = mailLauncher_;
        // Field i belongs to columns_[i] for as long as the sheet lives, since columns_ does not
        // change after construction. Reuse by index therefore keeps typed text with its column.
        // Changing the list later would need another way to pair them.
        if (i < fields_.size()) {
            fields_[i]->setData(std::move(data));
        } else {
            // A line goes before each field but the first, so three columns get two dividers.
            if (i > 0) {
                QWidget* line = grid::divider(this);
                dividers_.append(line);
                list_->addWidget(line);
            }
            auto* field = new GridCellField(std::move(data), this);
            fields_.append(field);
            list_->addWidget(field);
        }
    }
}

void GridRowSheet::openMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowSheetMenu"));
    // A new menu is made for each opening and deletes itself on closing, so its texts and colours
    // follow the current language and theme.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(currentLocalizations().gridDeleteRow());
    remove->setData(QStringLiteral("delete"));
    remove->setObjectName(QStringLiteral("delete"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; color: %1; }")
                            .arg(QColor::fromRgba(currentTheme().colors.error).name()));
    connect(remove, &QAction::triggered, this, [this] { kit::startDetached("grid", confirmDelete()); });
    // Lines up the right edges of menu and button: with a button 40 wide and a menu 160 wide, the
    // menu starts 120 to the left of the button. The size is asked last because the action and the
    // style sheet both affect it. popup() returns at once, so the choice arrives through the
    // signal.
    menu->popup(menu_->mapToGlobal(QPoint(menu_->width() - menu->sizeHint().width(), menu_->height())));
}

// Two stages, each with a wait: the question, then the deletion. The sheet may be destroyed during
// either, so the token is checked after both.
QCoro::Task<void> GridRowSheet::confirmDelete() {
    if (deleting_)
        co_return;
    const kit::LifeToken alive = guard_.token();
    const AppLocalizations& l10n = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l10n.gridDeleteRowQuestion();
    options.message = l10n.gridDeleteRowWarning();
    options.confirmLabel = l10n.gridDeleteRow();
    options.cancelLabel = l10n.gridCancel();
    options.destructive = true;
    auto asking = kit::ui::showConfirmDialog(this, std::move(options));
    const bool yes = co_await std::move(asking);
    // deleting_ is tested again because another call may have started the deletion while this
    // dialog was open.
    if (!yes || !alive || deleting_)
        co_return;
    deleting_ = true;
    error_.reset();
    refresh();
    std::exception_ptr failure;
    try {
        auto deleting = controller_->deleteRow(rowNum_);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (!failure) {
        // deleting_ stays true, so the menu does not come back while the sheet closes. No member
        // is touched after the signal, as its receiver may begin to take the sheet down.
        emit closeRequested();
        co_return;
    }
    // Brings the menu back on refresh(), next to the error, so the member can try again.
    deleting_ = false;
    // Maybe done: another try asks the service first, so it is offered as it is.
    if (writeOutcomeOf(failure) == WriteOutcome::unknown)
        error_ = currentLocalizations().gridMayHaveDeleted();
    else
        error_ = viewerSaveErrorMessage(currentLocalizations(), failure);
    refresh();
}

QCoro::Task<void> showGridRowSheet(QWidget* context, bool canEdit, QList<ViewerColumnDto> columns,
                                   std::shared_ptr<BoardRowsController> controller, std::int64_t rowNum,
                                   MailLauncher mailLauncher, RowsMayBeAdded mayBeAdded) {
    auto* sheet = new kit::ui::BottomSheet(context);
    sheet->setObjectName(QStringLiteral("gridRowSheetOverlay"));
    sheet->setMaxHeightFraction(0.9);
    sheet->panel()->setProperty("variant", "sheet");
    // The content is a child of the sheet, so it is destroyed with it; a save still running then
    // finds its life token expired and stops.
    auto* content = new GridRowSheet(std::move(controller), rowNum, std::move(columns), canEdit,
                                     std::move(mailLauncher), sheet, std::move(mayBeAdded));
    QPointer<kit::ui::BottomSheet> guard(sheet);
    // The content only asks to be closed; finish() on the overlay ends the wait in exec() below.
    // The guard covers a request that comes after the overlay has gone.
    QObject::connect(content, &GridRowSheet::closeRequested, sheet, [guard] {
        if (guard)
            guard->finish();
    });
    sheet->setContent(content);
    co_await sheet->exec();
}

} // namespace vl

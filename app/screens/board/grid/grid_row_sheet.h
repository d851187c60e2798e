#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/board/board_rows_controller.h"
#include "app/board/cells/cell_edit_kind.h"
#include "app/util/mail_links.h"
#include "kit/async/life_guard.h"
#include "kit/async/observable.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QAbstractButton;

namespace vl {

class CellValueView;
class ProgressRing;

namespace kit::ui {
class FocusRing;
} // namespace kit::ui

// Opens a mailto address in the member's mail program through the platform's link opener.
MailLauncher defaultMailLauncher();

// What one cell of the sheet shows and how it saves; rebuilt on every change of the controller.
struct GridCellFieldData {
    std::int64_t tableId = 0;
    std::int64_t rowNum = 0;
    bool cannotCompute = false;
    ViewerColumnDto column;
    QStringList columnValues; // the column's text in every row held, for the select options
    QString value;
    bool editable = false;
    // The value shown was sent but the service has not confirmed it yet.
    bool unconfirmed = false;
    std::function<QCoro::Task<void>(QString)> save; // throws the save's failure
    MailLauncher mailLauncher;
};

// One cell of the row sheet: its name, an editor that suits its type, the save in progress and the
// refusal under it. Object name "cell-" and the column id.
class GridCellField : public QWidget {
    Q_OBJECT
public:
    explicit GridCellField(GridCellFieldData data, QWidget* parent = nullptr);

    // New data from the controller; the editing state and the typed text stay.
    void setData(GridCellFieldData data);
    const GridCellFieldData& data() const { return data_; }

    bool isEditing() const { return editing_; }
    bool isSaving() const { return saving_; }
    const std::optional<QString>& errorText() const { return error_; }
    // A text, multi-line or number editor is open with this text.
    QString editorText() const;
    void setEditorText(const QString& text);
    bool canEdit() const;
    CellEditKind kind() const { return kind_; }

    // The tap: opens the editor that suits the kind, or flips a check box or switch.
    QCoro::Task<void> startEdit();
    // Saves a new text through the controller.
    QCoro::Task<void> save(QString text);
    void cancelEdit();
    // Hands the address to the mail launcher; says so under the cell when no mail program opened it.
    QCoro::Task<void> openMail();
    // The value left unconfirmed was read back not stored: said under the cell, as a refused save is.
    void tellNotStored();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void openEditor();

    GridCellFieldData data_;
    CellEditKind kind_ = CellEditKind::readOnly;
    bool editing_ = false;
    bool saving_ = false;
    std::optional<QString> error_;
    QString buffer_;

    QLabel* name_;
    QLabel* marker_;
    QToolButton* mail_;
    ProgressRing* ring_;
    QToolButton* saveButton_;
    QToolButton* cancelButton_;
    QToolButton* readOnly_;
    QToolButton* pencil_;
    QVBoxLayout* body_;
    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> multi_;
    QAbstractButton* toggle_ = nullptr; // a check box or a switch
    CellValueView* view_;
    QLabel* errorLabel_;
    QLabel* unconfirmedLabel_;
    kit::ui::FocusRing* ring2_;
    kit::LifeGuard guard_;
};

// The data row ids of the rows the member's adds in doubt may have made, as the board that marks them holds them.
using RowsMayBeAdded = std::shared_ptr<kit::Observable<QSet<std::int64_t>>>;

// Every listed cell of one row, edited one at a time, and the row's deletion after a confirmation. A row among
// `mayBeAdded` carries the mark its card carries (object name "rowSheetMayBeAdd"), and follows it.
class GridRowSheet : public QWidget {
    Q_OBJECT
public:
    GridRowSheet(std::shared_ptr<BoardRowsController> controller, std::int64_t rowNum, QList<ViewerColumnDto> columns,
                 bool canEdit, MailLauncher mailLauncher, QWidget* parent = nullptr, RowsMayBeAdded mayBeAdded = {});

    GridCellField* field(std::int64_t columnId) const;
    QList<GridCellField*> fields() const;
    QString title() const;
    const std::optional<QString>& errorText() const { return error_; }
    bool isDeleting() const { return deleting_; }
    bool showsRow() const { return shown_; }
    // The row may be the one an add of the member's made, whose answer was lost: the mark shows.
    bool isMarkedMayBeAdd() const { return marked_; }

    // The dialog, then the deletion; closes the sheet when the service agrees.
    QCoro::Task<void> confirmDelete();

signals:
    void closeRequested();

private:
    void refresh();
    void openMenu();

    std::shared_ptr<BoardRowsController> controller_;
    std::int64_t rowNum_;
    QList<ViewerColumnDto> columns_;
    bool canEdit_;
    MailLauncher mailLauncher_;
    std::optional<QString> error_;
    bool deleting_ = false;
    bool shown_ = false;
    RowsMayBeAdded mayBeAdded_;
    bool marked_ = false;

    QWidget* empty_;
    QWidget* content_;
    QLabel* title_;
    QWidget* lockNotice_;
    QWidget* mayBeAdd_;
    QLabel* mayBeAddText_;
    QToolButton* menu_;
    ProgressRing* deletingRing_;
    QLabel* errorLabel_;
    QVBoxLayout* list_;
    QList<GridCellField*> fields_;
    QList<QWidget*> dividers_;
    kit::Subscription subscription_;
    kit::Subscription notStored_;
    kit::Subscription marks_;
    kit::LifeGuard guard_;
};

// Opens the sheet of one row over the window of `context` and completes when it closes. A board that marks the
// rows its member's adds in doubt may have made hands them over, so the sheet of such a row is marked too.
QCoro::Task<void> showGridRowSheet(QWidget* context, bool canEdit, QList<ViewerColumnDto> columns,
                                   std::shared_ptr<BoardRowsController> controller, std::int64_t rowNum,
                                   MailLauncher mailLauncher = {}, RowsMayBeAdded mayBeAdded = {});

} // namespace vl

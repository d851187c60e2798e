#pragma once

#include "app/api/dto/form_dto.h"
#include "app/api/dto/form_record_history_dto.h"
#include "app/api/dto/settings_form_item_dto.h"
#include "app/api/reread.h"
#include "app/screens/me/settings/dynamic_form_state.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace settings {
class PageStack;
class SettingsPage;
class StatusStack;
} // namespace settings

class DynamicFormRenderer;
class ProgressRing;
class PullToRefresh;

// One record's row: the record and the labelled values it lists ("-" for an empty value).
struct RecordCell {
    FormRecordDto record;
    QList<QPair<QString, QString>> shown;
    friend bool operator==(const RecordCell&, const RecordCell&) = default;
};

using RecordListModel = kit::KeyedListModel<RecordCell, qint64>;

// Paints a record as a card: its labelled values, then "Edit" and "Delete"; a click on either reports
// the row.
class RecordCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    RecordCellDelegate(RecordListModel* model, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the two actions sit in a row drawn at option.rect.
    QRect editRect(const QStyleOptionViewItem& option, int row) const;
    QRect deleteRect(const QStyleOptionViewItem& option, int row) const;

signals:
    void editClicked(int row);
    void deleteClicked(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QRect cardRect(const QStyleOptionViewItem& option, int row) const;
    RecordListModel* model_;
    kit::theme::ThemeData theme_;
};

// The records of one settings form; a reload keeps the rows shown until the new ones arrive. A row's
// "Edit" (also Enter) opens its editor, its "Delete" (also the Delete key) asks, then deletes; both are
// in its context menu. Object names: "formRecordsView", "formRecordsLoading", "formRecordsError",
// "formRecordsRetry", "formRecordsList" (the scroll area), "formRecordsRows" (the rows),
// "formRecordsEmpty", "formRecordsNew".
class FormRecordsView : public QWidget {
    Q_OBJECT
public:
    FormRecordsView(kit::ProviderContainer& container, SettingsFormItemDto entry, std::function<void()> back,
                    QWidget* parent = nullptr);
    ~FormRecordsView() override;

    // Loads the definition and the records together; of overlapping loads the one started last is shown.
    QCoro::Task<void> loadData();
signals:
    // A load ended with these records listed.
    void recordsLoaded(const vl::FormRecordHistoryDto& history);

public:
    // Opens the record screen (nothing without a loaded definition).
    void openRecordScreen(std::optional<FormRecordDto> record);
    // Asks, then deletes and reloads.
    QCoro::Task<void> confirmDelete(FormRecordDto record);

    bool isLoading() const { return loading_; }
    std::optional<QString> errorText() const { return error_; }
    const std::optional<FormRecordHistoryDto>& history() const { return history_; }
    QListView* list() const { return rows_; }
    RecordListModel* model() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void present();
    RecordCell recordCell(const FormRecordDto& record) const;
    void editRow(int row);
    void deleteRow(int row);

    kit::ProviderContainer& container_;
    SettingsFormItemDto entry_;
    settings::SettingsPage* page_;
    settings::StatusStack* status_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    QListView* rows_;
    RecordListModel* model_;
    RecordCellDelegate* delegate_;
    QLabel* empty_;
    QToolButton* add_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::shared_ptr<const FormDto> definition_;
    std::optional<FormRecordHistoryDto> history_;
    std::uint64_t generation_ = 0;
    kit::LifeGuard guard_;
};

// Creates or edits one record with the form's editors. Object names: "recordScreen", "recordSaveAction",
// "recordSaveButton", "recordSaving".
class RecordScreen : public QWidget {
    Q_OBJECT
public:
    // `listedRows`: the row numbers of the records listed when the screen opened.
    RecordScreen(kit::ProviderContainer& container, SettingsFormItemDto entry,
                 std::shared_ptr<const FormDto> definition, std::optional<FormRecordDto> record,
                 std::function<void()> reload, QSet<std::int64_t> listedRows = {}, QWidget* parent = nullptr);
    ~RecordScreen() override;

    // Saves what the editors hold. While the last Save may or may not be stored, it reads the records first: a
    // record that holds it ends the doubt (closing when nothing was typed since), none lets this Save store.
    QCoro::Task<void> save();
    bool isSaving() const { return saving_; }
    // The last Save's outcome is not known: the input stays, marked ("recordUnconfirmed").
    bool isUnconfirmed() const { return pending_.has_value(); }
    DynamicFormRenderer* renderer() const { return renderer_; }
    // The records as listed now: they tell whether a Save of unknown outcome was stored. Stored with nothing
    // typed since, the screen closes as saved; not stored, it says so and Save may store it.
    void settleFrom(const FormRecordHistoryDto& history);

signals:
    // The screen asks to be closed: true after a save.
    void closeRequested(bool saved);

private:
    void refresh();
    // After a save whose answer came too late: whether the member's records as stored hold what was sent;
    // a new record found there becomes the one this screen edits. Throws when they cannot be read.
    QCoro::Task<bool> readBack(QList<QPair<QString, QString>> fields);
    // The record of `history` that holds every value of `fields`: this screen's record, or a new one.
    const FormRecordDto* storedIn(const FormRecordHistoryDto& history,
                                  const QList<QPair<QString, QString>>& fields) const;
    // A new record found stored becomes the one this screen edits.
    void adopt(const FormRecordDto& stored);
    // One read of the records while the last Save is in doubt: true once it is settled.
    QCoro::Task<bool> rereadPending();

    kit::ProviderContainer& container_;
    SettingsFormItemDto entry_;
    std::shared_ptr<const FormDto> definition_;
    std::optional<FormRecordDto> record_;
    std::function<void()> reload_;
    QSet<std::int64_t> listedRows_;
    settings::SettingsPage* page_;
    std::shared_ptr<const FormInitialValues> initialValues_;
    DynamicFormRenderer* renderer_;
    QPushButton* saveAction_;
    ProgressRing* savingRing_;
    QPushButton* saveButton_;
    ProgressRing* buttonRing_;
    QLabel* unconfirmed_;
    bool saving_ = false;
    // What the last Save sent when its outcome is not known, and how it failed.
    std::optional<QList<QPair<QString, QString>>> pending_;
    std::exception_ptr pendingFailure_;
    // While the last Save is in doubt, the records are read again by themselves.
    std::unique_ptr<RereadUntilSettled> reread_;
    kit::LifeGuard guard_;
};

// One row of the list of settings forms.
struct FormCell {
    SettingsFormItemDto entry;
    // A form with an icon text shows the document icon, one without the gear.
    bool document() const { return entry.icon && !entry.icon->isEmpty(); }
    friend bool operator==(const FormCell&, const FormCell&) = default;
};

using FormListModel = kit::KeyedListModel<FormCell, qint64>;

// Paints a form row as a bordered card: icon, name, chevron.
class FormCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    FormCellDelegate(FormListModel* model, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    FormListModel* model_;
    kit::theme::ThemeData theme_;
};

// "User Settings" at "/me/settings/user-forms": the company's settings forms; a form opens its records
// over it (a click or Enter on its row), a record its editor. A refresh keeps the rows shown until the
// new list arrives. Object names: "userSettingsScreen", "userFormsLoading", "userFormsError",
// "userFormsRetry", "userFormsEmpty", "userFormsList" (the scroll area), "userFormsRows" (the rows).
class UserSettingsScreen : public QWidget {
    Q_OBJECT
public:
    UserSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent = nullptr);
    ~UserSettingsScreen() override;

    settings::PageStack* pages() const { return pages_; }
    void openForm(const SettingsFormItemDto& entry);
    QListView* list() const { return rows_; }
    FormListModel* model() const { return model_; }

private:
    void present();

    kit::ProviderContainer& container_;
    settings::PageStack* pages_;
    settings::StatusStack* status_;
    QWidget* listHost_;
    QVBoxLayout* listColumn_;
    QListView* rows_;
    FormListModel* model_;
    FormCellDelegate* delegate_;
    QLabel* empty_;
    QWidget* content_;
    PullToRefresh* pull_;
    kit::Subscription subscription_;
};

} // namespace vl

#pragma once
// Adding a suggested to-do to a board in one sheet: choose a page, then one of its boards, then fill the
// row form and add the row. The chosen target is remembered for the next time.

#include "app/api/create_in_doubt.h"
#include "app/api/dto/cell_value.h"
#include "app/api/dto/data_table_dto.h"
#include "app/api/dto/page_dto.h"
#include "app/api/dto/page_layout_content_dto.h"
#include "app/api/dto/todo_suggestion_dto.h"
#include "app/api/dto/viewer_add_row_response_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/chat/todo/board_target.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QTime>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vl::kit {
class ProviderContainer;
} // namespace vl::kit

namespace vl {

class BusyButton;

// What the sheet reads and writes; the app's one goes through the session's providers.
class BoardTargetSource {
public:
    virtual ~BoardTargetSource() = default;
    virtual QCoro::Task<QList<PageDto>> pages() = 0;
    virtual QCoro::Task<QList<DataTableDto>> tables() = 0;
    virtual QCoro::Task<PageLayoutContentDto> layout(QString pageId) = 0;
    virtual QCoro::Task<ViewerMetaDto> meta(std::int64_t tableId) = 0;
    virtual QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId, QList<CellValue> cells) = 0;
    // The table's rows as the service holds them now, highest data row id first: they tell the row an add made
    // when its answer was lost. A source that cannot read them throws.
    virtual QCoro::Task<ViewerRowsDto> newestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset);
    // The member's creates in doubt: an add whose answer was lost stays in doubt after the sheet closes.
    virtual std::shared_ptr<CreateDoubts> doubts() { return doubts_; }
    // The stored "chat_todo_board" value; none while the preferences load.
    virtual std::optional<QString> rememberedText() const = 0;
    // Stores the value without waiting; a refused write rolls back on its own.
    virtual void remember(QString encoded) = 0;
    // Calls back whenever the stored preferences change.
    virtual kit::Subscription watchRemembered(std::function<void()> changed) = 0;

private:
    std::shared_ptr<CreateDoubts> doubts_ = std::make_shared<CreateDoubts>();
};

std::shared_ptr<BoardTargetSource> boardTargetSource(kit::ProviderContainer& container);

// One page the sheet offers: its parent's name under it, and whether the last pick was made on it.
struct BoardTargetPageRow {
    PageDto page;
    std::optional<QString> parentName;
    bool remembered = false;
    friend bool operator==(const BoardTargetPageRow&, const BoardTargetPageRow&) = default;
};

using BoardTargetPageModel = kit::KeyedListModel<BoardTargetPageRow, QString>;

// The sheet's content. Object names: "boardTargetSheet", "boardTargetPageSearch", "boardTargetPages" (the
// page list), "boardTargetBoard-<tableId>", "boardTargetBack", "boardTargetTitle", "boardTargetDate",
// "boardTargetTime", "boardTargetClearDate", "boardTargetAssignee", "boardTargetTitleColumn", "boardTargetDateColumn",
// "boardTargetAssigneeColumn", "boardTargetAdd", "boardTargetNoFillable", "boardTargetSaveError",
// "boardTargetRetry".
class BoardTargetSheet final : public QWidget {
    Q_OBJECT
public:
    enum class Step { pages, boards, form };

    BoardTargetSheet(std::shared_ptr<BoardTargetSource> source, TodoSuggestionDto suggestion,
                     QList<BoardAssignee> assignees, std::function<void()> onAdded, QWidget* parent = nullptr);
    ~BoardTargetSheet() override;

    Step step() const;
    bool isSaving() const { return saving_; }
    std::optional<QDate> date() const { return date_; }
    std::optional<QTime> time() const { return time_; }
    std::optional<QString> assigneeId() const { return assigneeId_; }
    const BoardMapping& mapping() const { return mapping_; }
    QList<CellValue> cells() const;
    bool noFillableColumns() const;

    // What the pickers set.
    void chooseDate(const QDate& date);
    void chooseTime(const QTime& time);
    void clearDate();

    void openPage(const PageDto& page);
    void pick(const PageBoard& board);
    void save();
    QListView* pageList() const { return pageList_; }
    BoardTargetPageModel* pageModel() const { return pageModel_; }

signals:
    void savingChanged(bool saving);
    // The row was added; the sheet closes with true.
    void added();

private:
    std::optional<BoardTargetMemory> memory() const;
    void loadGroups();
    QCoro::Task<void> runLoadGroups(kit::LifeToken token);
    QCoro::Task<void> runOpenPage(PageDto page, kit::LifeToken token);
    QCoro::Task<void> runPick(PageBoard board, kit::LifeToken token);
    QCoro::Task<void> runSave(kit::LifeToken token);
    void closePage();
    void back();
    void pickDate();
    void pickTime();

    void render();
    void placeFocus(QWidget* kept, bool stepChanged);
    void renderPages();
    void renderBoards();
    void renderForm();
    QWidget* errorView(const QString& message, std::function<void()> retry, QWidget* parent);
    QWidget* progressView(QWidget* parent);
    QWidget* header(QWidget* parent, const QString& title, std::function<void()> onBack, bool enabled);
    void fillColumnPicker(QComboBox* box, bool (BoardColumn::*test)() const, std::optional<std::int64_t> chosen);

    std::shared_ptr<BoardTargetSource> source_;
    TodoSuggestionDto suggestion_;
    QList<BoardAssignee> assignees_;
    std::function<void()> onAdded_;

    std::optional<QList<PageDto>> pages_;
    std::optional<QList<DataTableDto>> tables_;
    std::exception_ptr loadError_;
    QString query_;
    std::optional<PageDto> page_;
    std::optional<QList<PageBoard>> boards_;
    std::exception_ptr pageError_;
    std::optional<DataTableDto> table_;
    std::optional<QString> tableLabel_;
    std::optional<QList<BoardColumn>> columns_;
    std::exception_ptr columnsError_;
    BoardMapping mapping_;
    std::optional<QDate> date_;
    std::optional<QTime> time_;
    std::optional<QString> assigneeId_;
    bool saving_ = false;
    std::exception_ptr saveError_;
    bool rendering_ = false;
    Step shownStep_ = Step::pages;
    // The focus sits on a step's back arrow only because the step's content was still loading.
    bool focusAwaitsContent_ = false;
    // A placement of the focus waits for the next turn of the event loop, when rebuilt widgets show.
    bool focusPlacing_ = false;
    bool focusStepChanged_ = false;
    QString focusKeptName_;

    QStackedWidget* steps_;
    QWidget* pagesStep_;
    QLineEdit* search_;
    QVBoxLayout* pagesBody_;
    QWidget* pagesMessage_;
    QListView* pageList_;
    BoardTargetPageModel* pageModel_;
    QWidget* boardsStep_;
    QVBoxLayout* boardsBody_;
    QWidget* formStep_;
    QVBoxLayout* formHeader_;
    QString formHeaderKey_;
    QStackedWidget* formBody_;
    QWidget* formLoading_;
    QWidget* formErrorHost_;
    QLabel* saveErrorLabel_;
    QPlainTextEdit* title_;
    QComboBox* titleColumn_;
    QPushButton* dateButton_;
    QPushButton* timeButton_;
    QPushButton* clearDate_;
    QComboBox* dateColumn_;
    QComboBox* assignee_;
    QComboBox* assigneeColumn_;
    BusyButton* add_;
    QLabel* noFillable_;
    kit::Subscription remembered_;
    kit::LifeGuard guard_;
};

// Opens the sheet over the screen; true when a row was added, false when it was closed otherwise.
QCoro::Task<bool> showBoardTargetSheet(QWidget* context, std::shared_ptr<BoardTargetSource> source,
                                       QList<BoardAssignee> assignees, std::function<void()> onAdded,
                                       TodoSuggestionDto suggestion);

} // namespace vl

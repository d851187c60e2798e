#pragma once

#include "app/api/dto/widget_config_dto.h"
#include "app/board/board_rows_controller.h"
#include "app/screens/board/boards/board_frame.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/util/mail_links.h"
#include "kit/async/life_guard.h"
#include "kit/async/observable.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class GridCardList;
class ProgressRing;
class ElidedLabel;

// The page widget of a grid, form or document board: the rows of one table as cards, with the title
// and row count, search, groups, paging, adding a row and the row sheet. It lays its cards out one
// under another inside the page's scrolling list (the card list is as tall as its cards and paints
// only what the page shows).
class GridBoardView : public boards::BoardFrame {
    Q_OBJECT
public:
    GridBoardView(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                  std::optional<QList<std::int64_t>> selectedColumnIds = std::nullopt, GridNavigation navigation = {},
                  std::shared_ptr<BoardDataSource> source = nullptr, QWidget* parent = nullptr);
    ~GridBoardView() override;

    const std::shared_ptr<BoardRowsController>& controller() const { return rows_.controller(); }
    // The page's title, which a board without a title of its own shows; it follows the page list.
    void setPageTitle(const QString& title);
    bool isSearchOpen() const { return searchOpen_; }
    bool isAdding() const { return adding_; }
    // The board permits writes now: its own settings and the table's write access (unknown counts as yes).
    bool canWrite() const;
    QList<ViewerColumnDto> visibleColumns() const;
    GridCardList* list() const { return list_; }
    // Where the row sheet's mail button sends addresses (tests put their own).
    void setMailLauncher(MailLauncher launcher) { mailLauncher_ = std::move(launcher); }

    void toggleSearch();
    void submitSearch(const QString& text);
    // Adds a row and opens it. An earlier add of the member's to the table whose answer was lost is looked
    // for first; while it may be a new empty row (which may be another member's), the member is asked first.
    QCoro::Task<void> addRow();
    // The data row ids of the rows the member's adds in doubt may have made, marked on their cards.
    QSet<std::int64_t> mayBeAdded() const;
    // Opens the row sheet; completes when it closes.
    QCoro::Task<void> openRow(std::int64_t rowNum);
    QCoro::Task<void> openSubTable(std::int64_t rowNum);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void refresh();
    void refreshEntries();
    // Reads again which rows the member's adds in doubt may have made, for their marks.
    QCoro::Task<void> markEarlierAdds();

    kit::ProviderContainer& container_;
    WidgetConfigDto widget_;
    std::optional<QString> pageTitle_;
    std::optional<QList<std::int64_t>> selectedColumnIds_;
    GridNavigation navigation_;
    std::shared_ptr<BoardDataSource> source_; // none: the container's board data source
    MailLauncher mailLauncher_;
    bool started_ = false;
    bool searchOpen_ = false;
    bool adding_ = false;

    QLabel* noTable_;
    QWidget* failure_;
    QLabel* failureMessage_;
    QWidget* denied_;
    QWidget* skeleton_;
    QWidget* header_;
    ElidedLabel* title_;
    QLabel* count_;
    QToolButton* search_;
    ProgressRing* addRing_;
    QToolButton* add_;
    QWidget* searchRow_;
    QLineEdit* searchField_;
    QWidget* empty_;
    QLabel* emptyText_;
    QPushButton* emptyAdd_;
    GridCardList* list_;
    ProgressRing* moreRing_;
    QPushButton* more_;
    boards::OwnBoardRows rows_;
    kit::Subscription notStored_;
    kit::Subscription doubtsChanged_;
    // The marks as the cards last showed them, for a row sheet open meanwhile.
    std::shared_ptr<kit::Observable<QSet<std::int64_t>>> marks_;
    kit::LifeGuard guard_;
};

// What the page's widget dispatcher calls for "gridBoard", "documentBoard" and "formBoard" (the last with
// the ids its "selectedColumnIds" names).
QWidget* makeGridBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                           const std::optional<QString>& pageTitle,
                           const std::optional<QList<std::int64_t>>& selectedColumnIds = std::nullopt,
                           const GridNavigation& navigation = {});

} // namespace vl

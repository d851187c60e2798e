#pragma once

#include "app/api/board_views_api.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/api/file_api.h"
#include "app/board/board_data_source.h"
#include "app/board/board_rows_controller.h"
#include "app/util/mail_links.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class ElidedLabel;

namespace boards {

// A stored image fetched with the member's authorization, covering its box. The page owns that widget,
// so it hands in the factory.
using BoardImageFactory = std::function<QWidget*(const QString& uri)>;

// What a board reads through; an empty member takes the container's own (tests put fakes here).
struct BoardServices {
    std::shared_ptr<BoardDataSource> dataSource;
    std::shared_ptr<BoardViewsApi> views;
    std::shared_ptr<FileApi> files;
    BoardImageFactory image;
    std::function<QDate()> today; // the local date
    MailLauncher mailLauncher;    // the row sheet's mail button
};

// Paints the widget card over all of `widget`: a thin outline with rounded corners on the surface colour.
void paintBoardFrame(QWidget* widget);

// The table's columns less those the board's settings exclude; none without meta data.
QList<ViewerColumnDto> boardVisibleColumns(const boost::json::object& props, const std::optional<ViewerMetaDto>& meta);

// The member may edit through the board: its settings and the table's write access (unknown counts as yes).
bool boardWritable(kit::ProviderContainer& container, const WidgetConfigDto& widget);

// A rows controller a board owns from its first show to its end (the feed and grid boards); `changed`
// runs at each change of its rows and of the table's write access.
class OwnBoardRows {
public:
    OwnBoardRows() = default;
    OwnBoardRows(const OwnBoardRows&) = delete;
    OwnBoardRows& operator=(const OwnBoardRows&) = delete;
    ~OwnBoardRows();

    // Makes the controller and starts its first load; `source` none takes the container's.
    void start(kit::ProviderContainer& container, const WidgetConfigDto& widget,
               std::shared_ptr<BoardDataSource> source, boost::json::object props, std::function<void()> changed,
               const char* area);
    const std::shared_ptr<BoardRowsController>& controller() const { return controller_; }

private:
    std::shared_ptr<BoardRowsController> controller_;
    kit::Subscription rows_;
    kit::Subscription access_;
};

// The widget card: a column inside the painted frame; a board without the frame (the read-denied card
// draws its own) sets it off.
class BoardFrame : public QWidget {
    Q_OBJECT
public:
    BoardFrame(QMargins framedMargins, int spacing, QWidget* parent = nullptr);

protected:
    QVBoxLayout* cardColumn() const { return column_; }
    void setFramed(bool framed);
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins framedMargins_;
    bool framed_ = true;
    QVBoxLayout* column_;
};

// The widget card with its title line over one content widget that changes with the board's state.
class TitledBoardFrame : public BoardFrame {
    Q_OBJECT
public:
    explicit TitledBoardFrame(QWidget* parent = nullptr);

    // The widget now shown under the title (the body, a spinner, a failure or a notice).
    QWidget* content() const { return content_; }
    QLabel* titleLabel() const;

protected:
    // Shows the title, or hides the line when there is none or it is empty; the card is named after it.
    void showTitle(const std::optional<QString>& title);
    void hideTitle();
    void setContent(QWidget* content, bool framed);
    // Room for a spinner while the first data loads.
    static QWidget* spinnerArea();
    // The first load's failure with its message and a retry button.
    QWidget* failureColumn(std::exception_ptr error, std::function<void()> retry);

private:
    ElidedLabel* title_;
    QWidget* content_ = nullptr;
};

// What the kanban, calendar and timeline boards share: the table and widget ids, the table's meta data
// loaded once, the widget card with its title and its loading, failure, read-denied and not-set-up
// states, the writable flag, the visible columns, and a row opened in the row sheet. A view fetches its
// rows in loadRows() and builds its body in buildBody(); the frame asks for a new body at every change.
class BoardState : public TitledBoardFrame {
    Q_OBJECT
public:
    BoardState(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
               BoardServices services, QWidget* parent = nullptr);
    ~BoardState() override;

    std::optional<std::int64_t> tableId() const { return widget_.dataTableId; }
    // None when the widget's id is empty.
    std::optional<QString> widgetId() const;
    const WidgetConfigDto& widget() const { return widget_; }
    const boost::json::object& props() const { return widget_.properties; }
    bool canWrite() const;
    QList<ViewerColumnDto> visibleColumns() const;
    const std::optional<ViewerMetaDto>& meta() const { return meta_; }
    const std::exception_ptr& error() const { return error_; }
    bool loading() const { return loading_; }
    // The page's title, which a board without a title of its own shows; it follows the page list.
    void setPageTitle(const QString& title);

    // Meta data once, then the view's rows; failures are kept, not thrown.
    QCoro::Task<void> load();
    // The row sheet over a temporary controller holding `rows`; reloads once it closes.
    QCoro::Task<void> openRow(QList<ViewerRowDto> rows, std::int64_t rowNum);

protected:
    // Fetches and stores the view's rows; stores nothing unless isCurrent(generation) after each await.
    virtual QCoro::Task<void> loadRows(std::uint64_t generation) = 0;
    virtual QWidget* buildBody() = 0;
    // Brings the body now shown up to date in place, so focus and scroll positions inside it stay;
    // false when the state calls for a new one (buildBody).
    virtual bool updateBody(QWidget* shown) { return (void)shown, false; }
    // Gives the focus back to a widget of this board after a sheet over it closed.
    void restoreFocus(const QPointer<QWidget>& widget);
    // Drops a widget of the body that is no longer shown.
    static void discard(QWidget* widget);
    // Takes every item out of a layout, leaving its widgets to be placed again.
    static void clearLayout(QLayout* layout);

    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    // Shows the frame again from the state.
    void rebuild();
    // A centred line of muted body text.
    QWidget* emptyText(const QString& text, const QString& objectName = QStringLiteral("board-empty"));
    std::shared_ptr<BoardDataSource> dataSource() const;
    std::shared_ptr<BoardViewsApi> viewsApi() const;
    QDate today() const;
    kit::ProviderContainer& container() const { return container_; }
    const BoardServices& services() const { return services_; }
    kit::LifeToken aliveToken() const { return guard_.token(); }

    void showEvent(QShowEvent* event) override;

private:
    void setBody(QWidget* content, bool framed);
    void showMetaTitle();

    kit::ProviderContainer& container_;
    WidgetConfigDto widget_;
    std::optional<QString> pageTitle_;
    BoardServices services_;
    std::optional<ViewerMetaDto> meta_;
    std::exception_ptr error_;
    bool loading_ = true;
    bool started_ = false;
    bool bodyShown_ = false; // content_ came from buildBody
    std::uint64_t generation_ = 0;

    kit::Subscription accessSubscription_;
    // The controller of a closed row sheet whose values are still in doubt: it reads them again until the
    // service settles them, and the board loads again then.
    std::shared_ptr<BoardRowsController> doubt_;
    kit::Subscription doubtChanged_;
    kit::Subscription doubtNotStored_;
    kit::LifeGuard guard_;
};

} // namespace boards
} // namespace vl

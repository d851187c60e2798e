#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/util/mail_links.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <boost/json/object.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

class QVBoxLayout;

namespace vl {

class BoardDataSource;
class BoardRowsController;
class BoardViewsApi;
class FileApi;
class WidgetCard;

namespace kit {
class ProviderContainer;
} // namespace kit

// What the one-row and explorer widgets talk to; tests hand in fakes.
struct RowWidgetServices {
    std::shared_ptr<BoardDataSource> dataSource;
    std::shared_ptr<BoardViewsApi> views;
    std::shared_ptr<FileApi> files;
    MailLauncher mailLauncher; // the row sheet's mail button; none: the platform's link opener

    static RowWidgetServices from(kit::ProviderContainer& container);
};

// Which row a one-row widget shows.
struct PickSpecific {
    std::int64_t rowNum = 0;
    friend bool operator==(const PickSpecific&, const PickSpecific&) = default;
};
struct PickSorted {
    QString field; // "_updatedAt" or "_createdAt"
    friend bool operator==(const PickSorted&, const PickSorted&) = default;
};
struct PickOldest {
    friend bool operator==(const PickOldest&, const PickOldest&) = default;
};
using RowPick = std::variant<PickSpecific, PickSorted, PickOldest>;

// The row a widget of this type chooses by its "defaultDisplayRow".
RowPick rowPickFor(const boost::json::object& properties, const QString& type);
// The column ids the widget shows, in order: "columnIds" when it is a non-empty list, else "columnId".
QList<std::int64_t> blockColumnIds(const boost::json::object& properties);
// The choices of the first "choices=[...]" in a cell text; empty without one.
QStringList voteChoices(const QString& cellText);
// The log listing's lines: each numbered from 1, right-aligned in three places, then two spaces.
QStringList logListingLines(const QString& cellText);

// One row of a table shown as a block of columns or as one column in a presentation of its type (long
// text, code, log, vote, note). Tapping it opens the row in the row sheet; edits made there show at once.
class OneRowWidget : public QWidget {
    Q_OBJECT
public:
    OneRowWidget(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                 RowWidgetServices services, QWidget* parent = nullptr);
    ~OneRowWidget() override;

    enum class Face { NotSetUp, Loading, ReadDenied, Failed, NoRow, Block, Extended };
    Face face() const;
    bool isLoading() const { return loading_; }
    const std::optional<ViewerRowDto>& row() const { return row_; }
    const std::optional<ViewerMetaDto>& meta() const { return meta_; }
    QString title() const;
    // The page's title, which a widget without a title of its own shows; it follows the page list.
    void setPageTitle(const QString& title);

    // Loads the meta data (once) and the chosen row; the Retry button's action.
    QCoro::Task<void> load();
    // Opens the row sheet on the shown row with these columns and completes when it closes.
    QCoro::Task<void> openSheet(QList<ViewerColumnDto> columns);
    // The columns a tap on the body opens the sheet with; empty when the body opens nothing.
    QList<ViewerColumnDto> tapColumns() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<ViewerColumnDto> col(std::optional<std::int64_t> id) const;
    QCoro::Task<std::optional<ViewerRowDto>> fetchRow(std::int64_t tableId);
    std::optional<QString> widgetId() const;
    void rebuild();
    QWidget* buildBlock();
    QWidget* buildExtended();
    QWidget* extendedBody(const ViewerColumnDto& column, const QString& text);
    QWidget* tappable(QWidget* content, QList<ViewerColumnDto> columns, const QString& name);
    // A value of the row left unconfirmed by the sheet: its controller reads it again until the service
    // settles it, and the widget shows the row as it does.
    void watchDoubt(std::shared_ptr<BoardRowsController> controller);
    bool isUnconfirmed(const ViewerColumnDto& column) const;
    // "May have been saved" under a value, when it is unconfirmed.
    void markIfUnconfirmed(const ViewerColumnDto& column, QVBoxLayout* layout, QWidget* parent) const;

    kit::ProviderContainer& container_;
    WidgetConfigDto widget_;
    std::optional<QString> pageTitle_;
    RowWidgetServices services_;
    std::optional<ViewerMetaDto> meta_;
    std::optional<ViewerRowDto> row_;
    std::exception_ptr error_;
    bool loading_ = true;
    bool started_ = false;

    WidgetCard* card_;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    kit::Subscription accessSubscription_;
    std::shared_ptr<BoardRowsController> doubt_;
    kit::Subscription doubtChanged_;
    kit::Subscription doubtNotStored_;
    kit::LifeGuard guard_;
};

} // namespace vl

#pragma once

#include "app/api/dto/data_table_dto.h"
#include "app/api/dto/file_group_dto.h"
#include "app/api/dto/file_item_dto.h"
#include "app/api/dto/last_update_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "app/screens/board/grid/sub_grid_screen.h"
#include "app/screens/page/widgets/one_row_widget.h"
#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vl {

class AppLocalizations;

using LocalizedTitle = std::function<QString(const AppLocalizations&)>;

// The tables a list shows: with `recentFirst` the ten with the latest update texts (compared as text, a
// table without one last), else all in the service's order.
QList<DataTableDto> explorerTables(QList<DataTableDto> tables, bool recentFirst);
// An update time as a change line shows it: an ISO-8601 time cut to its date, hours and minutes.
QString lastUpdateTimeText(const QString& updatedAt);
// The label of an auto-import widget's button: its "label" when that is a non-empty text.
QString autoImportLabel(const AppLocalizations& l10n, const WidgetConfigDto& widget);

// What an expandable section of a list is made of: its frame, its tappable line, the slot under the line
// and what the slot shows.
struct ExplorerSection {
    QWidget* frame = nullptr;
    QWidget* line = nullptr;
    QVBoxLayout* slot = nullptr;
    QWidget* content = nullptr;
};

// One expandable section per table of the company, at most one expanded; the content under an expanded
// table comes from the builder. Sections are keyed "group-" and the table id.
class GroupList : public QWidget {
    Q_OBJECT
public:
    using SectionBuilder = std::function<QWidget*(const DataTableDto&)>;

    GroupList(RowWidgetServices services, SectionBuilder builder, LocalizedTitle emptyText, bool recentFirst,
              QWidget* parent = nullptr);

    enum class Face { Loading, Failed, Empty, Tables };
    Face face() const;
    const QList<DataTableDto>& shownTables() const { return shown_; }
    std::optional<std::int64_t> expandedId() const { return expanded_; }
    // Expands the table, or collapses it when it is the expanded one.
    void toggle(std::int64_t tableId);
    void start();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Section : ExplorerSection {
        QLabel* chevron = nullptr;
        DataTableDto table;
    };
    QCoro::Task<void> fetch();
    void present();
    void setExpanded(Section& section, bool expanded);

    RowWidgetServices services_;
    SectionBuilder builder_;
    LocalizedTitle emptyText_;
    bool recentFirst_;
    bool started_ = false;
    bool pending_ = true;
    std::exception_ptr error_;
    QList<DataTableDto> shown_;
    std::optional<std::int64_t> expanded_;
    QHash<std::int64_t, Section> sections_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    kit::LifeGuard guard_;
};

// Every table of the company; an expanded table shows its grid board.
class DataExplorerView : public QWidget {
    Q_OBJECT
public:
    DataExplorerView(kit::ProviderContainer& container, std::optional<QString> pageTitle, LocalizedTitle cardTitle,
                     RowWidgetServices services, GridNavigation navigation = {}, QWidget* parent = nullptr);
    GroupList* list() const { return list_; }

private:
    GroupList* list_;
};

// The latest changes of one table, asked for when the section is built.
class LastUpdateSection : public QWidget {
    Q_OBJECT
public:
    LastUpdateSection(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId, QWidget* parent = nullptr);
    bool isPending() const { return pending_; }

private:
    QCoro::Task<void> fetch(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId);
    void present();

    bool pending_ = true;
    std::exception_ptr error_;
    QList<LastUpdateDto> changes_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    kit::LifeGuard guard_;
};

// The ten most recently updated tables; an expanded table shows its latest cell changes.
class LastUpdateView : public QWidget {
    Q_OBJECT
public:
    LastUpdateView(LocalizedTitle cardTitle, RowWidgetServices services, QWidget* parent = nullptr);
    GroupList* list() const { return list_; }

private:
    GroupList* list_;
};

// The company's file groups; an expanded group shows its files.
class FileExplorerView : public QWidget {
    Q_OBJECT
public:
    FileExplorerView(kit::ProviderContainer& container, LocalizedTitle cardTitle, RowWidgetServices services,
                     QWidget* parent = nullptr);

    enum class Face { Loading, Failed, Empty, Groups };
    Face face() const;
    const QList<FileGroupDto>& groups() const { return groups_; }
    // The expanded group's key: its identifier followed by its category.
    const std::optional<QString>& expandedKey() const { return expanded_; }
    void toggle(const QString& key);
    // Asks for the expanded group's files again.
    void reloadFiles();
    void start();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Section : ExplorerSection {
        FileGroupDto group;
    };
    QCoro::Task<void> fetchGroups();
    QCoro::Task<void> fetchFiles(FileGroupDto group, std::uint64_t generation);
    void present();
    void loadFiles(const FileGroupDto& group);
    void showFiles();

    kit::ProviderContainer& container_;
    RowWidgetServices services_;
    bool started_ = false;
    bool pending_ = true;
    std::exception_ptr error_;
    QList<FileGroupDto> groups_;
    std::optional<QString> expanded_;
    // The expanded group's file list.
    bool filesPending_ = false;
    std::exception_ptr filesError_;
    QList<FileItemDto> files_;
    std::uint64_t filesGeneration_ = 0;
    QHash<QString, Section> sections_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    kit::LifeGuard guard_;
};

// A disabled import button and a note that importing happens on the web; no card, no requests.
class AutoImportView : public QWidget {
    Q_OBJECT
public:
    explicit AutoImportView(WidgetConfigDto widget, QWidget* parent = nullptr);
};

} // namespace vl

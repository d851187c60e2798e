/*
 * Stands in for the row and file services, so widget tests run with no network. Each fake call
 * notes itself in a string log, waits a millisecond on the event loop, then throws or answers from
 * what the test has set by that time. The row answers come from the grid source's table, while
 * table lists, file groups, updates and files are plain fields a test fills. The fixture builds
 * both fakes over its grid source and bundles them for a widget.
 */
#pragma once
// The one-row and explorer widget tests: the grid tests' table in memory, and the one-row, table list,
// file group and latest-change answers computed from it as the service would give them.

#include "app/api/board_views_api.h"
#include "app/api/file_api.h"
#include "app/screens/page/widgets/one_row_widget.h"
#include "tests/app/screens/board/grid/grid_fixture.h"

#include <QCoroTimer>
#include <QLabel>
#include <QScrollArea>

namespace vl::test {

// The calls read members again after their wait, so the object must outlive any call still in
// flight.
class FakeRowViews final : public BoardViewsApi {
public:
    explicit FakeRowViews(std::shared_ptr<FakeGridSource> source) : source_(std::move(source)) {}

    QStringList calls;
    // Stays in force for every method here until a test clears it, and also hits a call that is
    // already waiting.
    std::exception_ptr fail;
    QList<DataTableDto> tables;
    QList<FileGroupDto> groups_;
    QHash<std::int64_t, QList<LastUpdateDto>> updates;
    // Keeps lastUpdates pending, so a test can look at a widget before its updates arrive.
    bool holdUpdates = false;

    QCoro::Task<std::optional<ViewerRowDto>> firstRowSorted(std::int64_t tableId, QString sortCol) override {
        calls.append(QStringLiteral("sorted %1 %2").arg(tableId).arg(sortCol));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        // The newest row is the one with the greatest number here.
        std::optional<ViewerRowDto> newest;
        // Strictly greater keeps the first of equal numbers: 3, 7, 7 gives the first 7. An empty
        // table gives nullopt.
        for (const ViewerRowDto& row : source_->table)
            if (!newest || row.rowNum > newest->rowNum)
                newest = row;
        co_return newest;
    }
    QCoro::Task<std::optional<ViewerRowDto>> singleRow(std::int64_t tableId, std::int64_t rowNum) override {
        calls.append(QStringLiteral("row %1 %2").arg(tableId).arg(rowNum));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        for (const ViewerRowDto& row : source_->table)
            if (row.rowNum == rowNum)
                co_return row;
        co_return std::nullopt;
    }
    QCoro::Task<QList<std::int64_t>> rowFields(std::int64_t tableId) override {
        calls.append(QStringLiteral("fields %1").arg(tableId));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        // Numbers come in table order, unsorted, and tableId only reaches the log.
        QList<std::int64_t> out;
        for (const ViewerRowDto& row : source_->table)
            out.append(row.rowNum);
        co_return out;
    }
    QCoro::Task<QList<DataTableDto>> groups() override {
        calls.append(QStringLiteral("groups"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        co_return tables;
    }
    QCoro::Task<QList<FileGroupDto>> fileGroups() override {
        calls.append(QStringLiteral("fileGroups"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        co_return groups_;
    }
    QCoro::Task<QList<LastUpdateDto>> lastUpdates(std::int64_t tableId) override {
        calls.append(QStringLiteral("updates %1").arg(tableId));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Polls each millisecond; fail and updates are read after release, so a test may set them
        // while the call is held.
        while (holdUpdates)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            std::rethrow_exception(fail);
        // A table with no entry gives an empty list, not a failure.
        co_return updates.value(tableId);
    }

private:
    std::shared_ptr<FakeGridSource> source_;
};

class FakeFileList final : public FileApi {
public:
    QMap<QString, QList<FileItemDto>> byIdentifier;
    QStringList calls;
    int failures = 0; // the next listings that fail
    QCoro::Task<QList<FileItemDto>> listFiles(QString category, QString identifier) override {
        calls.append(category + u' ' + identifier);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failures > 0) {
            // Counts down per call: with 2, two listings throw and the third answers.
            --failures;
            throw std::runtime_error("files refused");
        }
        // Looked up by identifier alone; the category shows only in the log.
        co_return byIdentifier.value(identifier);
    }
};

class RowWidgetTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
        // Takes the source as it is now, so replacing it later would leave views on the old table.
        views = std::make_shared<FakeRowViews>(source);
        files = std::make_shared<FakeFileList>();
    }

    RowWidgetServices services() const { return {source, views, files, {}}; }

    // Runs the event loop while waiting, which lets the fakes' timers fire; returns false after
    // three seconds.
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 3000); }

    template <class T = QLabel>
    static T* child(QWidget* in, const char* name) {
        // Searches all descendants, and gives null when the name exists only on another widget
        // type.
        return in->findChild<T*>(QString::fromLatin1(name));
    }

    std::shared_ptr<FakeRowViews> views;
    std::shared_ptr<FakeFileList> files;
};

} // namespace vl::test

// The rows controller over a scripted data source whose answers arrive in virtual time, so overlapping
// loads and saves can be finished in any order.
#include "app/api/error_messages.h"
#include "app/api/write_outcome.h"
#include "app/board/board_rows_controller.h"
#include "kit/async/clock.h"
#include "kit/http/http_error.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

namespace vl {
namespace {

ViewerRowDto row(std::int64_t rowNum, ViewerCells cells = {}) {
    ViewerRowDto r;
    r.rowNum = rowNum;
    r.cells = std::move(cells);
    return r;
}

ViewerCells cells(std::initializer_list<std::pair<const char*, const char*>> list) {
    ViewerCells out;
    for (const auto& [key, value] : list)
        out.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return out;
}

// What the service holds and how it answers. Every answer but the meta data's waits `delay` ms (or
// the next of `delays`) of virtual time.
class FakeSource final : public BoardDataSource {
public:
    struct Call {
        QString op;
        std::int64_t offset = 0;
        std::optional<QString> search;
        QString group;
        friend bool operator==(const Call&, const Call&) = default;
    };
    using ChangesAnswer = std::function<ViewerChangesResponseDto(const ViewerChangesRequest&)>;

    explicit FakeSource(kit::VirtualClock& clock) : clock_(clock) {}

    ViewerMetaDto meta;
    QList<ViewerRowDto> table; // the service's rows, in its order
    QString groupColumn = QStringLiteral("2");
    int carriedPerGroup = 30;  // rows the grouped answer carries per group
    std::deque<qint64> delays; // per call, in call order; then `delay`
    qint64 delay = 10;
    std::deque<ChangesAnswer> changesAnswers; // scripted write answers; else applied to `table`
    std::optional<ViewerAddRowResponseDto> addAnswer;
    bool failRows = false;
    bool failRowRead = false; // one row cannot be read
    bool answerLate = false;  // a new row is added, then the answer does not come in time
    QList<Call> calls;
    QList<ViewerChangesRequest> writes;

    QList<ViewerRowDto> matching(const std::optional<QString>& search) const {
        QList<ViewerRowDto> out;
        for (const auto& r : table) {
            bool hit = !search;
            for (const auto& cell : r.cells)
                hit = hit || cell.contains(*search, Qt::CaseInsensitive);
            if (hit)
                out.append(r);
        }
        return out;
    }

    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t, std::optional<QString>) override {
        calls.append({QStringLiteral("meta")});
        co_return meta;
    }
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t, std::int64_t limit, std::int64_t offset,
                                        std::optional<QString> search) override {
        calls.append({QStringLiteral("rows"), offset, search});
        co_await wait();
        if (failRows)
            throw std::runtime_error("rows failed");
        const auto all = matching(search);
        co_return ViewerRowsDto{all.mid(offset, limit), all.size()};
    }
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t, QString, std::optional<QString> search) override {
        calls.append({QStringLiteral("grouped"), 0, search});
        co_await wait();
        ViewerGroupedRowsDto grouped;
        for (const auto& r : matching(search)) {
            const QString value = r.cells.value(groupColumn);
            auto it = std::find_if(grouped.groups.begin(), grouped.groups.end(),
                                   [&](const auto& g) { return g.groupValue == value; });
            if (it == grouped.groups.end()) {
                grouped.groups.append({value, value.isEmpty() ? QStringLiteral("(empty)") : value, 0, {}});
                it = grouped.groups.end() - 1;
            }
            if (it->rows.size() < carriedPerGroup)
                it->rows.append(r);
            ++it->rowCount;
            ++grouped.totalRows;
        }
        co_return grouped;
    }
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t, QString, QString value, std::int64_t offset,
                                             std::optional<QString> search) override {
        calls.append({QStringLiteral("group"), offset, search, value});
        co_await wait();
        if (failRows)
            throw std::runtime_error("group failed");
        QList<ViewerRowDto> members;
        for (const auto& r : matching(search))
            if (r.cells.value(groupColumn) == value)
                members.append(r);
        co_return ViewerRowsDto{members.mid(offset, 30), members.size()};
    }
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t, std::int64_t, std::int64_t) override {
        co_return ViewerRowsDto{};
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t) override {
        calls.append({QStringLiteral("add")});
        co_await wait();
        if (addAnswer)
            co_return *addAnswer;
        std::int64_t next = 1;
        for (const auto& r : table)
            next = std::max(next, r.rowNum + 1);
        table.append(row(next));
        if (answerLate)
            throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("late"));
        ViewerAddRowResponseDto answer;
        answer.success = true;
        answer.field = next;
        co_return answer;
    }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t, ViewerChangesRequest request) override {
        calls.append({QStringLiteral("changes")});
        writes.append(request);
        ChangesAnswer scripted;
        if (!changesAnswers.empty()) {
            scripted = changesAnswers.front();
            changesAnswers.pop_front();
        }
        co_await wait();
        if (scripted)
            co_return scripted(request); // may throw
        apply(request);
        ViewerChangesResponseDto answer;
        answer.success = true;
        co_return answer;
    }

    QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t, std::int64_t rowNum) override {
        calls.append({QStringLiteral("row"), rowNum});
        co_await wait();
        if (failRowRead)
            throw std::runtime_error("row failed");
        for (const auto& r : table)
            if (r.rowNum == rowNum)
                co_return r;
        co_return std::nullopt;
    }
    // A write done, or not, whose answer then misses the client's receive time-out.
    ChangesAnswer answeredLate(bool done) {
        return [this, done](const ViewerChangesRequest& request) -> ViewerChangesResponseDto {
            if (done)
                apply(request);
            throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("late"));
        };
    }
    // Deletes rows and stores cells as the service does.
    void apply(const ViewerChangesRequest& request) {
        for (const auto& item : request.changes) {
            if (item.changeType == QStringLiteral("delete")) {
                table.removeIf([&](const ViewerRowDto& r) { return r.rowNum == item.targetField.as_int64(); });
                continue;
            }
            const auto& target = item.targetField.as_object();
            const QString key = QString::number(target.at("columnId").as_int64());
            const QString value = QString::fromUtf8(item.changeInfo.at("cellValue").as_string().c_str());
            for (auto& r : table)
                if (r.rowNum == target.at("rowNum").as_int64())
                    r.cells.insert(key, value);
        }
    }

private:
    kit::DelayAwaiter wait() {
        qint64 ms = delay;
        if (!delays.empty()) {
            ms = delays.front();
            delays.pop_front();
        }
        return clock_.delay(ms);
    }
    kit::VirtualClock& clock_;
};

// Runs an operation on its own and keeps its outcome.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::int64_t> value;
};

template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <class T>
std::shared_ptr<Outcome> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome>();
    QCoro::Task<void> running = drive<T>(std::move(task), out);
    Q_UNUSED(running);
    return out;
}

std::optional<QString> rejectionCode(const std::shared_ptr<Outcome>& out) { return viewerRejectionCode(out->error); }

class BoardRowsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<FakeSource>(clock);
        for (int i = 1; i <= 75; ++i)
            source->table.append(row(i, cells({{"1", i % 5 == 0 ? "harbor" : "plain"}})));
    }
    std::shared_ptr<BoardRowsController> make(const char* props = "{}") {
        auto c = BoardRowsController::create(source, 12, QStringLiteral("w1"), boost::json::parse(props).as_object());
        heard = c->listen([this] { ++notifications; });
        return c;
    }
    // Loads and lets every answer arrive.
    void settle() { clock.advance(1000); }
    QList<std::int64_t> rowNums(const BoardRowsController& c) const {
        QList<std::int64_t> out;
        for (const auto& r : c.rows())
            out.append(r.rowNum);
        return out;
    }
    QList<std::int64_t> offsetsOf(const QString& op) const {
        QList<std::int64_t> out;
        for (const auto& call : source->calls)
            if (call.op == op)
                out.append(call.offset);
        return out;
    }

    kit::VirtualClock clock;
    std::shared_ptr<FakeSource> source;
    kit::Subscription heard;
    int notifications = 0;
};

TEST_F(BoardRowsControllerTest, PagesByThirtyUntilEveryRowIsLoaded) {
    auto c = make();
    start(c->load());
    EXPECT_TRUE(c->loading());
    settle();
    EXPECT_FALSE(c->loading());
    EXPECT_EQ(c->rows().size(), 30);
    EXPECT_EQ(c->totalRows(), 75);
    EXPECT_TRUE(c->hasMore());
    start(c->loadMore());
    EXPECT_TRUE(c->loadingMore());
    start(c->loadMore()); // refused while a page loads
    settle();
    start(c->loadMore());
    settle();
    EXPECT_EQ(c->rows().size(), 75);
    EXPECT_FALSE(c->hasMore());
    start(c->loadMore());
    settle();
    EXPECT_EQ(offsetsOf(QStringLiteral("rows")), (QList<std::int64_t>{0, 30, 60}));
    EXPECT_EQ(source->calls.count({QStringLiteral("meta")}), 1);
    EXPECT_EQ(c->rows().last().rowNum, 75);
}

TEST_F(BoardRowsControllerTest, ASearchTypedDuringTheFirstLoadWins) {
    auto c = make();
    source->delays = {50, 10};
    start(c->load());
    start(c->setSearch(QStringLiteral(" harbor ")));
    clock.advance(10);
    EXPECT_FALSE(c->loading());
    EXPECT_EQ(c->rows().size(), 15);
    EXPECT_EQ(c->totalRows(), 15);
    clock.advance(50); // the first load's answer arrives late and is dropped
    EXPECT_EQ(c->rows().size(), 15);
    EXPECT_EQ(source->calls.last().search, QStringLiteral("harbor"));

    // The loading flag belongs to the newest load: it ends only when that one does.
    source->delays = {10, 50};
    start(c->setSearch(QString()));
    start(c->setSearch(QStringLiteral("harbor")));
    clock.advance(10);
    EXPECT_TRUE(c->loading());
    EXPECT_EQ(c->rows().size(), 15);
    clock.advance(40);
    EXPECT_FALSE(c->loading());
}

TEST_F(BoardRowsControllerTest, SearchComparesTheTextAsTypedAndSendsItTrimmed) {
    auto c = make();
    start(c->setSearch(QStringLiteral("harbor")));
    settle();
    start(c->setSearch(QStringLiteral("harbor")));
    settle();
    start(c->setSearch(QStringLiteral("harbor ")));
    settle();
    start(c->setSearch(QStringLiteral("   ")));
    settle();
    QList<std::optional<QString>> searches;
    for (const auto& call : source->calls)
        if (call.op == QStringLiteral("rows"))
            searches.append(call.search);
    EXPECT_EQ(searches,
              (QList<std::optional<QString>>{QStringLiteral("harbor"), QStringLiteral("harbor"), std::nullopt}));
}

TEST_F(BoardRowsControllerTest, AReloadDropsTheLatePageAndPagingWorksAfterIt) {
    auto c = make();
    start(c->load());
    settle();
    source->delays = {50, 10};
    auto late = start(c->loadMore());
    start(c->load());
    clock.advance(10);
    EXPECT_FALSE(c->loadingMore());
    clock.advance(50);
    EXPECT_TRUE(late->done);
    EXPECT_EQ(c->rows().size(), 30);
    start(c->loadMore());
    settle();
    EXPECT_EQ(c->rows().size(), 60);
}

TEST_F(BoardRowsControllerTest, AFailedPageIsThrownAndPagingCanGoOn) {
    auto c = make();
    start(c->load());
    settle();
    source->failRows = true;
    auto failed = start(c->loadMore());
    settle();
    EXPECT_TRUE(failed->error);
    EXPECT_FALSE(c->loadingMore());
    EXPECT_FALSE(c->error()); // a page's failure is the view's to show
    source->failRows = false;
    start(c->loadMore());
    settle();
    EXPECT_EQ(c->rows().size(), 60);
}

TEST_F(BoardRowsControllerTest, AFailedLoadKeepsThePreviousRows) {
    auto c = make();
    start(c->load());
    settle();
    source->failRows = true;
    auto reload = start(c->load());
    settle();
    EXPECT_FALSE(reload->error); // never throws
    EXPECT_TRUE(c->error());
    EXPECT_FALSE(c->loading());
    EXPECT_EQ(c->rows().size(), 30);
}

// The service counts a row added here only once it sends it: paging by what is shown would skip one
// of its rows and show the new one twice.
TEST_F(BoardRowsControllerTest, RowsAddedOrDeletedHereKeepPagingWhole) {
    auto c = make();
    start(c->load());
    settle();
    auto added = start(c->addRow());
    settle();
    ASSERT_EQ(added->value, 76);
    EXPECT_EQ(c->rows().size(), 31);
    EXPECT_EQ(c->totalRows(), 76);
    EXPECT_TRUE(c->rowByNum(76)->cells.isEmpty());

    auto removed = start(c->deleteRow(5)); // a row the service had sent
    settle();
    EXPECT_FALSE(removed->error);
    EXPECT_FALSE(c->rowByNum(5));
    EXPECT_EQ(c->totalRows(), 75);

    while (c->hasMore()) {
        start(c->loadMore());
        settle();
    }
    EXPECT_EQ(offsetsOf(QStringLiteral("rows")), (QList<std::int64_t>{0, 29, 59}));
    QList<std::int64_t> expected;
    for (std::int64_t i = 1; i <= 76; ++i)
        if (i != 5)
            expected.append(i);
    QList<std::int64_t> sorted = rowNums(*c);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected); // every row once
}

TEST_F(BoardRowsControllerTest, RefusedAddAndDeleteChangeNothing) {
    auto c = make();
    start(c->load());
    settle();
    ViewerAddRowResponseDto refusal;
    refusal.success = false;
    refusal.errorCode = QStringLiteral("TABLE_WRITE_DENIED");
    source->addAnswer = refusal;
    auto add = start(c->addRow());
    source->changesAnswers.push_back([](const ViewerChangesRequest&) {
        ViewerChangesResponseDto answer;
        answer.errorCode = QStringLiteral("ROW_LOCKED");
        return answer;
    });
    auto del = start(c->deleteRow(3));
    settle();
    EXPECT_EQ(rejectionCode(add), QStringLiteral("TABLE_WRITE_DENIED"));
    EXPECT_EQ(rejectionCode(del), QStringLiteral("ROW_LOCKED"));
    EXPECT_EQ(c->rows().size(), 30);
    EXPECT_EQ(c->totalRows(), 75);
    ASSERT_EQ(source->writes.size(), 1);
    EXPECT_EQ(source->writes.first().toJson(),
              boost::json::parse(R"({"changes": [{"targetType": "rowSettings", "changeType": "delete",
                                  "targetField": 3, "changeInfo": {"field": "rowDeleted"}}]})"));
}

// The service added the row but its answer came too late: the rows read again show it, as far as the board
// had paged, but it is not taken for the one added (a new empty row may be another member's): the add fails
// with the lost answer, for the caller to keep in doubt. Rows that cannot be read again stay as they were.
TEST_F(BoardRowsControllerTest, ARowAddedButAnsweredLateIsShownButNotTakenForOurs) {
    source->answerLate = true;
    auto paged = make();
    start(paged->load());
    settle();
    start(paged->loadMore());
    settle();
    ASSERT_EQ(paged->rows().size(), 60);
    auto add = start(paged->addRow());
    settle();
    ASSERT_TRUE(add->error);
    EXPECT_TRUE(kit::http::isReceiveTimeout(add->error)) << "the lost answer, not a row";
    EXPECT_EQ(source->table.size(), 76);
    EXPECT_EQ(offsetsOf(QStringLiteral("rows")), (QList<std::int64_t>{0, 30, 0, 30, 60}));
    EXPECT_EQ(paged->rows().size(), 76) << "shown, so the member sees it";
    EXPECT_EQ(paged->totalRows(), 76);
    EXPECT_FALSE(paged->loading());

    source->failRows = true;
    add = start(paged->addRow());
    settle();
    EXPECT_TRUE(kit::http::isReceiveTimeout(add->error));
    EXPECT_EQ(paged->rows().size(), 76);
    EXPECT_FALSE(paged->error()) << "a failed read-back is no failed load";
}

TEST_F(BoardRowsControllerTest, DeleteNeverTakesTheTotalBelowZero) {
    auto c = make();
    c->setRows({row(1)});
    c->setTotalRows(0);
    start(c->deleteRow(1));
    settle();
    EXPECT_EQ(c->totalRows(), 0);
    EXPECT_TRUE(c->rows().isEmpty());
}

TEST_F(BoardRowsControllerTest, ACellEditShowsAtOnceAndMergesRecalculatedCells) {
    auto c = make();
    ViewerRowDto first = row(1, cells({{"1", "a"}, {"6", ""}}));
    first.formulaMeta = boost::json::parse(R"({"6": {"calcStatus": "cannot_compute"}, "7": {"x": 1}})").as_object();
    c->setRows({first, row(2)});
    source->changesAnswers.push_back([](const ViewerChangesRequest&) {
        ViewerChangesResponseDto answer;
        answer.success = true;
        answer.recalculatedCells = {{0, 6, 1, QStringLiteral("50")},     // this table
                                    {12, 7, 1, std::nullopt},            // this table, empty value
                                    {99, 1, 1, QStringLiteral("other")}, // another table
                                    {12, 1, 2, QStringLiteral("second")}};
        return answer;
    });
    auto saving = start(c->saveCell(1, 1, QStringLiteral("b")));
    EXPECT_EQ(c->rowByNum(1)->cells.value("1"), QStringLiteral("b"));
    settle();
    EXPECT_FALSE(saving->error);
    const ViewerRowDto saved = *c->rowByNum(1);
    EXPECT_EQ(saved.cells, cells({{"1", "b"}, {"6", "50"}, {"7", ""}}));
    EXPECT_FALSE(saved.isCannotCompute(6));
    EXPECT_EQ(saved.formulaMeta->size(), 1u); // "7" stays: an empty value clears no state
    EXPECT_EQ(c->rowByNum(2)->cells.value("1"), QStringLiteral("second"));
    ASSERT_EQ(source->writes.size(), 1);
    EXPECT_EQ(source->writes.first().toJson(),
              boost::json::parse(R"({"changes": [{"targetType": "cell", "changeType": "put",
                                  "targetField": {"columnId": 1, "rowNum": 1},
                                  "changeInfo": {"field": "cell", "cellValue": "b"}, "widgetId": "w1"}]})"));
}

TEST_F(BoardRowsControllerTest, AnUnchangedCellSendsNothing) {
    auto c = make();
    c->setRows({row(1, cells({{"1", "a"}}))});
    start(c->saveCell(1, 1, QStringLiteral("a")));
    start(c->saveCell(1, 2, QString()));           // absent reads as empty
    start(c->saveCell(9, 1, QStringLiteral("x"))); // not loaded
    settle();
    EXPECT_TRUE(source->writes.isEmpty());
}

TEST_F(BoardRowsControllerTest, AFailedSaveRollsTheCellBack) {
    auto c = make();
    c->setRows({row(1, cells({{"1", "a"}}))});
    source->changesAnswers.push_back([](const ViewerChangesRequest&) {
        ViewerChangesResponseDto answer;
        answer.errorCode = QStringLiteral("COLUMN_AUTOMATED");
        answer.error = QStringLiteral("computed");
        return answer;
    });
    source->changesAnswers.push_back(
        [](const ViewerChangesRequest&) -> ViewerChangesResponseDto { throw std::runtime_error("offline"); });
    auto refused = start(c->saveCell(1, 1, QStringLiteral("b")));
    settle();
    EXPECT_EQ(rejectionCode(refused), QStringLiteral("COLUMN_AUTOMATED"));
    EXPECT_EQ(c->rowByNum(1)->cells.value("1"), QStringLiteral("a"));

    auto failed = start(c->saveCell(1, 2, QStringLiteral("new"))); // an absent cell comes back empty
    settle();
    ASSERT_TRUE(failed->error);
    EXPECT_THROW(std::rethrow_exception(failed->error), std::runtime_error);
    EXPECT_EQ(c->rowByNum(1)->cells, cells({{"1", "a"}, {"2", ""}}));
}

// Two saves of one cell in flight: a failure may only undo its own edit, and only back to what the
// service still holds.
TEST_F(BoardRowsControllerTest, OverlappingSavesOfOneCellNeverLoseTheNewerEdit) {
    const auto ok = [](const ViewerChangesRequest&) {
        ViewerChangesResponseDto answer;
        answer.success = true;
        return answer;
    };
    const auto fail = [](const ViewerChangesRequest&) -> ViewerChangesResponseDto {
        throw std::runtime_error("offline");
    };
    struct Case {
        const char* name;
        bool firstFails;
        bool secondFails;
        bool secondAnswersFirst;
        const char* shown;
    } cases[] = {
        {"older fails first, newer succeeds", true, false, false, "b"},
        {"older fails after the newer succeeded", true, false, true, "b"},
        {"both fail", true, true, false, "old"},
        {"both fail, newer first", true, true, true, "old"},
        {"older succeeds, newer fails", false, true, false, "a"},
        {"newer fails first, older succeeds", false, true, true, "a"},
    };
    for (const auto& k : cases) {
        source->changesAnswers.clear();
        auto c = make();
        c->setRows({row(1, cells({{"1", "old"}}))});
        source->changesAnswers.push_back(k.firstFails ? FakeSource::ChangesAnswer(fail)
                                                      : FakeSource::ChangesAnswer(ok));
        source->changesAnswers.push_back(k.secondFails ? FakeSource::ChangesAnswer(fail)
                                                       : FakeSource::ChangesAnswer(ok));
        source->delays = k.secondAnswersFirst ? std::deque<qint64>{50, 10} : std::deque<qint64>{10, 50};
        auto first = start(c->saveCell(1, 1, QStringLiteral("a")));
        auto second = start(c->saveCell(1, 1, QStringLiteral("b")));
        EXPECT_EQ(c->rowByNum(1)->cells.value("1"), QStringLiteral("b")) << k.name;
        settle();
        EXPECT_EQ(bool(first->error), k.firstFails) << k.name;
        EXPECT_EQ(bool(second->error), k.secondFails) << k.name;
        EXPECT_EQ(c->rowByNum(1)->cells.value("1"), QString::fromUtf8(k.shown)) << k.name;
    }
}

// The rows read again while a cell's save is on its way may predate it: the cell keeps showing what was
// sent, its answer shows the right value, and a refusal goes back to what the service held when read.
TEST_F(BoardRowsControllerTest, ACellSavingWhileTheRowsAreReadAgainKeepsItsValue) {
    struct Case {
        const char* name;
        bool grouped;
        bool reload; // else read back after a write of unknown outcome
        bool refused;
        const char* shown;
    } cases[] = {
        {"read back", false, false, false, "sent"},
        {"reloaded", false, true, false, "sent"},
        {"grouped, read back", true, false, false, "sent"},
        {"grouped, reloaded", true, true, false, "sent"},
        {"read back, then refused", false, false, true, "theirs"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        source = std::make_shared<FakeSource>(clock);
        for (int i = 1; i <= 40; ++i)
            source->table.append(row(i, cells({{"1", "plain"}, {"2", "Open"}})));
        if (k.grouped)
            source->meta.viewerSetting =
                boost::json::parse(R"({"useRowGrouping": true, "rowGroupingColumnField": 2})").as_object();
        auto c = make();
        start(c->load());
        settle();
        if (!k.reload) {
            // A save of unknown outcome: the next answered write reads the rows again.
            source->failRowRead = true;
            source->changesAnswers.push_back(source->answeredLate(false));
            auto lost = start(c->saveCell(1, 1, QStringLiteral("lost")));
            settle();
            ASSERT_EQ(writeOutcomeOf(lost->error), WriteOutcome::unknown);
        }
        source->table[1].cells.insert(QStringLiteral("1"), QStringLiteral("theirs")); // another member's edit
        if (k.refused)
            source->changesAnswers.push_back([](const ViewerChangesRequest&) {
                ViewerChangesResponseDto answer;
                answer.errorCode = QStringLiteral("ROW_LOCKED");
                return answer;
            });
        source->delays = {50};
        auto pending = start(c->saveCell(2, 1, QStringLiteral("sent")));
        if (k.reload)
            start(c->load());
        else
            start(c->saveCell(3, 1, QStringLiteral("other")));
        clock.advance(40); // the rows are read again; the save is still on its way
        ASSERT_FALSE(pending->done);
        EXPECT_EQ(c->rowByNum(3)->cells.value("1"), k.reload ? QStringLiteral("plain") : QStringLiteral("other"));
        EXPECT_EQ(c->rowByNum(2)->cells.value("1"), QStringLiteral("sent"));
        settle();
        EXPECT_EQ(bool(pending->error), k.refused);
        EXPECT_EQ(c->rowByNum(2)->cells.value("1"), QString::fromUtf8(k.shown));
        EXPECT_EQ(source->table[1].cells.value("1"), QString::fromUtf8(k.shown));
        EXPECT_FALSE(c->isUnconfirmed(2, 1));
    }
}

// A delete the service did without answering in time: the row read again settles it. Gone, or the
// number given to another member's new row since, is done, and nothing is sent again; the row as
// shown means not done, and another try deletes it.
TEST_F(BoardRowsControllerTest, ADeleteAnsweredLateIsSettledByReadingTheRowAgain) {
    enum class Reuse { none, otherCells, otherId };
    struct Case {
        const char* name;
        bool done;
        Reuse reuse; // another member's row takes the number before the read-back
        WriteOutcome outcome;
        bool shown;
    } cases[] = {
        {"done, gone", true, Reuse::none, WriteOutcome::saved, false},
        {"done, the number holds a new empty row", true, Reuse::otherCells, WriteOutcome::saved, false},
        {"done, the number holds a copy under another id", true, Reuse::otherId, WriteOutcome::saved, false},
        {"not done", false, Reuse::none, WriteOutcome::failed, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        source = std::make_shared<FakeSource>(clock);
        for (int i = 1; i <= 6; ++i) {
            source->table.append(row(i, cells({{"1", "plain"}})));
            source->table.last().dataRowId = 100 + i;
        }
        auto c = make();
        start(c->load());
        settle();
        source->changesAnswers.push_back(source->answeredLate(k.done));
        source->delays = {10, 20}; // the delete, then the row read again
        auto del = start(c->deleteRow(6));
        clock.advance(15);
        if (k.reuse != Reuse::none) {
            ViewerRowDto theirs = row(6, k.reuse == Reuse::otherId ? cells({{"1", "plain"}}) : ViewerCells());
            if (k.reuse == Reuse::otherId)
                theirs.dataRowId = 200;
            source->table.append(theirs);
        }
        settle();
        ASSERT_TRUE(del->done);
        EXPECT_EQ(writeOutcomeOf(del->error), k.outcome);
        EXPECT_EQ(source->writes.size(), 1);
        EXPECT_EQ(offsetsOf(QStringLiteral("row")), QList<std::int64_t>{6});
        if (k.reuse != Reuse::none) {
            // The rows are read again: the number shows the other member's row, untouched.
            ASSERT_TRUE(c->rowByNum(6));
            EXPECT_EQ(c->rowByNum(6)->dataRowId, source->table.last().dataRowId);
            EXPECT_EQ(source->table.size(), 6);
        } else {
            EXPECT_EQ(c->rowByNum(6).has_value(), k.shown);
        }
        if (k.outcome != WriteOutcome::failed)
            continue;
        auto again = start(c->deleteRow(6));
        settle();
        EXPECT_FALSE(again->error);
        EXPECT_EQ(source->writes.size(), 2);
        EXPECT_FALSE(c->rowByNum(6));
        EXPECT_EQ(source->table.size(), 5);
    }
}

// A late delete whose row cannot be read again is neither done nor failed: the row stays, and another
// try is sent only when the service still holds the row as shown, never to another member's row that
// took the number meanwhile.
TEST_F(BoardRowsControllerTest, ATryAgainAfterAnUnknownDeleteNeverReachesAnotherRow) {
    struct Case {
        const char* name;
        bool done;      // the first delete was done
        bool reused;    // then another member's new row took the number
        bool reloaded;  // and the rows read since show it here
        bool readFails; // the row still cannot be read at the second try
        WriteOutcome second;
        int sent; // deletes sent in all
        bool shown;
    } cases[] = {
        {"done, number reused", true, true, false, false, WriteOutcome::saved, 1, true},
        {"done, number reused and shown here", true, true, true, false, WriteOutcome::saved, 1, true},
        {"done, gone", true, false, false, false, WriteOutcome::saved, 1, false},
        {"not done", false, false, false, false, WriteOutcome::saved, 2, false},
        {"still unreadable", true, true, false, true, WriteOutcome::unknown, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        source = std::make_shared<FakeSource>(clock);
        for (int i = 1; i <= 6; ++i)
            source->table.append(row(i, ViewerCells{{QStringLiteral("1"), QString::number(i)}}));
        auto c = make();
        start(c->load());
        settle();
        source->changesAnswers.push_back(source->answeredLate(k.done));
        source->failRowRead = true;
        auto first = start(c->deleteRow(6));
        settle();
        ASSERT_EQ(writeOutcomeOf(first->error), WriteOutcome::unknown);
        EXPECT_TRUE(c->rowByNum(6)) << "kept until known";

        if (k.reused)
            source->table.append(row(6));
        if (k.reloaded) {
            start(c->load());
            settle();
            ASSERT_TRUE(c->rowByNum(6)->cells.isEmpty());
        }
        source->failRowRead = k.readFails;
        auto second = start(c->deleteRow(6));
        settle();
        EXPECT_EQ(writeOutcomeOf(second->error), k.second);
        EXPECT_EQ(source->writes.size(), k.sent);
        if (k.reused) {
            ASSERT_EQ(source->table.size(), 6) << "the other member's row stays";
            EXPECT_TRUE(source->table.last().cells.isEmpty());
        }
        EXPECT_EQ(c->rowByNum(6).has_value(), k.shown);
        if (k.reused && !k.readFails) {
            EXPECT_TRUE(c->rowByNum(6)->cells.isEmpty()) << "read again: the other member's row";
        }
    }
}

TEST_F(BoardRowsControllerTest, GroupsLoadThirtyAtATimeAndStopAtAnEmptyPage) {
    for (int i = 0; i < 75; ++i)
        source->table[i].cells.insert(QStringLiteral("2"), i < 45 ? QStringLiteral("Open") : QStringLiteral("Done"));
    source->carriedPerGroup = 0;
    source->meta.viewerSetting =
        boost::json::parse(R"({"useRowGrouping": true, "rowGroupingColumnField": 2})").as_object();
    auto c = make();
    start(c->load());
    settle(); // the opened group loads its first page on its own
    EXPECT_EQ(c->groupingColumn(), QStringLiteral("2"));
    EXPECT_FALSE(c->hasMore());
    ASSERT_EQ(c->groups().size(), 2);
    const auto open = c->groupOf(QStringLiteral("Open"));
    EXPECT_TRUE(open->expanded);
    EXPECT_FALSE(c->groupOf(QStringLiteral("Done"))->expanded);
    EXPECT_EQ(open->rowNums.size(), 30);
    start(c->loadGroupMore(QStringLiteral("Open")));
    settle();
    EXPECT_EQ(open->rowNums.size(), 45);
    start(c->loadGroupMore(QStringLiteral("Open"))); // all loaded: asks nothing
    settle();
    EXPECT_EQ(offsetsOf(QStringLiteral("group")), (QList<std::int64_t>{0, 30}));

    // The service counted more than it sends: an empty page ends the group.
    const auto done = c->groupOf(QStringLiteral("Done"));
    done->rowCount = 40;
    c->toggleGroup(QStringLiteral("Done"));
    settle();
    EXPECT_EQ(done->rowNums.size(), 30);
    start(c->loadGroupMore(QStringLiteral("Done")));
    settle();
    EXPECT_EQ(done->rowCount, 30);
    EXPECT_EQ(c->rows().size(), 75);
}

TEST_F(BoardRowsControllerTest, ARowSentTwiceStandsOnceAndTheDefaultGroupOpens) {
    for (int i = 0; i < 75; ++i)
        source->table[i].cells.insert(QStringLiteral("2"), i % 2 ? QStringLiteral("Odd") : QStringLiteral("Even"));
    source->carriedPerGroup = 2;
    auto c = make(R"({"mainGridViewConfig": {"useRowGrouping": true, "rowGroupingColumnField": "2",
                     "defaultExpandedGroupValue": "Odd"}})");
    start(c->load());
    settle();
    EXPECT_FALSE(c->groupOf(QStringLiteral("Even"))->expanded);
    const auto odd = c->groupOf(QStringLiteral("Odd"));
    EXPECT_TRUE(odd->expanded);
    EXPECT_EQ(odd->rowNums, (QList<std::int64_t>{2, 4}));
    // The group's next page starts at 2 but the service sends from the start again.
    source->table.prepend(source->table.takeAt(1)); // row 2 first: the page of offset 2 overlaps
    start(c->loadGroupMore(QStringLiteral("Odd")));
    settle();
    QSet<std::int64_t> unique(odd->rowNums.begin(), odd->rowNums.end());
    EXPECT_EQ(unique.size(), odd->rowNums.size());
    const QList<std::int64_t> held = rowNums(*c);
    EXPECT_EQ(held.size(), QSet<std::int64_t>(held.begin(), held.end()).size());
}

TEST_F(BoardRowsControllerTest, ARowAddedToAGroupedBoardGoesToTheEmptyGroupFirst) {
    for (auto& r : source->table)
        r.cells.insert(QStringLiteral("2"), QStringLiteral("Open"));
    source->meta.viewerSetting =
        boost::json::parse(R"({"useRowGrouping": true, "rowGroupingColumnField": 2})").as_object();
    auto c = make();
    start(c->load());
    settle();
    start(c->addRow());
    settle();
    ASSERT_EQ(c->groups().size(), 2);
    const auto empty = c->groups().first();
    EXPECT_EQ(empty->value, QString());
    EXPECT_TRUE(empty->expanded);
    EXPECT_EQ(empty->rowNums, (QList<std::int64_t>{76}));
    EXPECT_EQ(empty->rowCount, 1);
    start(c->deleteRow(76));
    settle();
    EXPECT_TRUE(empty->rowNums.isEmpty());
    EXPECT_EQ(empty->rowCount, 0);
}

// The same for a group: its pages follow what the service sent of it, and the service listing the new
// row later completes the group instead of leaving one row to load for ever.
TEST_F(BoardRowsControllerTest, RowsAddedOrDeletedHereKeepGroupPagingWhole) {
    for (int i = 40; i < 75; ++i)
        source->table[i].cells.insert(QStringLiteral("2"), QStringLiteral("Open"));
    source->meta.viewerSetting =
        boost::json::parse(R"({"useRowGrouping": true, "rowGroupingColumnField": 2})").as_object();
    auto c = make();
    start(c->load());
    settle();
    const auto empty = c->groupOf(QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rowNums.size(), 30);
    EXPECT_EQ(empty->rowCount, 40);

    auto added = start(c->addRow()); // the service lists it last in the group without a value
    settle();
    ASSERT_EQ(added->value, 76);
    EXPECT_EQ(empty->rowCount, 41);
    auto removed = start(c->deleteRow(5)); // a row the service had sent
    settle();
    EXPECT_FALSE(removed->error);
    EXPECT_EQ(empty->rowCount, 40);

    for (int page = 0; page < 4 && empty->rowNums.size() < empty->rowCount; ++page) {
        start(c->loadGroupMore(QString()));
        settle();
    }
    EXPECT_EQ(offsetsOf(QStringLiteral("group")), (QList<std::int64_t>{29}));
    EXPECT_EQ(empty->rowNums.size(), empty->rowCount); // nothing left to load
    QList<std::int64_t> expected;
    for (std::int64_t i = 1; i <= 40; ++i)
        if (i != 5)
            expected.append(i);
    expected.append(76);
    QList<std::int64_t> sorted = empty->rowNums;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected); // every row of the group once
    const QList<std::int64_t> held = rowNums(*c);
    EXPECT_EQ(held.size(), QSet<std::int64_t>(held.begin(), held.end()).size());
    EXPECT_EQ(held.size(), 70); // the other group keeps its first 30 of 35
}

TEST_F(BoardRowsControllerTest, AFailedGroupPageIsKeptOnTheGroup) {
    for (auto& r : source->table)
        r.cells.insert(QStringLiteral("2"), QStringLiteral("Open"));
    source->carriedPerGroup = 30;
    source->meta.viewerSetting =
        boost::json::parse(R"({"useRowGrouping": true, "rowGroupingColumnField": 2})").as_object();
    auto c = make();
    start(c->load());
    settle();
    source->failRows = true;
    auto page = start(c->loadGroupMore(QStringLiteral("Open")));
    settle();
    EXPECT_FALSE(page->error);
    const auto open = c->groupOf(QStringLiteral("Open"));
    EXPECT_TRUE(open->error);
    EXPECT_FALSE(open->loading);
}

TEST_F(BoardRowsControllerTest, AfterDisposeAnswersLandButNobodyHears) {
    auto c = make();
    start(c->load());
    const int before = notifications;
    c->dispose();
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(c->rows().size(), 30);
    EXPECT_TRUE(c->disposed());
}

TEST_F(BoardRowsControllerTest, ARunningLoadKeepsItsControllerAlive) {
    auto c = make();
    auto loading = start(c->load());
    std::weak_ptr<BoardRowsController> weak = c;
    c.reset();
    EXPECT_FALSE(weak.expired());
    settle();
    EXPECT_TRUE(loading->done);
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace vl

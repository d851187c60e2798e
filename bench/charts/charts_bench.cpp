// Aggregating 100,000 rows into a grouped chart, and SQLite in memory grouping the same cells.
#include "app/screens/board/charts/chart_data.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <cstdio>

namespace {

// Does one grouping job two ways over one shared table and compares the wall time. table() builds
// the rows once; the chart benchmark groups them directly, while the SQLite benchmark first copies
// four of their cells into a memory database, outside its timed loop. Each leaves its mean seconds
// per iteration in a file-level variable, which main reads after the benchmarks have run.
constexpr int kRows = 100000;

struct Table {
    QList<vl::ViewerRowDto> rows;
};

// 40 labels (some blank, some padded), a sales column of grouped decimals, a cost column with gaps and
// unreadable texts, and a third column of integers.
const Table& table() {
    // Built on the first call and shared from then on; main makes that call before the benchmarks
    // start.
    static const Table t = [] {
        Table table;
        // The fixed seed gives the same table on each run. The cells draw from one stream, so an
        // added or reordered draw changes the values that follow it.
        QRandomGenerator random(42);
        table.rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            vl::ViewerRowDto row;
            row.rowNum = i + 1;
            // Draws 0 to 40: 40 leaves the label blank, while 7 gives " Region 7", whose leading
            // space must be trimmed before grouping.
            const int label = random.bounded(41);
            row.cells.insert(QStringLiteral("1"), label == 40 ? QString() : QStringLiteral(" Region %1").arg(label));
            // A draw of 1234567 becomes 12345.67 and is stored as "12,345.67", so a reader has to
            // drop the comma.
            const double sales = double(random.bounded(0, 10000000)) / 100.0;
            row.cells.insert(QStringLiteral("2"), QLocale(QLocale::English).toString(sales, 'f', 2));
            const int kind = random.bounded(10);
            // Kinds 0 to 7 store an integer, 8 stores a text that is no number, and 9 inserts no
            // cell at all.
            if (kind < 8)
                row.cells.insert(QStringLiteral("3"), QString::number(random.bounded(0, 5000)));
            else if (kind == 8)
                row.cells.insert(QStringLiteral("3"), QStringLiteral("n/a"));
            row.cells.insert(QStringLiteral("4"), QString::number(random.bounded(1, 100)));
            for (int c = 5; c <= 12; ++c) // other columns a real table carries
                row.cells.insert(QString::number(c), QStringLiteral("text %1").arg(c));
            table.rows.append(row);
        }
        return table;
    }();
    return t;
}

// Zero means the benchmark has not run. The library may call a benchmark several times while it
// settles the iteration count; the last call's value stays.
double chartSeconds = 0;
double sqliteSeconds = 0;

void BM_ChartGrouped(benchmark::State& state) {
    const auto& rows = table().rows;
    const QList<vl::charts::ChartValueColumn> columns{
        {2, QStringLiteral("sum"), 1.0, {}}, {3, QStringLiteral("avg"), 1.0, {}}, {4, QStringLiteral("max"), 1.0, {}}};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto groups = vl::charts::aggregateGrouped(rows, QStringLiteral("No value"), 1, columns);
        benchmark::DoNotOptimize(groups);
    }
    chartSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteGroupBy(benchmark::State& state) {
    const QString name = QStringLiteral("bench");
    // The named connection outlives this call, and the memory database with it, so later calls
    // skip the fill.
    if (!QSqlDatabase::contains(name)) {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        QSqlQuery create(db);
        create.exec(QStringLiteral("CREATE TABLE t (label TEXT, sales TEXT, cost TEXT, score TEXT)"));
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?)"));
        for (const auto& row : table().rows) {
            insert.addBindValue(row.cells.value(QStringLiteral("1")));
            insert.addBindValue(row.cells.value(QStringLiteral("2")));
            const auto cost = row.cells.constFind(QStringLiteral("3"));
            // An absent cell is bound as NULL. Neither NULL nor "n/a" passes the query's GLOB
            // test, so the CASE yields NULL and AVG leaves the row out.
            insert.addBindValue(cost == row.cells.cend() ? QVariant() : QVariant(*cost));
            insert.addBindValue(row.cells.value(QStringLiteral("4")));
            insert.exec();
        }
        db.commit();
    }
    // The same work from the same texts: trim the label, drop the commas, read numbers, skip the rest.
    const QString sql = QStringLiteral(
        "SELECT COALESCE(NULLIF(TRIM(label), ''), 'No value') AS g, "
        "TOTAL(CAST(REPLACE(sales, ',', '') AS REAL)), "
        "AVG(CASE WHEN cost GLOB '[0-9]*' THEN CAST(cost AS REAL) END), "
        "MAX(CAST(score AS REAL)) FROM t GROUP BY g ORDER BY MIN(rowid)");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QSqlQuery query(QSqlDatabase::database(name));
        query.setForwardOnly(true);
        query.exec(sql);
        int groups = 0;
        // SQLite can produce rows as they are stepped, so the result is drained to count its full
        // cost.
        while (query.next())
            ++groups;
        benchmark::DoNotOptimize(groups);
    }
    sqliteSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ChartGrouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGroupBy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    table();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (chartSeconds > 0 && sqliteSeconds > 0)
        std::printf("chart grouping / SQLite GROUP BY, wall time per run: %.2f ms / %.2f ms = %.2f\n",
                    chartSeconds * 1000, sqliteSeconds * 1000, chartSeconds / sqliteSeconds);
    return 0;
}

/*
 * Checks the functions that turn table rows into chart data: groups, buckets, single values, pie
 * slices, scatter points, label order and colours. Two tests fill an in-memory SQLite table with
 * the same random rows they give to the chart code, then compare the answers, so the expected
 * results come from an independent engine. Others compare two routes through the chart code
 * itself, such as stored numbers against their texts. The rest are small cases worked out by hand.
 * The random tests use fixed seeds, so a failure can be repeated.
 */
#include "app/screens/board/charts/chart_data.h"
#include "app/theme/theme_colors.h"
#include "app/board/cells/cell_display.h"

#include <boost/json/parse.hpp>

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vl::charts {
namespace {

// Returns the object by value, so it outlives the temporary that parse produces. JSON whose top
// level is not an object throws and fails the test.
boost::json::object obj(const char* json) { return boost::json::parse(json).as_object(); }

// Cells are keyed by the column id written as decimal text, so {1, "g"} is stored under "1". A
// column that is not listed has no cell at all, which differs from an empty one.
ViewerRowDto row(std::initializer_list<std::pair<int, QString>> cells) {
    ViewerRowDto r;
    for (const auto& [id, text] : cells)
        r.cells.insert(QString::number(id), text);
    return r;
}

ViewerColumnDto column(std::int64_t id, const char* blockType) {
    ViewerColumnDto c;
    c.columnId = id;
    c.blockType = QString::fromLatin1(blockType);
    return c;
}

// An in-memory SQLite database that computes the same answers independently.
class Sqlite {
public:
    // Qt keeps connections in a registry shared by the whole process, so a fresh UUID keeps two
    // instances from replacing each other's connection.
    Sqlite() : name_(QUuid::createUuid().toString()) {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(QStringLiteral(":memory:"));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    // The inner block destroys the db handle before removeDatabase, which otherwise warns that the
    // connection is still in use. Queries hold on to the connection too, so tests must declare
    // them after the Sqlite object, to be destroyed before it.
    ~Sqlite() {
        {
            auto db = QSqlDatabase::database(name_);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    // Each query looks up the same named connection. This matters because a ":memory:" database
    // exists only within its own connection, and a second one would see no tables.
    QSqlQuery query() { return QSqlQuery(QSqlDatabase::database(name_)); }
    // A failed assertion leaves only this function; the calling test goes on.
    void exec(const QString& sql) {
        QSqlQuery q = query();
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

private:
    QString name_;
};

// A number written the ways cells hold them: grouped with commas, padded with blanks, or plain.
QString cellText(double v, QRandomGenerator& random) {
    // All three forms keep two decimals, and the caller draws values in whole hundredths, so
    // writing the text loses nothing. For example 1234.5 becomes "1,234.50", "  1234.50 " or
    // "1234.50".
    switch (random.bounded(3)) {
    case 0:
        return QLocale(QLocale::English).toString(v, 'f', 2);
    case 1:
        return QStringLiteral("  %1 ").arg(v, 0, 'f', 2);
    default:
        return QString::number(v, 'f', 2);
    }
}

// A SQL NULL must match an empty optional, never a zero.
void expectClose(std::optional<double> ours, const QVariant& theirs, const char* what, const QString& label) {
    if (theirs.isNull()) {
        EXPECT_FALSE(ours.has_value()) << what << " " << label.toStdString();
        return;
    }
    ASSERT_TRUE(ours.has_value()) << what << " " << label.toStdString();
    const double expected = theirs.toDouble();
    // The two sides may add doubles in a different order and round differently, so the tolerance
    // grows with the value: 0.005 for an expected 5,000,000, and 1e-9 for anything up to 1.
    EXPECT_NEAR(*ours, expected, 1e-9 * std::max(1.0, std::abs(expected))) << what << " " << label.toStdString();
}

// Grouping by a label column with five aggregations, checked against SQLite's GROUP BY over the same rows:
// labels trimmed, blanks in the "No value" group, unreadable cells left out of every aggregate but "count".
TEST(ChartAggregation, GroupedMatchesSqlite) {
    QRandomGenerator random(20261214);
    // "North" and " North " must merge after trimming, the two blank labels must share one group,
    // and "A" and "a" must stay apart, as they do in SQLite's default comparison.
    const QStringList labels{"North", " North ", "South", "East", "", "   ", "서울", "West", "A", "a"};
    Sqlite sql;
    sql.exec("CREATE TABLE t (label TEXT, v REAL, w REAL)");
    QList<ViewerRowDto> rows;
    QSqlQuery insert = sql.query();
    insert.prepare("INSERT INTO t (label, v, w) VALUES (?, ?, ?)");
    for (int i = 0; i < 3000; ++i) {
        const QString label = labels[random.bounded(labels.size())];
        const QString shown = label.trimmed().isEmpty() ? QStringLiteral("No value") : label.trimmed();
        ViewerRowDto r;
        // An empty label is left out of the row altogether about half the time, so a missing cell
        // and an empty cell are both covered.
        if (!label.isEmpty() || random.bounded(2))
            r.cells.insert(QStringLiteral("1"), label);
        // Variants left unset are bound as NULL, which SQLite's aggregates skip while COUNT(*)
        // still counts the row. That mirrors how unreadable cells must be treated.
        QVariant v, w;
        // Column 2: mostly numbers, some unreadable texts and gaps; group "West" never has a number.
        const int kind = random.bounded(10);
        // Kinds 0 to 6 give a number from -5000.00 to 19999.99, 7 an unreadable text, 8 blanks and
        // 9 no cell. For "West" kinds 0 to 6 leave the cell out as well.
        if (shown != QLatin1String("West") && kind < 7) {
            const double value = double(random.bounded(-500000, 2000000)) / 100.0;
            r.cells.insert(QStringLiteral("2"), cellText(value, random));
            v = value;
        } else if (kind == 7) {
            r.cells.insert(QStringLiteral("2"), QStringLiteral("n/a"));
        } else if (kind == 8) {
            r.cells.insert(QStringLiteral("2"), QStringLiteral("   "));
        }
        // About one row in four has no cell in column 3, and w then stays NULL.
        if (random.bounded(4)) {
            const double value = double(random.bounded(0, 100000)) / 10.0;
            r.cells.insert(QStringLiteral("3"), QString::number(value, 'f', 1));
            w = value;
        }
        rows.append(r);
        // SQLite receives the label already trimmed and named, so its plain GROUP BY needs no
        // rules of its own. The three values are bound by position and must follow the order of
        // the INSERT.
        insert.addBindValue(shown);
        insert.addBindValue(v);
        insert.addBindValue(w);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }

    // Each entry holds the column id, the aggregation, the multiplier and a colour. The
    // multipliers 2.0 and 0.5 show that results are scaled, and "total" is a name the chart code
    // does not know and must treat as a sum.
    const QList<ChartValueColumn> columns{{2, "sum", 1.0, {}}, {2, "count", 2.0, {}}, {2, "avg", 1.0, {}}};
    const QList<ChartValueColumn> more{{2, "min", 1.0, {}}, {2, "max", 0.5, {}}, {3, "total", 1.0, {}}};
    const auto groups = aggregateGrouped(rows, QStringLiteral("No value"), 1, columns);
    const auto groupsMore = aggregateGrouped(rows, QStringLiteral("No value"), 1, more);

    QSqlQuery q = sql.query();
    // TOTAL returns 0.0 for a group without numbers, where SUM would return NULL; AVG, MIN and MAX
    // do return NULL there. Ordering by the smallest rowid lists groups by first appearance, the
    // order aggregateGrouped must keep.
    ASSERT_TRUE(
        q.exec("SELECT label, TOTAL(v), COUNT(*), AVG(v), MIN(v), MAX(v), TOTAL(w) FROM t "
               "GROUP BY label ORDER BY MIN(rowid)"));
    qsizetype i = 0;
    while (q.next()) {
        // Stops before an index past the end if the chart code found fewer groups than SQLite.
        ASSERT_LT(i, groups.size());
        const QString label = q.value(0).toString();
        EXPECT_EQ(groups[i].label, label);
        EXPECT_EQ(groupsMore[i].label, label);
        expectClose(groups[i].values[0], q.value(1), "sum", label);
        expectClose(groups[i].values[1], q.value(2).toDouble() * 2.0, "count", label);
        expectClose(groups[i].values[2], q.value(3), "avg", label);
        expectClose(groupsMore[i].values[0], q.value(4), "min", label);
        expectClose(groupsMore[i].values[1], q.isNull(5) ? QVariant() : QVariant(q.value(5).toDouble() * 0.5), "max",
                    label);
        expectClose(groupsMore[i].values[2], q.value(6), "sum of an unknown aggregation", label);
        ++i;
    }
    // Catches surplus groups, which the loop over SQLite's rows would never reach.
    EXPECT_EQ(i, groups.size());
    // "West" has rows but no readable number: a sum of 0, no average, min or max, every row counted.
    const auto west = std::find_if(groups.begin(), groups.end(), [](const ChartGroup& g) { return g.label == "West"; });
    ASSERT_NE(west, groups.end());
    EXPECT_EQ(west->values[0], 0.0);
    EXPECT_FALSE(west->values[2].has_value());
}

// Counting a multi-select column's values into buckets, checked against SQLite counting one row per distinct
// part, in the default order: counts largest first, equal counts by label, the empty bucket last.
TEST(ChartAggregation, BucketsMatchSqlite) {
    QRandomGenerator random(7);
    // "Red" and "red" differ only in case and must be counted separately.
    const QStringList options{"Red", "Green", "Blue", "빨강", "Teal", "Amber", "red"};
    Sqlite sql;
    sql.exec("CREATE TABLE parts (label TEXT)");
    QSqlQuery insert = sql.query();
    insert.prepare("INSERT INTO parts (label) VALUES (?)");
    QList<ViewerRowDto> rows;
    for (int i = 0; i < 2500; ++i) {
        QStringList picked;
        // Zero to three picks, and the same option may come up twice.
        const int n = random.bounded(4);
        for (int k = 0; k < n; ++k)
            picked.append(options[random.bounded(options.size())]);
        // Both separators occur, and about one cell in five ends with an extra one. The empty part
        // after it must not be counted, so a cell holding just ", " still belongs to the empty
        // bucket.
        QString text = picked.join(random.bounded(2) ? QStringLiteral(", ") : QStringLiteral(","));
        if (random.bounded(5) == 0)
            text += QStringLiteral(", ");
        rows.append(row({{4, text}}));
        // Done after the cell text is built, so duplicates stay in the cell but count once:
        // "Red,Red,Blue" adds one to Red and one to Blue.
        picked.removeDuplicates();
        if (picked.isEmpty())
            picked.append(kEmptyBucket);
        for (const QString& label : picked) {
            insert.addBindValue(label);
            ASSERT_TRUE(insert.exec());
        }
    }
    const auto buckets = aggregateSingleColumn(rows, column(4, "multi_selection_block"));
    QSqlQuery q = sql.query();
    // The comparison label = '%1' yields 0 or 1, which moves the empty bucket behind all others
    // whatever its count.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT label, COUNT(*) FROM parts GROUP BY label "
                                      "ORDER BY label = '%1', COUNT(*) DESC, label")
                           .arg(kEmptyBucket)));
    QList<ChartBucket> expected;
    while (q.next())
        expected.append({q.value(0).toString(), q.value(1).toLongLong()});
    // Compares the lists as a whole, so the order of the buckets must agree as well as the counts.
    EXPECT_EQ(buckets, expected);
}

TEST(ChartAggregation, Configuration) {
    // The second object overrides the first key by key: "mode" becomes "single", while "a" is kept
    // from the first.
    const auto config = chartConfig(obj(R"({"mode":"grouped","maxGroups":"3","a":1})"), obj(R"({"mode":"single"})"));
    EXPECT_TRUE(isSingleMode(config));
    EXPECT_EQ(columnIdOf(config, "a"), 1);
    EXPECT_FALSE(isSingleMode(chartConfig(obj(R"({"mode":"single"})"), obj(R"({"mode":"grouped"})"))));

    const auto five = valueColumnsOf(obj(R"({"valueColumns":[{"columnField":1},{"columnField":"2"},{"columnField":3},
        {"columnField":4},{"columnField":5}]})"));
    // At most three value columns are kept, and an id written as text, here "2", is read as a
    // number.
    ASSERT_EQ(five.size(), 3);
    EXPECT_EQ(five[1].columnField, 2);
    // Entries that are no object or have no readable id are dropped before the limit of three
    // applies, so "x" and 7 use up no place and ids 9, 10 and 11 remain.
    const auto skipped = valueColumnsOf(obj(R"({"valueColumns":[{"columnField":"x"},7,{"columnField":9.8,
        "aggregation":5,"multiplier":null,"color":"#abc"},{"columnField":10,"aggregation":"avg","multiplier":2},
        {"columnField":11},{"columnField":12}]})"));
    ASSERT_EQ(skipped.size(), 3);
    // The id 9.8 is cut to 9. An aggregation that is not a string falls back to "sum", and a null
    // multiplier to 1.
    EXPECT_EQ(skipped[0], (ChartValueColumn{9, "sum", 1.0, QStringLiteral("#abc")}));
    EXPECT_EQ(skipped[1], (ChartValueColumn{10, "avg", 2.0, {}}));
    EXPECT_EQ(skipped[2].columnField, 11);

    EXPECT_EQ(num(QStringView(u"1,234.5")), 1234.5);
    EXPECT_FALSE(num(QStringView(u"   ")).has_value());
    EXPECT_FALSE(num(QStringView(u"inf")).has_value());
    // The cast chooses the overload, as a bare nullptr would fit more than one pointer type. A
    // missing cell reads as no number.
    EXPECT_FALSE(num(static_cast<const QString*>(nullptr)).has_value());
    EXPECT_EQ(num(QStringView(u" -2e3 ")), -2000.0);
}

// Stored cells are read without making their text where they can be; the reading must be the text's.
TEST(ChartAggregation, StoredCellsReadAsTheirTexts) {
    // The list mixes signs, separators, exponents, odd blanks, non-Latin digits and values beyond
    // the range of a double. No expected number is given, since what matters is that both readings
    // agree, including when both find nothing.
    const char* texts[] = {"12",    "-12",   "+12",   "+-1",      "--1",   "1,234.50", " 7 ",
                           "\t8\n", "1e5",   "1E+05", "1e",       "1.",    ".5",       "-.5",
                           ".",     "-",     "+",     "",         "   ",   ",",        "n/a",
                           "inf",   "-inf",  "nan",   "0x1A",     "1 000", "1e400",    "1e-400",
                           "00012", "12abc", "1,2,3", "\u00a012", "١٢",    "12\u3000", "9007199254740993",
                           "0.1",   "-0",    "1_0"};
    for (const char* text : texts) {
        const QString asText = QString::fromUtf8(text);
        const CellData stored = CellData::text(asText);
        EXPECT_EQ(num(&stored), num(QStringView(asText))) << text;
    }
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so both routes must round it
    // alike. INT64_MIN is included because its positive counterpart does not fit the type.
    for (const std::int64_t n : {std::int64_t(0), std::int64_t(-7), std::int64_t(9007199254740993), INT64_MIN}) {
        const CellData stored = CellData::integer(n);
        EXPECT_EQ(num(&stored), num(QStringView(stored.toString()))) << n;
    }
    // Small and large magnitudes, whose text may use an exponent, must read back to the same
    // double.
    for (const double d : {0.1, -2.5e-7, 1e21, 123456.789}) {
        const CellData stored = CellData::real(d);
        EXPECT_EQ(num(&stored), num(QStringView(stored.toString()))) << d;
    }
    EXPECT_FALSE(num(static_cast<const CellData*>(nullptr)).has_value());
}

// Rows read from an answer keep numbers as numbers and share their keys; charts over them must give what
// the same rows give as texts (which GroupedMatchesSqlite checks against SQLite).
TEST(ChartAggregation, DecodedRowsAggregateAsTheirTexts) {
    QRandomGenerator random(20261215);
    // These are pieces of JSON, so the inner quotes count: "\"North\"" is a string, while 7, 7.5,
    // null and true arrive as bare values.
    const char* labels[] = {"\"North\"", "\" North \"", "7", "7.5", "null", "\"\"", "true", "\"서울 지점 주문 접수\""};
    std::string json = R"({"rows":[)";
    for (int i = 0; i < 600; ++i) {
        json += i ? "," : "";
        json += R"({"rowNum":)" + std::to_string(i + 1) + R"(,"cells":{)";
        // Some rows leave the label out or bring a column of their own, so not every row has the same keys.
        if (i % 11)
            json += std::string(R"("1":)") + labels[random.bounded(8)] + ",";
        // Every 13th row carries a column of its own, which no chart below asks for.
        if (i % 13 == 0)
            json += R"("9":"extra",)";
        switch (random.bounded(5)) {
        case 0:
            json += R"("2":)" + std::to_string(random.bounded(-1000, 1000));
            break;
        case 1:
            // Eighths are exact in binary and need at most three decimals, so the six that
            // to_string writes lose nothing: 12345 / 8.0 becomes "1543.125000".
            json += R"("2":)" + std::to_string(random.bounded(0, 100000) / 8.0);
            break;
        case 2:
            json += R"("2":"1,234.5")";
            break;
        case 3:
            json += R"("2":"n/a")";
            break;
        default:
            json += R"("2":null)";
        }
        // Column 3 is written in every row. It comes last, which is why the optional cells before
        // it can end in a comma.
        json += R"(,"3":)" + std::to_string(random.bounded(0, 50)) + "}}";
    }
    json += "]}";
    const auto value = boost::json::parse(json);
    const ViewerRowsDto decoded = ViewerRowsDto::fromJson(kit::JsonReader::of(value));
    QList<ViewerRowDto> asTexts;
    // Each cell is inserted into a new row by itself. Copying r.cells as a whole would only repeat
    // the decoded row and leave nothing to compare.
    for (const ViewerRowDto& r : decoded.rows) {
        ViewerRowDto copy;
        for (auto it = r.cells.constBegin(); it != r.cells.constEnd(); ++it)
            copy.cells.insert(it.key(), it.value());
        asTexts.append(copy);
    }
    const QList<ChartValueColumn> columns{{2, "sum", 1.0, {}}, {2, "avg", 1.0, {}}, {3, "max", 1.0, {}}};
    const auto groups = aggregateGrouped(decoded.rows, QStringLiteral("No value"), 1, columns);
    EXPECT_EQ(groups, aggregateGrouped(asTexts, QStringLiteral("No value"), 1, columns));
    // Guards against both sides agreeing on too little, for instance when decoding had lost the
    // labels.
    EXPECT_GE(groups.size(), 6) << "North, 7, 7.5, true, the long label and No value";
    EXPECT_EQ(scatterPoints(decoded.rows, 2, 3), scatterPoints(asTexts, 2, 3));
    const auto config = obj(R"({"aggregation":"avg"})");
    const ViewerColumnDto valueColumn = column(2, "number");
    EXPECT_EQ(singleValueOf(decoded.rows, config, &valueColumn, "cardMatchValues"),
              singleValueOf(asTexts, config, &valueColumn, "cardMatchValues"));
    const ViewerColumnDto labelColumn = column(1, "text");
    EXPECT_EQ(aggregateSingleColumn(decoded.rows, labelColumn), aggregateSingleColumn(asTexts, labelColumn));
}

TEST(ChartAggregation, AggregateNumbersOfAGroup) {
    // Four rows, two of them unreadable: "count" sees the rows, "avg" only the numbers.
    const QList<ViewerRowDto> rows{row({{1, "g"}, {2, "3"}}), row({{1, "g"}, {2, "abc"}}), row({{1, "g"}, {2, "5"}}),
                                   row({{1, "g"}})};
    // Count is 4 rows times 10, so 40; the average is (3 + 5) / 2 = 4; the maximum is 5. The
    // multiplier applies to count as well.
    const auto g = aggregateGrouped(rows, "none", 1, {{2, "count", 10, {}}, {2, "avg", 1, {}}, {2, "max", 1, {}}});
    ASSERT_EQ(g.size(), 1);
    EXPECT_EQ(g[0].values, (QList<std::optional<double>>{40.0, 4.0, 5.0}));
    // With no numbers at all a sum is 0, but a minimum does not exist.
    EXPECT_EQ(aggregateNumbers({}, u"sum", 3), 0.0);
    EXPECT_FALSE(aggregateNumbers({}, u"min", 3).has_value());
    // A label column no table has: every row in the empty group.
    EXPECT_EQ(aggregateGrouped(rows, "none", 99, {})[0].label, "none");
}

TEST(ChartAggregation, SplittingCells) {
    // The column type decides the splitting. Multi-select cells split at commas and drop repeats,
    // tags split at blanks too, plain text stays whole, and user cells lose the number in
    // parentheses.
    EXPECT_EQ(splitCell("A, B, A", column(1, "multi_selection_block")), QStringList({"A", "B"}));
    EXPECT_EQ(splitCell("x  y,,z", column(1, "tag_block")), QStringList({"x", "y", "z"}));
    EXPECT_EQ(splitCell("A, B", column(1, "text_block")), QStringList({"A, B"}));
    EXPECT_EQ(splitCell("Alpha(12),Beta(7)", column(1, "user_block")), QStringList({"Alpha", "Beta"}));
    // Without a name in front of the parentheses nothing remains, so no part is returned.
    EXPECT_TRUE(splitCell("(12)", column(1, "user_block")).isEmpty());
}

TEST(ChartAggregation, DefaultOrderAndMaxGroups) {
    QList<ViewerRowDto> rows;
    // "b" is added before "a" with the same count, which lets the checks below tell label order
    // from order of appearance.
    for (int i = 0; i < 5; ++i)
        rows << row({{1, "b"}}) << row({{1, "a"}});
    for (int i = 0; i < 9; ++i)
        rows << row({{1, "c"}});
    for (int i = 0; i < 20; ++i)
        rows << row({});
    const auto buckets = aggregateSingleColumn(rows, column(1, "text_block"));
    // "c" leads with 9, the tie of 5 is settled by label, and the empty bucket stays last although
    // its 20 is the largest count.
    EXPECT_EQ(buckets, (QList<ChartBucket>{{"c", 9}, {"a", 5}, {"b", 5}, {kEmptyBucket, 20}}));
    // The "original" order keeps first appearance, so "b" leads despite its smaller count.
    EXPECT_EQ(aggregateSingleColumn(rows, column(1, "text_block"), u"original").first().label, "b");

    // Zero, negative, missing and unreadable limits all mean no limit, and a limit of 10 leaves
    // the four buckets as they are. A number given as text, "3", does count.
    const boost::json::value zero(0), negative(-2), text("x"), three("3"), big(10);
    EXPECT_EQ(topN(buckets, &zero).size(), 4);
    EXPECT_EQ(topN(buckets, &negative).size(), 4);
    EXPECT_EQ(topN(buckets, nullptr).size(), 4);
    EXPECT_EQ(topN(buckets, &text).size(), 4);
    EXPECT_EQ(topN(buckets, &big).size(), 4);
    EXPECT_EQ(topN(buckets, &three).size(), 3);
}

// Ascending order of mixed labels is a total order: numbers first by value, then texts by code units, so
// "2" < "10" < "15 min" and never back to "2"; descending is its exact reverse.
TEST(ChartAggregation, LabelOrderIsTotalForMixedLabels) {
    QList<ViewerRowDto> rows;
    for (const char* label : {"15 min", "b", "10", "2", "1.5", "B", "-3", "2.0", "", "15"})
        rows << row({{1, QString::fromUtf8(label)}});
    QStringList asc, desc;
    for (const auto& b : aggregateSingleColumn(rows, column(1, "text_block"), u"asc"))
        asc << b.label;
    for (const auto& b : aggregateSingleColumn(rows, column(1, "text_block"), u"desc"))
        desc << b.label;
    // "2" and "2.0" are equal in value, yet their order is fixed too, as descending must give the
    // exact reverse. The empty bucket gets no special place here, unlike in the default order.
    EXPECT_EQ(asc, QStringList({"-3", "1.5", "2", "2.0", "10", "15", kEmptyBucket, "15 min", "B", "b"}));
    std::reverse(desc.begin(), desc.end());
    EXPECT_EQ(desc, asc);

    // Irreflexive, asymmetric and transitive over a mix that broke the old order.
    const QStringList mix{"2", "10", "15 min", "1e3", "007", "7", "", " __EMPTY__", "x", "-0", "0", "3.50", "3.5"};
    // Tries all 13 * 13 * 13 = 2197 triples. The mix has pairs of equal value, such as "007" and
    // "7" or "-0" and "0". A standard sort has undefined behaviour when its comparator breaks
    // these rules.
    for (const QString& a : mix) {
        EXPECT_FALSE(labelLess(a, a));
        for (const QString& b : mix) {
            EXPECT_FALSE(labelLess(a, b) && labelLess(b, a)) << a.toStdString() << " " << b.toStdString();
            for (const QString& c : mix)
                if (labelLess(a, b) && labelLess(b, c)) {
                    EXPECT_TRUE(labelLess(a, c));
                }
        }
    }
}

TEST(ChartAggregation, PasswordLabelsAreMasked) {
    const QList<ViewerRowDto> rows{row({{1, "hunter2"}}), row({{1, "hunter2"}}), row({{1, "swordfish"}}), row({})};
    const auto buckets = aggregateSingleColumn(rows, column(1, "password_block"), u"default");
    // Three buckets, although two of them show the same mask: values are grouped by their real
    // text and only the label is masked. Grouping after masking would merge "hunter2" and
    // "swordfish" into one bucket of 3.
    ASSERT_EQ(buckets.size(), 3);
    for (const auto& bucket : buckets)
        EXPECT_TRUE(bucket.isEmpty() || bucket.label == kMaskedCellText) << bucket.label.toStdString();
    EXPECT_EQ(buckets[0].count, 2);
    EXPECT_TRUE(buckets[2].isEmpty());
}

TEST(ChartAggregation, PieSlices) {
    QList<PieSlice> in;
    // The positive values add up to 100, so each one is also its own percentage. Zero and negative
    // values cannot be drawn and must vanish.
    for (const double v : {0.5, 50.0, 19.0, 0.5, 30.0, 0.0, -4.0})
        in.append({QString::number(v), v, false});
    // Slices come largest first: 50, 30, 19. The two of 0.5 are joined into "Other" with 1.0,
    // whose flag marks it as the combined slice.
    const auto slices = pieSlices(in, "Other");
    ASSERT_EQ(slices.size(), 4);
    EXPECT_EQ(slices[0].value, 50);
    EXPECT_EQ(slices[2].value, 19);
    EXPECT_EQ(slices[3], (PieSlice{"Other", 1.0, true}));
    // With no positive value there is no pie at all, not even an "Other" slice.
    EXPECT_TRUE(pieSlices({{"a", 0, false}, {"b", -1, false}}, "Other").isEmpty());
}

TEST(ChartAggregation, GaugeCardAndScatter) {
    // The arguments are value, minimum and maximum, and the result is held between 0 and 1. A
    // range of no width gives 0 instead of a division by zero.
    EXPECT_EQ(gaugeRatio(150, 0, 100), 1);
    EXPECT_EQ(gaugeRatio(50, 100, 100), 0);
    EXPECT_EQ(gaugeRatio(-5, 0, 100), 0);
    EXPECT_EQ(gaugeRatio(25, 0, 50), 0.5);

    QList<ViewerRowDto> rows;
    for (const char* v : {"x", "x", "x", "y", "y", "z", "z", "z", "z"})
        rows << row({{1, v}});
    const auto col = column(1, "text_block");
    // The counts are x 3, y 2 and z 4, so matching x and y gives 5. The entry 3 is not a string
    // and adds nothing.
    EXPECT_EQ(singleValueOf(rows, obj(R"({"mode":"single","cardMatchValues":["x","y",3]})"), &col, "cardMatchValues"),
              5.0);
    EXPECT_EQ(singleValueOf(rows, obj(R"({"mode":"single","cardMatchValues":["q"]})"), &col, "cardMatchValues"), 0.0);
    // Without a match list the result is the largest bucket, here z with 4.
    EXPECT_EQ(singleValueOf(rows, obj(R"({"mode":"single"})"), &col, "cardMatchValues"), 4.0);
    // With no rows there is no largest bucket and so no value, whereas the match list in the next
    // check still gives a count, namely 0.
    EXPECT_FALSE(singleValueOf({}, obj(R"({"mode":"single"})"), &col, "cardMatchValues").has_value());
    EXPECT_EQ(singleValueOf({}, obj(R"({"mode":"single","cardMatchValues":["x"]})"), &col, "cardMatchValues"), 0.0);
    EXPECT_FALSE(singleValueOf(rows, obj("{}"), nullptr, "cardMatchValues").has_value());

    const QList<ViewerRowDto> numbers{row({{2, "4"}, {3, "1"}}), row({{2, "6"}, {3, "x"}}), row({{2, ""}})};
    const auto n = column(2, "number_block");
    // (4 + 6) * 2 = 20, with the empty cell skipped. Count, in the next check, includes that row
    // and gives 3.
    EXPECT_EQ(singleValueOf(numbers, obj(R"({"multiplier":2})"), &n, "gaugeMatchValues"), 20.0);
    EXPECT_EQ(singleValueOf(numbers, obj(R"({"aggregation":"count"})"), &n, "gaugeMatchValues"), 3.0);
    // The average is 5. A multiplier written as text is ignored, otherwise this would be 15.
    EXPECT_EQ(singleValueOf(numbers, obj(R"({"aggregation":"avg","multiplier":"3"})"), &n, "gaugeMatchValues"), 5.0);
    // A point needs both coordinates, so only the first row gives one: "x" and the missing cell
    // drop the other two.
    EXPECT_EQ(scatterPoints(numbers, 2, 3), (QList<QPointF>{{4, 1}}));
}

TEST(ChartAggregation, Colours) {
    EXPECT_EQ(chartColor(12), QColor::fromRgb(0xF5, 0x9E, 0x0B));
    // A readable colour of the column's own wins over the palette, and each short digit is
    // doubled, so "#abc" is AABBCC. An unreadable one, as in the next check, falls back to the
    // palette colour for the index.
    EXPECT_EQ(chartColor(12, QStringLiteral("#abc")), QColor::fromRgb(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(chartColor(0, QStringLiteral("nope")), QColor::fromRgb(0x3B, 0x82, 0xF6));
    // Of eight digits the first two are the alpha, so "FF000080" in the next check is an opaque
    // dark blue and not a half-transparent red.
    EXPECT_EQ(parseHexColor(QStringLiteral("80FF0000"))->alpha(), 0x80);
    EXPECT_EQ(parseHexColor(QStringLiteral("FF000080")), QColor::fromRgb(0, 0, 0x80));
    // Four digits, a "0x" prefix and colour names are all rejected; the "#" itself is optional, as
    // the checks above show.
    EXPECT_FALSE(parseHexColor(QStringLiteral("#abcd")).has_value());
    EXPECT_FALSE(parseHexColor(QStringLiteral("0x123456")).has_value());
    EXPECT_FALSE(parseHexColor(QStringLiteral("red")).has_value());
}

} // namespace
} // namespace vl::charts

/*
 * Turns table rows and a JSON widget configuration into the plain values that charts draw. Cells
 * reach the arithmetic through num(), which takes stored numbers directly and texts by a quick
 * byte path with a QString reading behind it. Grouped charts fold those numbers into one
 * Accumulator per group and value column, while single-column charts count cell parts in
 * countBuckets and then sort the buckets; singleValueOf takes either route, depending on the mode.
 * Configuration members and cells that cannot be read come back as none, are skipped or leave a
 * default in place.
 */
#include "app/screens/board/charts/chart_data.h"

#include "app/board/cells/cell_display.h"
#include "app/board/cells/column_type.h"
#include "app/theme/theme_colors.h"
#include "kit/json/json_reader.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl::charts {

namespace {

QString jsonString(const boost::json::string& s) { return kit::toQString(s); }

const boost::json::value* member(const ChartConfig& config, std::string_view key) { return config.if_contains(key); }

enum class Aggregation { Sum, Count, Avg, Min, Max };

// Names are matched exactly, so "AVG" or an unknown name sums.
Aggregation aggregationOf(QStringView name) {
    if (name == u"count")
        return Aggregation::Count;
    if (name == u"avg")
        return Aggregation::Avg;
    if (name == u"min")
        return Aggregation::Min;
    if (name == u"max")
        return Aggregation::Max;
    return Aggregation::Sum;
}

// The readable numbers of one group and one value column, folded as they come (the sum in row order).
struct Accumulator {
    double sum = 0;
    // Starting at the infinities lets the first value replace both bounds without a special case.
    // They never leave the struct, because result() looks at count first.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    qsizetype count = 0;

    void add(double v) {
        sum += v;
        min = std::min(min, v);
        max = std::max(max, v);
        ++count;
    }

    // rowCount covers the rows of the group, readable or not, while count covers only the numbers
    // added. Four rows of which two read as 10 and 20 give Count 4, Avg 15 and Sum 30.
    std::optional<double> result(Aggregation aggregation, qsizetype rowCount) const {
        switch (aggregation) {
        case Aggregation::Count:
            return double(rowCount);
        case Aggregation::Avg:
            return count ? std::optional<double>(sum / double(count)) : std::nullopt;
        case Aggregation::Min:
            return count ? std::optional<double>(min) : std::nullopt;
        case Aggregation::Max:
            return count ? std::optional<double>(max) : std::nullopt;
        case Aggregation::Sum:
            return sum;
        }
        return sum;
    }
};

const CellData* cellOf(const ViewerRowDto& row, const QString& key) { return row.cells.cell(key); }

// One column's position in the rows' shared keys, looked up again only when a row brings other keys.
class ColumnSlot {
public:
    explicit ColumnSlot(QString key) : key_(std::move(key)) {}
    // Keys are compared by address, so a run of rows sharing one key object costs a pointer
    // comparison each instead of a lookup. The pointer does not own the keys: each slot here is a
    // local of one pass over rows that outlive it.
    const CellData& of(const ViewerRowDto& row) {
        const ViewerColumnKeys* keys = row.cells.columnKeys().get();
        if (keys != keys_) {
            keys_ = keys;
            index_ = keys->indexOf(key_);
        }
        return row.cells.at(index_);
    }

private:
    QString key_;
    // Null at first, so the first row that has keys always triggers the lookup.
    const ViewerColumnKeys* keys_ = nullptr;
    int index_ = -1;
};

// The range from tab to carriage return also holds line feed, vertical tab and form feed.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// num() over UTF-8 bytes without making a text; none where only the general reading can tell.
std::optional<std::optional<double>> quickNumber(std::string_view bytes) {
    // The outer optional tells whether this path could decide at all, the inner one is the
    // reading. An empty outer value sends num() on to the QString reading; an outer value holding
    // nothing settles the cell as "not a number".
    char buffer[64];
    std::size_t size = 0;
    for (const char c : bytes) {
        if (c == ',')
            continue;
        // A non-ASCII byte may belong to a Unicode blank that the general reading trims, and more
        // than 64 bytes without the commas do not fit the buffer, so both are left to that
        // reading.
        if ((static_cast<unsigned char>(c) & 0x80) || size == sizeof buffer)
            return std::nullopt;
        buffer[size++] = c;
    }
    const char* begin = buffer;
    const char* end = buffer + size;
    while (begin != end && isAsciiSpace(*begin))
        ++begin;
    while (end != begin && isAsciiSpace(end[-1]))
        --end;
    if (begin == end)
        return std::optional<double>();
    const char first = *begin;
    // Words, "inf" and "nan" are settled here: the general reading refuses them by the same first
    // character.
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.'))
        return std::optional<double>();
    // std::from_chars takes no leading plus, so it is stepped over.
    if (first == '+')
        ++begin;
    // A minus at this point, from "-5" as well as from "+-5", goes to the general reading, and so
    // does a lone "+". Without this check "+-5" would be read as -5.
    if (begin == end || *begin == '+' || *begin == '-')
        return std::nullopt;
    double value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    // Overflow and leftovers, as in "12abc", are not judged here but handed on.
    if (error != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return std::optional<double>(value);
}

// The first group is greedy, so only the last number in parentheses comes off: "Team (A)(17)"
// captures "Team (A)". The pattern is built once, since splitCell runs for each row.
const QRegularExpression& userLabel() {
    static const QRegularExpression re(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    return re;
}

// A run of blanks and commas is one separator, so "a, b" splits into two tags with no empty one
// between them.
const QRegularExpression& tagSeparators() {
    static const QRegularExpression re(QStringLiteral("[\\s,]+"));
    return re;
}

// Integer or decimal notation (an optional sign, digits, an optional fraction); exponents are texts.
std::optional<double> labelNumber(const QString& label) {
    const QString t = label.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    // Counts digits on both sides of the point, which lets ".5" pass while a lone sign fails.
    qsizetype digits = 0;
    while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        qsizetype fraction = 0;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            ++i;
            ++fraction;
        }
        // A point needs a digit after it, so "5." is a text.
        if (!fraction)
            return std::nullopt;
        digits += fraction;
    }
    // The scan must reach the end: "12 kg" and "1e5" stop early and stay texts.
    if (!digits || i != t.size())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Counts every part of every row's cell in first-appearance order.
QList<ChartBucket> countBuckets(const QList<ViewerRowDto>& rows, const ViewerColumnDto& column) {
    // Cells are looked up by the column id written as decimal text.
    const QString key = QString::number(column.columnId);
    QHash<QString, qsizetype> index;
    QList<ChartBucket> buckets;
    // index stores positions rather than pointers, because append may move the buckets in memory.
    auto bump = [&](const QString& label) {
        const auto it = index.constFind(label);
        if (it != index.cend()) {
            ++buckets[*it].count;
            return;
        }
        index.insert(label, buckets.size());
        buckets.append({label, 1});
    };
    ColumnSlot slot(key);
    for (const ViewerRowDto& row : rows) {
        // splitCell drops repeats within a cell, so a row adds at most one to a label but may add
        // to several labels. In a multi-selection column the rows "a,b" and "a" give a = 2 and b =
        // 1, which is more than the number of rows in total.
        const QStringList parts = splitCell(slot.of(row).toString(), column);
        if (parts.isEmpty())
            bump(kEmptyBucket);
        for (const QString& part : parts)
            bump(part);
    }
    return buckets;
}

} // namespace

// The merge is one level deep: a style entry replaces the property of the same name whole, nested
// objects included. {"a":1,"b":2} with the style {"b":3} gives {"a":1,"b":3}.
ChartConfig chartConfig(const boost::json::object& properties, const boost::json::object& style) {
    ChartConfig merged = properties;
    for (const auto& entry : style)
        merged[entry.key()] = entry.value();
    return merged;
}

bool isSingleMode(const ChartConfig& config) {
    const auto* mode = member(config, "mode");
    return mode && mode->is_string() && mode->get_string() == "single";
}

std::optional<std::int64_t> intOf(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    // An unsigned value above the signed maximum gives none instead of wrapping to a negative
    // number.
    if (value->is_uint64())
        return value->get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::nullopt
                   : std::optional<std::int64_t>(std::int64_t(value->get_uint64()));
    if (value->is_double()) {
        // -2.9 becomes -2. The limit lies just under 2^63 (about 9.22e18), because converting a
        // double outside the range of int64 is undefined; infinities and NaN are turned away for
        // the same reason.
        const double d = std::trunc(value->get_double());
        if (!std::isfinite(d) || std::abs(d) > 9.2e18)
            return std::nullopt;
        return std::int64_t(d);
    }
    if (value->is_string()) {
        bool ok = false;
        // Base 10 is fixed, so "010" is 10 and "0x10" fails. The text "2.7" fails too, although
        // the number 2.7 gives 2.
        const qlonglong n = jsonString(value->get_string()).toLongLong(&ok, 10);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> columnIdOf(const ChartConfig& config, std::string_view key) {
    return intOf(member(config, key));
}

std::optional<QString> textOf(const ChartConfig& config, std::string_view key) {
    const auto* v = member(config, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return jsonString(v->get_string());
}

// A text such as "2" gives none here, unlike in intOf. Integers of either sign and reals all count
// as numbers.
std::optional<double> realOf(const ChartConfig& config, std::string_view key) {
    const auto* v = member(config, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->to_number<double>();
}

std::optional<double> num(QStringView cell) {
    // Holds the characters once commas are removed; text then points into it, so it must live as
    // long as text does.
    QString stripped;
    QStringView text = cell;
    // Only a cell with a comma pays for a copy. The places of the commas do not matter: "1,234.5"
    // and "12,34.5" both read as 1234.5.
    if (cell.contains(QLatin1Char(','))) {
        stripped = cell.toString();
        stripped.remove(QLatin1Char(','));
        text = stripped;
    }
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // toDouble also reads "inf" and "nan", which no cell means as a number.
    const QChar first = text[0];
    const bool startsLikeNumber = (first >= QLatin1Char('0') && first <= QLatin1Char('9')) ||
                                  first == QLatin1Char('-') || first == QLatin1Char('+') || first == QLatin1Char('.');
    if (!startsLikeNumber)
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> num(const QString* cell) {
    if (!cell)
        return std::nullopt;
    return num(QStringView(*cell));
}

std::optional<double> num(const CellData* cell) {
    if (!cell)
        return std::nullopt;
    switch (cell->kind()) {
    case CellData::Kind::absent:
        return std::nullopt;
    case CellData::Kind::integer:
        return double(cell->integerValue());
    case CellData::Kind::real:
        return std::isfinite(cell->realValue()) ? std::optional<double>(cell->realValue()) : std::nullopt;
    case CellData::Kind::shortText:
    case CellData::Kind::longText:
        break;
    }
    // *quick may itself be empty, which means the cell is settled as no number and no QString has
    // to be made.
    if (const auto quick = quickNumber(cell->utf8()))
        return *quick;
    return num(QStringView(cell->toString()));
}

QList<ChartValueColumn> valueColumnsOf(const ChartConfig& config) {
    QList<ChartValueColumn> columns;
    const auto* list = member(config, "valueColumns");
    if (!list || !list->is_array())
        return columns;
    for (const auto& entry : list->get_array()) {
        // The limit counts accepted columns, so a skipped entry does not use up one of the three
        // places.
        if (columns.size() == 3)
            break;
        if (!entry.is_object())
            continue;
        const auto& map = entry.get_object();
        const auto* field = map.if_contains("columnField");
        if (!field || !(field->is_number() || field->is_string()))
            continue;
        // The id may be a number or a text: 17 and "17" name the same column.
        const auto id = intOf(field);
        if (!id)
            continue;
        // Optional members that are missing or of another kind leave the defaults of the struct:
        // "sum", 1.0 and no colour.
        ChartValueColumn column;
        column.columnField = *id;
        if (const auto* a = map.if_contains("aggregation"); a && a->is_string())
            column.aggregation = jsonString(a->get_string());
        if (const auto* m = map.if_contains("multiplier"); m && m->is_number())
            column.multiplier = m->to_number<double>();
        if (const auto* c = map.if_contains("color"); c && c->is_string())
            column.color = jsonString(c->get_string());
        columns.append(column);
    }
    return columns;
}

// rowCount matters for "count" alone and need not equal the number of values.
std::optional<double> aggregateNumbers(const QList<double>& values, QStringView aggregation, qsizetype rowCount) {
    Accumulator acc;
    for (const double v : values)
        acc.add(v);
    return acc.result(aggregationOf(aggregation), rowCount);
}

// The first pass gives each row a group number in groupOf; the second walks the rows once per
// value column, so each ColumnSlot stays on one column. Rows (A, 1), (B, 5), (A, 3) with one
// summed column give groupOf 0, 1, 0 and the groups A = 4 and B = 5.
QList<ChartGroup> aggregateGrouped(const QList<ViewerRowDto>& rows, const QString& emptyLabel,
                                   std::int64_t labelColumnId, const QList<ChartValueColumn>& valueColumns) {
    const qsizetype width = valueColumns.size();

    // Rows to groups first: each distinct raw label is trimmed and looked up once.
    QHash<QString, qsizetype> index;
    QList<QString> labels;
    QList<qsizetype> rowCounts;
    // Keyed by the cell's bytes, while index is keyed by the trimmed label. " x" and "x" are two
    // raw keys that lead to one group.
    std::unordered_map<std::string, qsizetype> byRaw;
    std::vector<qsizetype> groupOf;
    groupOf.reserve(std::size_t(rows.size()));
    ColumnSlot labelSlot(QString::number(labelColumnId));
    // Both strings are kept across rows so their storage is reused. The bytes are copied into
    // rawKey before scratch is used again.
    std::string scratch;
    std::string rawKey;
    for (const ViewerRowDto& row : rows) {
        const CellData& cell = labelSlot.of(row);
        // Absent cells and texts are told apart from a number's text form by the first byte.
        rawKey.clear();
        rawKey.push_back(cell.isAbsent() ? 'a' : 't');
        rawKey.append(cell.utf8Form(scratch));
        auto found = byRaw.find(rawKey);
        if (found == byRaw.end()) {
            QString label = cell.toString().trimmed();
            if (label.isEmpty())
                label = emptyLabel;
            qsizetype group;
            const auto it = index.constFind(label);
            if (it == index.cend()) {
                group = labels.size();
                index.insert(label, group);
                labels.append(label);
                rowCounts.append(0);
            } else {
                group = *it;
            }
            found = byRaw.emplace(rawKey, group).first;
        }
        groupOf.push_back(found->second);
        // Rows without a readable number count here too, and this is the figure "count" reports.
        ++rowCounts[found->second];
    }

    // Then one value column at a time over all rows.
    std::vector<Accumulator> accumulators(std::size_t(labels.size() * width)); // group-major
    for (qsizetype i = 0; i < width; ++i) {
        ColumnSlot slot(QString::number(valueColumns[i].columnField));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const CellData& cell = slot.of(rows[r]);
            if (cell.isAbsent())
                continue;
            // Slot group * width + i belongs to value column i of that group: with three columns,
            // the second column of group 2 is slot 7.
            if (const auto v = num(&cell))
                accumulators[std::size_t(groupOf[std::size_t(r)] * width + i)].add(*v);
        }
    }

    QList<ChartGroup> groups;
    groups.reserve(labels.size());
    for (qsizetype g = 0; g < labels.size(); ++g) {
        ChartGroup group{labels[g], {}};
        group.values.reserve(width);
        for (qsizetype i = 0; i < width; ++i) {
            const Aggregation aggregation = aggregationOf(valueColumns[i].aggregation);
            const auto v = accumulators[std::size_t(g * width + i)].result(aggregation, rowCounts[g]);
            // The multiplier applies to the finished aggregate, counts included. A missing
            // aggregate stays missing rather than becoming 0.
            group.values.append(v ? std::optional<double>(*v * valueColumns[i].multiplier) : std::nullopt);
        }
        groups.append(std::move(group));
    }
    return groups;
}

QStringList splitCell(const QString& text, const ViewerColumnDto& column) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const ColumnType type = columnTypeOf(column);
    QStringList raw;
    if (type == ColumnType::multiSelectionBlock || type == ColumnType::userBlock)
        raw = trimmed.split(QLatin1Char(','));
    else if (type == ColumnType::tagBlock)
        raw = trimmed.split(tagSeparators());
    else
        raw = {trimmed};
    QStringList parts;
    for (QString part : raw) {
        part = part.trimmed();
        if (type == ColumnType::userBlock) {
            const auto match = userLabel().match(part);
            // Parts are compared without their ids, so "A(3), A(8)" in a user column gives the
            // single part "A".
            if (match.hasMatch())
                part = match.captured(1).trimmed();
        }
        // Drops the empty parts of a text like "a,,b" and keeps the others in cell order.
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    }
    return parts;
}

// Sorts "10", "2" and "b" as "2", "10", "b", where a plain text comparison would put "10" first.
bool labelLess(const QString& a, const QString& b) {
    const auto x = labelNumber(a);
    const auto y = labelNumber(b);
    if (x && y) {
        if (*x != *y)
            return *x < *y;
        return QStringView(a).compare(QStringView(b)) < 0; // "1" and "1.0": by text, so the order stays total
    }
    // Exactly one label is a number here; the result is true when that is a, so numbers lead
    // whichever way round the two are passed.
    if (x || y)
        return bool(x);
    return QStringView(a).compare(QStringView(b)) < 0;
}

QList<ChartBucket> aggregateSingleColumn(const QList<ViewerRowDto>& rows, const ViewerColumnDto& column,
                                         QStringView sortOrder) {
    // Masking follows the count, so distinct values are not merged, and precedes the sort, so the
    // order rests on the mask text and not on the hidden values.
    QList<ChartBucket> buckets = countBuckets(rows, column);
    // A chart must not show what the grid masks; distinct values keep their own bars.
    if (isMaskedColumnType(column.blockType))
        for (ChartBucket& bucket : buckets)
            if (!bucket.isEmpty())
                bucket.label = kMaskedCellText;
    if (sortOrder == u"original")
        return buckets;
    // Here and in "desc" the empty bucket sorts as a text like the others: its leading blank puts
    // it after the numbers and ahead of ordinary words in ascending order.
    if (sortOrder == u"asc") {
        std::stable_sort(buckets.begin(), buckets.end(),
                         [](const ChartBucket& a, const ChartBucket& b) { return labelLess(a.label, b.label); });
        return buckets;
    }
    if (sortOrder == u"desc") {
        // The arguments are swapped instead of the result negated, because equal labels must
        // compare false both ways for std::stable_sort.
        std::stable_sort(buckets.begin(), buckets.end(),
                         [](const ChartBucket& a, const ChartBucket& b) { return labelLess(b.label, a.label); });
        return buckets;
    }
    // Counts x = 2, empty = 9 and y = 5 come out as y, x, empty: being empty outweighs any count.
    // Equal counts go by label.
    std::stable_sort(buckets.begin(), buckets.end(), [](const ChartBucket& a, const ChartBucket& b) {
        if (a.isEmpty() != b.isEmpty())
            return b.isEmpty();
        if (a.count != b.count)
            return a.count > b.count;
        return QStringView(a.label).compare(QStringView(b.label)) < 0;
    });
    return buckets;
}

// Shares are taken of the kept slices only, so dropped zeros and negative values do not distort
// them. Values 60, 37, 2 and 1 give 60, 37 and an "other" slice of 3.
QList<PieSlice> pieSlices(const QList<PieSlice>& slices, const QString& otherLabel) {
    QList<PieSlice> kept;
    for (const PieSlice& slice : slices)
        if (slice.value > 0)
            kept.append(slice);
    std::stable_sort(kept.begin(), kept.end(), [](const PieSlice& a, const PieSlice& b) { return a.value > b.value; });
    double total = 0;
    for (const PieSlice& slice : kept)
        total += slice.value;
    if (kept.isEmpty())
        return {};
    QList<PieSlice> result;
    double remainder = 0;
    for (const PieSlice& slice : kept) {
        if (slice.value / total >= 0.03)
            result.append(slice);
        else
            remainder += slice.value;
    }
    // This slice stays last even when it is larger than those before it.
    if (remainder > 0)
        result.append({otherLabel, remainder, true});
    return result;
}

double gaugeRatio(double value, double min, double max) {
    // The negated test also catches NaN bounds, along with equal or reversed ones, before they
    // reach the division. In the range 20 to 60 a value of 30 gives 0.25, and 75 is clamped to 1.
    if (!(max > min))
        return 0;
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

std::optional<double> singleValueOf(const QList<ViewerRowDto>& rows, const ChartConfig& config,
                                    const ViewerColumnDto* column, std::string_view matchKey) {
    if (!column)
        return std::nullopt;
    // This branch answers with a row count per label and uses neither the aggregation nor the
    // multiplier.
    if (isSingleMode(config)) {
        QList<ChartBucket> buckets = countBuckets(rows, *column);
        QStringList matches;
        if (const auto* list = member(config, matchKey); list && list->is_array())
            for (const auto& entry : list->get_array())
                if (entry.is_string())
                    matches.append(jsonString(entry.get_string()));
        // With match labels the answer is always a number, 0 when none of them occurs. A row
        // holding two matching parts is counted once for each. An empty list, or one without
        // texts, falls through to the largest bucket.
        if (!matches.isEmpty()) {
            std::int64_t sum = 0;
            for (const ChartBucket& bucket : buckets)
                if (matches.contains(bucket.label))
                    sum += bucket.count;
            return double(sum);
        }
        if (buckets.isEmpty())
            return std::nullopt;
        // The default order's first bucket: the largest non-empty one, else the empty one.
        const ChartBucket* best = nullptr;
        // One pass finds the head of aggregateSingleColumn's default order without sorting.
        for (const ChartBucket& bucket : buckets) {
            if (bucket.isEmpty())
                continue;
            if (!best || bucket.count > best->count ||
                (bucket.count == best->count && QStringView(bucket.label).compare(QStringView(best->label)) < 0))
                best = &bucket;
        }
        // Labels are distinct, so when no other bucket was found the empty one is the only one
        // there.
        return double(best ? best->count : buckets.first().count);
    }
    ColumnSlot slot(QString::number(column->columnId));
    Accumulator acc;
    for (const ViewerRowDto& row : rows)
        if (const auto v = num(&slot.of(row)))
            acc.add(*v);
    const QString aggregation = textOf(config, "aggregation").value_or(QStringLiteral("sum"));
    // The whole table is one group here, so "count" gives all rows, also those without a readable
    // cell.
    const auto value = acc.result(aggregationOf(aggregation), rows.size());
    if (!value)
        return std::nullopt;
    return *value * realOf(config, "multiplier").value_or(1.0);
}

// A row needs both coordinates, so the list can be shorter than rows and its positions do not
// match row numbers.
QList<QPointF> scatterPoints(const QList<ViewerRowDto>& rows, std::int64_t xColumnId, std::int64_t yColumnId) {
    const QString xKey = QString::number(xColumnId);
    const QString yKey = QString::number(yColumnId);
    QList<QPointF> points;
    for (const ViewerRowDto& row : rows) {
        const auto x = num(cellOf(row, xKey));
        if (!x)
            continue;
        const auto y = num(cellOf(row, yKey));
        if (!y)
            continue;
        points.append(QPointF(*x, *y));
    }
    return points;
}

QColor paletteColor(int index) {
    static const QRgb palette[10] = {0xFF3B82F6, 0xFF10B981, 0xFFF59E0B, 0xFFEF4444, 0xFF8B5CF6,
                                     0xFF06B6D4, 0xFFEC4899, 0xFF84CC16, 0xFFF97316, 0xFF6366F1};
    // The second remainder brings negative indexes into 0 to 9: -1 gives 9, and 12 gives 2.
    return QColor::fromRgba(palette[((index % 10) + 10) % 10]);
}

// A text that does not parse as a colour is treated like a missing one.
QColor chartColor(int index, const std::optional<QString>& hex) {
    if (hex)
        if (const auto color = parseHexColor(*hex))
            return *color;
    return paletteColor(index);
}

} // namespace vl::charts

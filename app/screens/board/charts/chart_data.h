#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

// What the chart widgets compute before anything is drawn: the merged configuration, cells read as numbers,
// groups, buckets, the top-N cut, pie slices, the single value of a card or gauge, scatter points and the
// palette. Pure functions: the chart body calls them on every rebuild over up to 100,000 rows.
namespace vl::charts {

// A widget's properties with its style written over them.
using ChartConfig = boost::json::object;

// The bucket of rows without a value.
inline const QString kEmptyBucket = QStringLiteral(" __EMPTY__");

struct ChartValueColumn {
    std::int64_t columnField = 0;
    QString aggregation = QStringLiteral("sum");
    double multiplier = 1.0;
    std::optional<QString> color;
    friend bool operator==(const ChartValueColumn&, const ChartValueColumn&) = default;
};

struct ChartGroup {
    QString label;
    // One per value column, in their order; none where the aggregate has none.
    QList<std::optional<double>> values;
    friend bool operator==(const ChartGroup&, const ChartGroup&) = default;
};

struct ChartBucket {
    QString label;
    std::int64_t count = 0;
    bool isEmpty() const { return label == kEmptyBucket; }
    friend bool operator==(const ChartBucket&, const ChartBucket&) = default;
};

struct PieSlice {
    QString label;
    double value = 0;
    bool other = false;
    friend bool operator==(const PieSlice&, const PieSlice&) = default;
};

ChartConfig chartConfig(const boost::json::object& properties, const boost::json::object& style);
bool isSingleMode(const ChartConfig& config);

// A number's integer part (toward zero), or the integer a text spells in decimal; none otherwise.
std::optional<std::int64_t> intOf(const boost::json::value* value);
std::optional<std::int64_t> columnIdOf(const ChartConfig& config, std::string_view key);
// A text member, none for any other kind.
std::optional<QString> textOf(const ChartConfig& config, std::string_view key);
// A number member as a real, none for any other kind.
std::optional<double> realOf(const ChartConfig& config, std::string_view key);

// A cell read as a number: "," removed, trimmed, then a decimal floating-point number; none when absent,
// empty or unreadable.
std::optional<double> num(const QString* cell);
std::optional<double> num(QStringView cell);
// The same reading of a stored cell; numbers are read as they are, without their text.
std::optional<double> num(const CellData* cell);

// At most three value columns.
QList<ChartValueColumn> valueColumnsOf(const ChartConfig& config);

// "count" is rowCount; "avg", "min", "max" have none without values; anything else sums (0 without values).
std::optional<double> aggregateNumbers(const QList<double>& values, QStringView aggregation, qsizetype rowCount);

// One group per trimmed label (emptyLabel for none), in first-appearance order.
QList<ChartGroup> aggregateGrouped(const QList<ViewerRowDto>& rows, const QString& emptyLabel,
                                   std::int64_t labelColumnId, const QList<ChartValueColumn>& valueColumns);

// The distinct parts of a cell by the column's type: lists split at ",", tags at blanks and commas, members
// lose their "(id)"; other types are one part.
QStringList splitCell(const QString& text, const ViewerColumnDto& column);

// Counts every value of the column; sortOrder "original", "asc", "desc" or anything else for the default
// (count, largest first, the empty bucket last). A password column's labels are masked.
QList<ChartBucket> aggregateSingleColumn(const QList<ViewerRowDto>& rows, const ViewerColumnDto& column,
                                         QStringView sortOrder = u"default");

// "asc" order of two labels: numbers before texts, numbers by value, texts by UTF-16 code units. A total
// order, so any mix of labels sorts soundly.
bool labelLess(const QString& a, const QString& b);

// The first n items when 0 < n < size (n read with intOf from the raw configuration value).
template <class T>
QList<T> topN(const QList<T>& list, const boost::json::value* maxGroups) {
    const std::int64_t n = intOf(maxGroups).value_or(0);
    if (n > 0 && n < list.size())
        return list.first(qsizetype(n));
    return list;
}

// Positive slices, largest first; those under 3 % of the total merge into one "other" slice at the end.
QList<PieSlice> pieSlices(const QList<PieSlice>& slices, const QString& otherLabel);

double gaugeRatio(double value, double min, double max);

// The value of a card or gauge; matchKey is "cardMatchValues" or "gaugeMatchValues".
std::optional<double> singleValueOf(const QList<ViewerRowDto>& rows, const ChartConfig& config,
                                    const ViewerColumnDto* column, std::string_view matchKey);

QList<QPointF> scatterPoints(const QList<ViewerRowDto>& rows, std::int64_t xColumnId, std::int64_t yColumnId);

// The ten palette colours.
QColor paletteColor(int index);
// The colour a hex text gives, else palette entry index mod 10.
QColor chartColor(int index, const std::optional<QString>& hex = std::nullopt);

} // namespace vl::charts

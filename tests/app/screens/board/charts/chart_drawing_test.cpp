#include "app/screens/board/charts/chart_painters.h"
#include "app/screens/board/charts/chart_view.h"

#include <boost/json/parse.hpp>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace vl::charts {
namespace {

const QColor kRed = QColor::fromRgb(255, 0, 0);
const QColor kBlue = QColor::fromRgb(0, 0, 255);
const QColor kGrid = QColor::fromRgb(0, 255, 0);

QImage paint(const ChartPainter& painter, int w = 200, int h = 100) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.paint(p, QSizeF(w, h));
    return image;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60 &&
           std::abs(a.blue() - b.blue()) < 60;
}

// Whether any pixel of the row y between x0 and x1 has the colour.
bool rowHas(const QImage& image, int y, int x0, int x1, const QColor& color) {
    for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
        if (near(image.pixelColor(x, y), color))
            return true;
    return false;
}

auto series(QList<Series> s) { return std::make_shared<const QList<Series>>(std::move(s)); }

TEST(ChartDrawing, BarLengthsFollowTheLargestAbsoluteValue) {
    const auto format = chartNumberFormat("en");
    BarList bars({"a", "b"}, {{-40.0, 20.0}}, {kRed}, format, false);
    EXPECT_DOUBLE_EQ(bars.barRect(0, 0, 400).width(), 2 * bars.barRect(1, 0, 400).width());
    EXPECT_EQ(bars.barRect(0, 0, 400).height(), 14);

    BarList zeros({"a", "b"}, {{0.0, 0.0}, {0.0, std::nullopt}}, {kRed, kBlue}, format, false);
    EXPECT_EQ(zeros.barRect(0, 0, 400).width(), 0);
    EXPECT_EQ(zeros.barRect(1, 1, 400).width(), 0);
    EXPECT_EQ(zeros.barRect(0, 1, 400).height(), 8);
    EXPECT_EQ(format(0), "0");

    BarList perBar({"a", "b", "c"}, {{1.0, 2.0, 3.0}}, {kRed}, format, true);
    EXPECT_EQ(perBar.barColor(0, 0), paletteColor(0));
    EXPECT_EQ(perBar.barColor(2, 0), paletteColor(2));
    EXPECT_EQ(bars.barColor(1, 0), kRed);
}

TEST(ChartDrawing, NumberFormat) {
    EXPECT_EQ(chartNumberFormat("en")(1234.5), "1,234.5");
    EXPECT_EQ(chartNumberFormat("en")(3), "3");
    EXPECT_EQ(chartNumberFormat("en")(2.345678), "2.35");
    EXPECT_EQ(chartNumberFormat("en")(-0.001), "0");
}

TEST(ChartDrawing, LineScale) {
    // The plot's top and bottom edges, inside the inset.
    const int top = int(LinePainter::kInset);
    const int bottom = 100 - 1 - int(LinePainter::kInset);
    // A single value with markers: one marker at the horizontal middle.
    const QImage one = paint(LinePainter(series({{5.0}}), {kRed}, kGrid, true));
    EXPECT_TRUE(near(one.pixelColor(100, top), kRed));
    EXPECT_FALSE(rowHas(one, 50, 0, 90, kRed));

    // All values 5: lo 0, hi 5, the line runs along the top edge.
    const QImage flat = paint(LinePainter(series({{5.0, 5.0, 5.0}}), {kRed}, kGrid, false));
    EXPECT_TRUE(rowHas(flat, top, 20, 180, kRed));
    EXPECT_FALSE(rowHas(flat, 50, 20, 180, kRed));

    // Values between 0 and 0.5: hi is 1, so the line stays in the lower half.
    const QImage low = paint(LinePainter(series({{0.0, 0.5}}), {kRed}, kGrid, false));
    EXPECT_TRUE(rowHas(low, 75, 0, 199, kRed));
    EXPECT_FALSE(rowHas(low, 40, 0, 199, kRed));

    // Negative values: the axis spans -5 to -2; -2 is at the top edge.
    const QImage negative = paint(LinePainter(series({{-5.0, -2.0}}), {kRed}, kGrid, false));
    EXPECT_TRUE(rowHas(negative, top, 185, 199, kRed));
    EXPECT_TRUE(rowHas(negative, bottom, 0, 14, kRed));

    // A gap: one straight segment from the first to the third point passes the middle at mid height.
    const QImage gap = paint(LinePainter(series({{0.0, std::nullopt, 10.0}}), {kRed}, kGrid, false));
    EXPECT_TRUE(rowHas(gap, 50, 95, 105, kRed));

    // No value at all draws nothing, not even the grid.
    const QImage empty = paint(LinePainter(series({{std::nullopt}}), {kRed}, kGrid, true));
    EXPECT_FALSE(rowHas(empty, 0, 0, 199, kGrid));
    // The grid's second line, a third of the way down the plot, across the whole area.
    const int third = int(LinePainter::kInset + (100 - 2 * LinePainter::kInset) / 3);
    EXPECT_TRUE(rowHas(flat, third, 0, 2, kGrid));
    EXPECT_TRUE(rowHas(flat, third, 197, 199, kGrid));
}

// A point on an edge of the plot, its marker and the line's width are drawn whole inside the area: painted
// with room around it, nothing falls outside, where the chart would cut it off.
TEST(ChartDrawing, LinePointsAtTheEdgesAreDrawnWhole) {
    const int room = 10, w = 200, h = 100;
    const QRect area(room, room, w, h);
    const struct {
        QList<Series> values;
        bool fromEdgeToEdge; // the red series has its first and last points
    } cases[] = {
        {{{0.0, 10.0}}, true},                // the first point on the bottom edge, the last on the top
        {{{5.0, 5.0, 5.0}}, true},            // along the top edge
        {{{-5.0, -2.0}, {-2.0, -5.0}}, true}, // two series crossing from corner to corner
        {{{std::nullopt, 3.0, 0.0}}, false},  // a gap at the start
    };
    for (const auto& [values, fromEdgeToEdge] : cases) {
        SCOPED_TRACE(values.size() * 10 + values[0].size());
        QImage image(w + 2 * room, h + 2 * room, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.translate(room, room);
            LinePainter(series(values), {kRed, kBlue}, kGrid, true).paint(p, QSizeF(w, h));
        }
        int outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!area.contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255))
                    ++outside;
        EXPECT_EQ(outside, 0);
        int first = -1, last = -1;
        for (int x = room; x < room + w; ++x)
            for (int y = room; y < room + h; ++y)
                if (near(image.pixelColor(x, y), kRed)) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        ASSERT_GE(first, room);
        // The end markers are whole discs: they reach past both end points, inside the area.
        if (fromEdgeToEdge) {
            EXPECT_GE(last - first, w - 2 * int(LinePainter::kInset) + 4) << first << ".." << last;
        }
    }
}

TEST(ChartDrawing, LineLabelsEveryStep) {
    QStringList labels;
    for (int i = 0; i < 10; ++i)
        labels << QString::number(i);
    LineChart chart(labels, {Series(10, 1.0)}, {kRed}, true);
    EXPECT_EQ(chart.shownLabels(), (QList<int>{0, 3, 6, 9}));
}

TEST(ChartDrawing, PieRing) {
    auto one = std::make_shared<const QList<PieSlice>>(QList<PieSlice>{{"a", 3, false}});
    const QImage ring = paint(PiePainter(one, {kRed}), 100, 100);
    // Outer radius 50, inner 29: the ring covers every side, the centre stays empty.
    EXPECT_TRUE(near(ring.pixelColor(50, 10), kRed));
    EXPECT_TRUE(near(ring.pixelColor(50, 90), kRed));
    EXPECT_TRUE(near(ring.pixelColor(10, 50), kRed));
    EXPECT_TRUE(near(ring.pixelColor(50, 50), Qt::white));
    EXPECT_EQ(PieChart::legendValue({"a", 3, false}, 3, chartNumberFormat("en")), "3 · 100.0%");

    // Two halves: the first from the top clockwise, so it holds the right side.
    auto halves = std::make_shared<const QList<PieSlice>>(QList<PieSlice>{{"a", 1, false}, {"b", 1, false}});
    const QImage split = paint(PiePainter(halves, {kRed, kBlue}), 100, 100);
    EXPECT_TRUE(near(split.pixelColor(90, 50), kRed));
    EXPECT_TRUE(near(split.pixelColor(10, 50), kBlue));
    const auto colors = PieChart::sliceColors({{"a", 1, false}, {"Other", 1, true}});
    EXPECT_EQ(colors[0], paletteColor(0));
    EXPECT_EQ(colors[1], QColor::fromRgb(0x9C, 0xA3, 0xAF));
}

TEST(ChartDrawing, ScatterPointAtTheBottomLeft) {
    auto one = std::make_shared<const QList<QPointF>>(QList<QPointF>{{3, 7}});
    const QImage image = paint(ScatterPainter(one, kGrid));
    EXPECT_TRUE(near(image.pixelColor(2, 97), paletteColor(0)));
    EXPECT_FALSE(near(image.pixelColor(100, 50), paletteColor(0)));
}

TEST(ChartDrawing, GaugeArcs) {
    // Centre (100, 100), radius 92: the right end of the track is at (192, 100), the top at (100, 8).
    const QImage full = paint(GaugePainter(1, kRed, kGrid));
    EXPECT_TRUE(near(full.pixelColor(190, 95), kRed));
    const QImage half = paint(GaugePainter(0.5, kRed, kGrid));
    EXPECT_TRUE(near(half.pixelColor(95, 8), kRed));
    EXPECT_TRUE(near(half.pixelColor(190, 95), kGrid));
    const QImage none = paint(GaugePainter(0, kRed, kGrid));
    EXPECT_TRUE(near(none.pixelColor(10, 95), kGrid));

    EXPECT_FALSE(GaugePainter(0.5, kRed, kGrid).shouldRepaint(GaugePainter(0.5, kRed, kBlue)));
    EXPECT_TRUE(GaugePainter(0.5, kRed, kGrid).shouldRepaint(GaugePainter(0.4, kRed, kGrid)));
    auto s = series({{1.0}});
    EXPECT_FALSE(LinePainter(s, {}, kGrid, true).shouldRepaint(LinePainter(s, {}, kGrid, true)));
    EXPECT_TRUE(LinePainter(series({{1.0}}), {}, kGrid, true).shouldRepaint(LinePainter(s, {}, kGrid, true)));
}

TEST(ChartDrawing, GaugeColourBands) {
    const auto config = [](const char* json) { return boost::json::parse(json).as_object(); };
    const QColor primary = kBlue;
    const ChartConfig none = config("{}");
    EXPECT_EQ(gaugeColor(none, primary, 20), QColor::fromRgb(0xEF, 0x44, 0x44));
    EXPECT_EQ(gaugeColor(none, primary, 30), QColor::fromRgb(0xEF, 0x44, 0x44));
    EXPECT_EQ(gaugeColor(none, primary, 50), QColor::fromRgb(0xF5, 0x9E, 0x0B));
    EXPECT_EQ(gaugeColor(none, primary, 90), QColor::fromRgb(0x10, 0xB9, 0x81));
    EXPECT_EQ(gaugeColor(none, primary, 100), QColor::fromRgb(0x10, 0xB9, 0x81));
    const ChartConfig custom = config(R"({"thresholds":[{"value":80,"color":"#000"},{"value":40,"color":"nope"},5]})");
    EXPECT_EQ(gaugeColor(custom, primary, 30), primary);
    EXPECT_EQ(gaugeColor(custom, primary, 60), QColor(Qt::black));
    EXPECT_EQ(gaugeColor(custom, primary, 95), QColor(Qt::black));
    EXPECT_EQ(
        gaugeColor(config(R"({"useThresholdColors":false,"thresholds":[{"value":10,"color":"#f00"}]})"), primary, 5),
        primary);
    EXPECT_EQ(gaugeColor(config(R"({"thresholds":[1,2]})"), primary, 5), primary);
}

} // namespace
} // namespace vl::charts

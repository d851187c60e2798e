#pragma once

#include "app/screens/board/charts/chart_data.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace vl::kit::theme {
struct ThemeData;
} // namespace vl::kit::theme

// The drawings of finished chart data: a line chart, a ring-shaped pie, a scatter plot and a half-circle gauge
// painted on a canvas, and the list of horizontal bars. They get values and colours only, never the
// configuration or the table.
namespace vl::charts {

// A value written for the chart: the language's digit grouping, at most two fraction digits.
using NumberFormat = std::function<QString(double)>;
NumberFormat chartNumberFormat(const QString& languageCode);

using Series = QList<std::optional<double>>;

// What a canvas paints. A painter says whether it must repaint when a new one replaces it.
class ChartPainter {
public:
    virtual ~ChartPainter() = default;
    virtual void paint(QPainter& painter, const QSizeF& size) const = 0;
    virtual bool shouldRepaint(const ChartPainter& old) const = 0;
};

class LinePainter final : public ChartPainter {
public:
    LinePainter(std::shared_ptr<const QList<Series>> series, QList<QColor> colors, QColor gridColor, bool points);
    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const ChartPainter& old) const override;

    // The plot keeps this far from the area's edges, so that a point on an edge, its marker and the line's
    // width are drawn whole inside the area rather than cut at its border.
    static constexpr double kInset = 4;

private:
    std::shared_ptr<const QList<Series>> series_;
    QList<QColor> colors_;
    QColor grid_;
    bool points_;
};

class PiePainter final : public ChartPainter {
public:
    PiePainter(std::shared_ptr<const QList<PieSlice>> slices, QList<QColor> colors);
    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const ChartPainter& old) const override;

private:
    std::shared_ptr<const QList<PieSlice>> slices_;
    QList<QColor> colors_;
};

class ScatterPainter final : public ChartPainter {
public:
    // axisColor: the theme's outline-variant colour (on-background when it has none).
    ScatterPainter(std::shared_ptr<const QList<QPointF>> points, QColor axisColor);
    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const ChartPainter& old) const override;

private:
    std::shared_ptr<const QList<QPointF>> points_;
    QColor axis_;
};

class GaugePainter final : public ChartPainter {
public:
    GaugePainter(double ratio, QColor arcColor, QColor trackColor);
    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const ChartPainter& old) const override;

private:
    double ratio_;
    QColor arc_;
    QColor track_;
};

// A drawing area of a fixed height and the full width, painted by its painter.
class ChartCanvas : public QWidget {
    Q_OBJECT
public:
    ChartCanvas(int height, std::unique_ptr<ChartPainter> painter, QWidget* parent = nullptr);
    // Repaints only when the new painter says so.
    void setPainter(std::unique_ptr<ChartPainter> painter);
    const ChartPainter* painter() const { return painter_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<ChartPainter> painter_;
};

// Horizontal bars, one block per label with one line per series. Laid out from plain rectangles.
class BarList : public QWidget {
    Q_OBJECT
public:
    BarList(QStringList labels, QList<Series> series, QList<QColor> colors, NumberFormat format, bool perBarColors,
            QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The bar rectangle of a label's series line at this width (for tests and hit areas).
    QRectF barRect(int label, int series, int width) const;
    QColor barColor(int label, int series) const;
    const QStringList& labels() const { return labels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineHeight() const;
    int blockHeight() const;

    QStringList labels_;
    QList<Series> series_;
    QList<QColor> colors_;
    NumberFormat format_;
    bool perBar_;
    double scale_ = 1;
};

// The line drawing with a row of every step-th label under it.
class LineChart : public QWidget {
    Q_OBJECT
public:
    LineChart(QStringList labels, QList<Series> series, QList<QColor> colors, bool points, QWidget* parent = nullptr);
    ChartCanvas* canvas() const { return canvas_; }
    // The positions of the labels shown under the drawing.
    QList<int> shownLabels() const;

private:
    void applyTheme(const kit::theme::ThemeData& theme);

    QStringList labels_;
    std::shared_ptr<const QList<Series>> series_;
    QList<QColor> colors_;
    bool points_;
    ChartCanvas* canvas_;
    QWidget* labelRow_;
};

// The ring with one legend row per slice: colour, label, value and share.
class PieChart : public QWidget {
    Q_OBJECT
public:
    PieChart(QList<PieSlice> slices, NumberFormat format, QWidget* parent = nullptr);
    ChartCanvas* canvas() const { return canvas_; }
    static QList<QColor> sliceColors(const QList<PieSlice>& slices);
    // "1,234 · 12.5%".
    static QString legendValue(const PieSlice& slice, double total, const NumberFormat& format);

private:
    ChartCanvas* canvas_;
};

struct LegendEntry {
    QColor color;
    QString text;
};

// Legend entries side by side, each a 10 by 10 rounded square of its colour followed by its text, wrapping onto
// further lines when they do not fit.
class LegendRow : public QWidget {
    Q_OBJECT
public:
    explicit LegendRow(QList<LegendEntry> entries, QWidget* parent = nullptr);
    const QList<LegendEntry>& entries() const { return entries_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Where each entry stands at this width and the text it shows there.
    struct Placed {
        QRect box;
        QString text;
    };
    QList<Placed> placeEntries(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<LegendEntry> entries_;
};

} // namespace vl::charts

/*
 * Draws line, pie, scatter and gauge charts through painter objects, and bar lists, axis labels
 * and legends through widgets that paint themselves. A ChartCanvas owns one painter, runs it in
 * paintEvent and, when it is exchanged, asks the new one whether the old picture still holds. The
 * line, pie and scatter painters share constant lists and recognise new data by the pointer alone,
 * so changed data has to arrive as a new list. Most widgets read the theme while painting and only
 * request a redraw in their bindStyle callback; LineChart builds a new painter there, because its
 * grid colour is fixed at construction.
 */
#include "app/screens/board/charts/chart_painters.h"

#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "kit/theme/theme_manager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl::charts {

namespace {

constexpr int kBarLabelWidth = 92;
constexpr int kBarValueWidth = 56;
constexpr int kBarGap = 8;
constexpr int kBlockGap = 10;
constexpr int kLineAreaHeight = 180;
constexpr int kPieAreaHeight = 180;
constexpr int kDot = 10;
const QColor kOtherSliceColor = QColor::fromRgb(0x9C, 0xA3, 0xAF);

using kit::theme::currentTheme;
using kit::theme::rgba;

// Leaves the painter without a pen and with this brush, so a caller has to set a pen again before
// it draws text.
void drawDot(QPainter& p, const QRectF& square, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(square, 3, 3);
}

// An arc on the circle around `centre`, from `start` sweeping `sweep` clockwise (radians, 0 pointing right).
void strokeArc(QPainter& p, const QPointF& centre, double radius, double start, double sweep) {
    // The box encloses the whole circle. The pen is centred on that circle, so a stroke reaches
    // half its width to either side of radius.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt turns counter-clockwise in whole sixteenths of a degree.
    const double toQt = 180.0 / std::numbers::pi * 16.0;
    // The minus signs turn clockwise angles into Qt's direction: a start of -pi/2 becomes 90
    // degrees, or 1440 sixteenths, which is the top of the circle.
    p.drawArc(box, int(std::lround(-start * toQt)), int(std::lround(-sweep * toQt)));
}

} // namespace

NumberFormat chartNumberFormat(const QString& languageCode) {
    QLocale locale(languageCode);
    // Clearing the option makes the locale group its thousands. The C locale, which QLocale falls
    // back to for an unknown language code, omits the separators by default.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // The locale is captured by value, so the returned function does not depend on this call's
    // variables.
    return [locale](double value) {
        QString text = locale.toString(value, 'f', 2);
        const QString point = locale.decimalPoint();
        // Zeros go only from a text with a decimal point, so "100" cannot shrink to "1". In
        // English 1234.5 goes from "1,234.50" to "1,234.5", and 3 goes from "3.00" over "3." to
        // "3".
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(point.size());
        }
        // A small negative such as -0.001 rounds to "-0.00" and is cut to "-0"; the sign would say
        // nothing.
        if (text == QStringLiteral("-0"))
            text = QStringLiteral("0");
        return text;
    };
}

// --- line

LinePainter::LinePainter(std::shared_ptr<const QList<Series>> series, QList<QColor> colors, QColor gridColor,
                         bool points)
    : series_(std::move(series)), colors_(std::move(colors)), grid_(gridColor), points_(points) {}

void LinePainter::paint(QPainter& p, const QSizeF& size) const {
    // The plot's own width and height, inside the inset.
    const double w = std::max(0.0, size.width() - 2 * kInset);
    const double h = std::max(0.0, size.height() - 2 * kInset);
    // Tells "nothing seen yet" from a real 0, so the first value sets both bounds.
    bool any = false;
    double minV = 0, maxV = 0;
    for (const Series& s : *series_)
        for (const auto& v : s)
            if (v) {
                minV = any ? std::min(minV, *v) : *v;
                maxV = any ? std::max(maxV, *v) : *v;
                any = true;
            }
    if (!any)
        return;
    // lo never lies above 0 and hi is at least lo + 1, so the division by hi - lo below cannot
    // meet zero. Values 2 and 5 give the range 0 to 5, only zeros give 0 to 1, and only -3 gives
    // -3 to -2.
    const double lo = std::min(0.0, minV);
    const double hi = std::max(maxV, lo + 1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(grid_, 1, Qt::SolidLine, Qt::FlatCap));
    // Drawn before the shift below, so the inset is added by hand; the lines run across the full
    // width while the plot stays inside the inset.
    for (const double y : {0.0, h / 3, 2 * h / 3, h})
        p.drawLine(QPointF(0, kInset + y), QPointF(size.width(), kInset + y));
    p.save();
    p.translate(kInset, kInset);
    for (qsizetype si = 0; si < series_->size(); ++si) {
        const Series& s = (*series_)[si];
        const QColor color = si < colors_.size() ? colors_[si] : paletteColor(int(si));
        const qsizetype n = s.size();
        QList<QPointF> present;
        for (qsizetype k = 0; k < n; ++k) {
            // A missing value gives no point, and the line later joins its neighbours directly. k
            // still advances, so the other points keep their places.
            if (!s[k])
                continue;
            // A single position sits in the middle, since n - 1 would be 0. Otherwise the ends
            // touch both edges: four positions over a width of 300 lie at 0, 100, 200 and 300.
            const double x = n == 1 ? w / 2 : double(k) * w / double(n - 1);
            // Painter coordinates grow downwards, so lo lands at h and hi at 0. In a range of 0 to
            // 5 over a height of 100, the value 2 lies at 60.
            const double y = h - (*s[k] - lo) / (hi - lo) * h;
            present.append(QPointF(x, y));
        }
        if (points_) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (const QPointF& pt : present)
                p.drawEllipse(pt, 3, 3);
        }
        // A line needs two points; a series with a single value shows only when points_ is set.
        if (present.size() > 1) {
            QPainterPath path(present.first());
            for (qsizetype i = 1; i < present.size(); ++i)
                path.lineTo(present[i]);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
    }
    p.restore();
}

// A painter of another kind always asks for a repaint. Lists are compared by address, so an equal
// copy counts as new data, while a change of colours alone does not count: whoever changes only
// those must call update() as well.
bool LinePainter::shouldRepaint(const ChartPainter& old) const {
    const auto* o = dynamic_cast<const LinePainter*>(&old);
    return !o || o->series_ != series_;
}

// --- pie

PiePainter::PiePainter(std::shared_ptr<const QList<PieSlice>> slices, QList<QColor> colors)
    : slices_(std::move(slices)), colors_(std::move(colors)) {}

void PiePainter::paint(QPainter& p, const QSizeF& size) const {
    double total = 0;
    for (const PieSlice& s : *slices_)
        total += s.value;
    if (!(total > 0))
        return;
    const double d = std::min(size.width(), size.height());
    const double r = d / 2;
    // The slices form a ring. The arc runs half a stroke inside r, so the outer edge of the stroke
    // meets r: with r = 90 the stroke is 37.8, the arc's radius 71.1 and the hole's radius 52.2.
    const double stroke = 0.42 * r;
    const QPointF centre(size.width() / 2, size.height() / 2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The first slice starts at the top, and each one begins where the last ended. A quarter of
    // the total sweeps pi/2.
    double start = -std::numbers::pi / 2;
    for (qsizetype i = 0; i < slices_->size(); ++i) {
        const double sweep = (*slices_)[i].value / total * 2 * std::numbers::pi;
        // Flat caps end a slice at its own angle; round ones would reach over its neighbours.
        p.setPen(QPen(i < colors_.size() ? colors_[i] : paletteColor(int(i)), stroke, Qt::SolidLine, Qt::FlatCap));
        strokeArc(p, centre, r - stroke / 2, start, sweep);
        start += sweep;
    }
}

bool PiePainter::shouldRepaint(const ChartPainter& old) const {
    const auto* o = dynamic_cast<const PiePainter*>(&old);
    return !o || o->slices_ != slices_;
}

// --- scatter

ScatterPainter::ScatterPainter(std::shared_ptr<const QList<QPointF>> points, QColor axisColor)
    : points_(std::move(points)), axis_(axisColor) {}

void ScatterPainter::paint(QPainter& p, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    // A pen of width 0 is cosmetic in Qt: one pixel wide under any scaling. Both axes are drawn
    // before the check for points, so an empty chart still shows them.
    p.setPen(QPen(axis_, 0));
    p.drawLine(QPointF(0, h), QPointF(w, h));
    p.drawLine(QPointF(0, 0), QPointF(0, h));
    if (points_->isEmpty())
        return;
    // The range follows the data alone and need not contain 0, unlike that of the line chart.
    double xlo = points_->first().x(), xmax = xlo, ylo = points_->first().y(), ymax = ylo;
    for (const QPointF& pt : *points_) {
        xlo = std::min(xlo, pt.x());
        xmax = std::max(xmax, pt.x());
        ylo = std::min(ylo, pt.y());
        ymax = std::max(ymax, pt.y());
    }
    // A span of at least 1 keeps equal values from dividing by zero. A single point therefore
    // lands in the lower left corner, whatever its coordinates.
    const double xhi = std::max(xmax, xlo + 1);
    const double yhi = std::max(ymax, ylo + 1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < points_->size(); ++i) {
        const QPointF& pt = (*points_)[i];
        // Colours follow the position in the list and repeat after ten points. The slight
        // transparency lets overlapping dots show through each other.
        QColor color = paletteColor(int(i % 10));
        color.setAlphaF(0.8f);
        p.setBrush(color);
        p.drawEllipse(QPointF((pt.x() - xlo) / (xhi - xlo) * w, h - (pt.y() - ylo) / (yhi - ylo) * h), 4, 4);
    }
}

bool ScatterPainter::shouldRepaint(const ChartPainter& old) const {
    const auto* o = dynamic_cast<const ScatterPainter*>(&old);
    return !o || o->points_ != points_;
}

// --- gauge

GaugePainter::GaugePainter(double ratio, QColor arcColor, QColor trackColor)
    : ratio_(std::clamp(ratio, 0.0, 1.0)), arc_(arcColor), track_(trackColor) {}

void GaugePainter::paint(QPainter& p, const QSizeF& size) const {
    // The centre lies on the bottom edge, so only the upper half of the circle is used. The 8
    // taken off the radius is half of the 16 pixel stroke, which keeps its outer edge within the
    // top and the sides.
    const QPointF centre(size.width() / 2, size.height());
    const double radius = std::min(size.width() / 2, size.height()) - 8;
    if (radius <= 0)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track_, 16, Qt::SolidLine, Qt::RoundCap));
    // Starts at the left end and passes over the top to the right end. A ratio of 0.25 covers pi/4
    // of this track, or 45 degrees.
    strokeArc(p, centre, radius, std::numbers::pi, std::numbers::pi);
    if (ratio_ > 0) { // a round cap would draw a dot for an arc of no length
        p.setPen(QPen(arc_, 16, Qt::SolidLine, Qt::RoundCap));
        strokeArc(p, centre, radius, std::numbers::pi, ratio_ * std::numbers::pi);
    }
}

bool GaugePainter::shouldRepaint(const ChartPainter& old) const {
    const auto* o = dynamic_cast<const GaugePainter*>(&old);
    // The values themselves are compared, as there is no shared list; the track colour takes no
    // part.
    return !o || o->ratio_ != ratio_ || o->arc_ != arc_;
}

// --- canvas

ChartCanvas::ChartCanvas(int height, std::unique_ptr<ChartPainter> painter, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChartCanvas::setPainter(std::unique_ptr<ChartPainter> painter) {
    // The new painter judges the old one, so this must happen before the assignment below destroys
    // the old one. Going from or to no painter always repaints.
    const bool repaint = !painter_ || !painter || painter->shouldRepaint(*painter_);
    painter_ = std::move(painter);
    if (repaint)
        update();
}

void ChartCanvas::paintEvent(QPaintEvent*) {
    // A canvas may exist before its painter, as in LineChart, which supplies one in applyTheme.
    if (!painter_)
        return;
    QPainter p(this);
    painter_->paint(p, QSizeF(size()));
}

// --- bar list

BarList::BarList(QStringList labels, QList<Series> series, QList<QColor> colors, NumberFormat format, bool perBarColors,
                 QWidget* parent)
    : QWidget(parent),
      labels_(std::move(labels)),
      series_(std::move(series)),
      colors_(std::move(colors)),
      format_(std::move(format)),
      perBar_(perBarColors) {
    // The largest magnitude over all series becomes the full bar length, so all series share one
    // scale. It stays 0 when every value is 0 or missing, which barRect has to allow for.
    double m = 0;
    bool any = false;
    for (const Series& s : series_)
        for (const auto& v : s) {
            any = true;
            m = std::max(m, v ? std::abs(*v) : 0.0);
        }
    scale_ = any ? m : 1;
    // Read out as "label: value" per bar, since the bars themselves are only painted.
    QStringList spoken;
    // Two series give a text like "North: 3 / -, South: 5 / 2", where "-" stands for a missing
    // value.
    for (qsizetype li = 0; li < labels_.size(); ++li) {
        QStringList values;
        for (const Series& s : series_)
            values.append(li < s.size() && s[li] ? format_(*s[li]) : QStringLiteral("-"));
        spoken.append(labels_[li] + QStringLiteral(": ") + values.join(QStringLiteral(" / ")));
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts take the height from heightForWidth, which follows from the labels and series
    // and not from the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int BarList::lineHeight() const {
    const int text = QFontMetrics(currentTheme().font(kit::theme::TextRole::BodySmall)).height();
    // The taller of text and bar decides. The 8 and 14 must agree with the bar heights in barRect,
    // or bars would no longer fit their lines.
    return std::max(text, series_.size() > 1 ? 8 : 14) + 2;
}

int BarList::blockHeight() const {
    // A label without any series still takes up one line.
    const qsizetype lines = std::max<qsizetype>(1, series_.size());
    return int(lines) * lineHeight();
}

int BarList::heightForWidth(int) const {
    if (labels_.isEmpty())
        return 0;
    // Gaps lie between blocks only. Three labels with two series and a line height of 18 need 3 *
    // 36 + 2 * 10 = 128 pixels.
    return int(labels_.size()) * blockHeight() + int(labels_.size() - 1) * kBlockGap;
}

QSize BarList::sizeHint() const { return {320, heightForWidth(320)}; }
// At this least width of 188 pixels the bars still have 188 - 92 - 8 - 8 - 56 = 24 pixels.
QSize BarList::minimumSizeHint() const { return {kBarLabelWidth + kBarValueWidth + 40, heightForWidth(320)}; }

QRectF BarList::barRect(int label, int series, int width) const {
    // What remains between the label column and the value column, less a gap on each side: 236
    // pixels at a width of 400.
    const double area = std::max(0, width - kBarLabelWidth - kBarGap - kBarGap - kBarValueWidth);
    // Each series needs an entry for this label; only the value inside it may be missing.
    const auto& v = series_[series][label];
    // Negative values grow to the right like positive ones, and only the number beside the bar
    // shows the sign. With an area of 236 and scale_ at 50, -25 gives a bar of 118.
    const double length = (!v || scale_ == 0) ? 0 : area * std::abs(*v) / scale_;
    const double barHeight = series_.size() > 1 ? 8 : 14;
    const double top = label * (blockHeight() + kBlockGap) + series * lineHeight() + (lineHeight() - barHeight) / 2;
    return {double(kBarLabelWidth + kBarGap), top, length, barHeight};
}

QColor BarList::barColor(int label, int series) const {
    // Colouring per bar goes by label and ignores colors_, so the bars of all series under one
    // label look alike.
    if (perBar_)
        return chartColor(label);
    return series < colors_.size() ? colors_[series] : paletteColor(series);
}

void BarList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = currentTheme();
    const QFont font = t.font(kit::theme::TextRole::BodySmall);
    const QFontMetrics metrics(font);
    p.setFont(font);
    const QColor text = rgba(t.colors.onSurface);
    const int w = width();
    for (int li = 0; li < labels_.size(); ++li) {
        // Must step exactly as the top in barRect does, or texts and bars would drift apart from
        // one block to the next.
        const int top = li * (blockHeight() + kBlockGap);
        p.setPen(text);
        // The label stands on the first line of its block, beside the bar of the first series.
        p.drawText(QRect(0, top, kBarLabelWidth, lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(labels_[li], Qt::ElideRight, kBarLabelWidth));
        for (int si = 0; si < series_.size(); ++si) {
            const QRectF bar = barRect(li, si, w);
            if (bar.width() > 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(barColor(li, si));
                // The horizontal radius is held to half the length, so a very short bar does not
                // get corners wider than itself.
                p.drawRoundedRect(bar, std::min(4.0, bar.width() / 2), 4);
            }
            const auto& v = series_[si][li];
            p.setPen(text);
            const QRect valueBox(w - kBarValueWidth, top + si * lineHeight(), kBarValueWidth, lineHeight());
            // A number too long for its box loses characters on the left and keeps its last
            // digits.
            p.drawText(valueBox, Qt::AlignRight | Qt::AlignVCenter,
                       metrics.elidedText(v ? format_(*v) : QStringLiteral("-"), Qt::ElideLeft, kBarValueWidth));
        }
    }
}

// --- line chart

namespace {

// Every step-th label in an equal share of the row.
class LabelRow : public QWidget {
public:
    LabelRow(QStringList labels, QWidget* parent) : QWidget(parent), labels_(std::move(labels)) {
        setFixedHeight(QFontMetrics(currentTheme().font(kit::theme::TextRole::LabelSmall)).height() + 4);
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (labels_.isEmpty())
            return;
        QPainter p(this);
        const auto& t = currentTheme();
        const QFont font = t.font(kit::theme::TextRole::LabelSmall);
        p.setFont(font);
        p.setPen(rgba(t.colors.onSurfaceVariant));
        const QFontMetrics metrics(font);
        const double share = double(width()) / double(labels_.size());
        for (qsizetype i = 0; i < labels_.size(); ++i) {
            // Each left edge is computed afresh from the fractional share, so rounding does not
            // add up along the row: three labels over 100 pixels start at 0, 33 and 66.
            const QRect box(int(i * share), 0, int(share), height());
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(labels_[i], Qt::ElideRight, box.width()));
        }
    }

private:
    QStringList labels_;
};

} // namespace

LineChart::LineChart(QStringList labels, QList<Series> series, QList<QColor> colors, bool points, QWidget* parent)
    : QWidget(parent),
      labels_(std::move(labels)),
      series_(std::make_shared<const QList<Series>>(std::move(series))),
      colors_(std::move(colors)),
      points_(points) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // No painter yet: it needs the grid colour of the theme, which applyTheme brings.
    canvas_ = new ChartCanvas(kLineAreaHeight, nullptr, this);
    layout->addWidget(canvas_);
    QStringList shown;
    for (const int i : shownLabels())
        shown.append(labels_[i]);
    labelRow_ = new LabelRow(shown, this);
    // Names all labels, also those the row below leaves out.
    canvas_->setAccessibleName(labels_.join(QStringLiteral(", ")));
    layout->addWidget(labelRow_);
    // Comes after canvas_ is set, because applyTheme uses it.
    bindStyle(this, [this](const kit::theme::ThemeData& t) { applyTheme(t); });
}

QList<int> LineChart::shownLabels() const {
    const qsizetype n = labels_.size();
    // Adding 3 rounds the quarter up, so up to 4000 labels show at most four: ten labels give a
    // step of 3 and the positions 0, 3, 6 and 9. The lower bound of 1 keeps the step from being 0
    // for an empty list.
    const qsizetype step = std::clamp<qsizetype>((n + 3) / 4, 1, 1000);
    QList<int> shown;
    for (qsizetype i = 0; i < n; i += step)
        shown.append(int(i));
    return shown;
}

void LineChart::applyTheme(const kit::theme::ThemeData& t) {
    canvas_->setPainter(std::make_unique<LinePainter>(series_, colors_, rgba(quietOutline(t.colors)), points_));
    // The new painter shares series_ with the one before, so setPainter sees no new data and does
    // not redraw; without this call a new grid colour would not appear.
    canvas_->update();
}

// --- pie chart

namespace {

class PieLegendRow : public QWidget {
public:
    PieLegendRow(QColor color, QString label, QString value, QWidget* parent)
        : QWidget(parent), color_(std::move(color)), label_(std::move(label)), value_(std::move(value)) {
        setFixedHeight(QFontMetrics(currentTheme().font(kit::theme::TextRole::BodySmall)).height() + 6);
        setAccessibleName(label_ + QLatin1Char(' ') + value_);
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& t = currentTheme();
        const QFont font = t.font(kit::theme::TextRole::BodySmall);
        const QFontMetrics metrics(font);
        drawDot(p, QRectF(0, (height() - kDot) / 2.0, kDot, kDot), color_);
        p.setFont(font);
        p.setPen(rgba(t.colors.onSurface));
        // The value is measured first and drawn whole, and the label is cut to what is left. At a
        // width of 200 and a value of 60 pixels, the label gets 200 - 18 - 60 - 8 = 114.
        const int valueWidth = metrics.horizontalAdvance(value_);
        const int labelLeft = kDot + 8;
        const int labelWidth = std::max(0, width() - labelLeft - valueWidth - 8);
        p.drawText(QRect(labelLeft, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(label_, Qt::ElideRight, labelWidth));
        p.drawText(QRect(width() - valueWidth, 0, valueWidth, height()), Qt::AlignRight | Qt::AlignVCenter, value_);
    }

private:
    QColor color_;
    QString label_;
    QString value_;
};

} // namespace

// Gives one colour per slice, in order, so the result can be indexed like the slices. Palette
// colours go by position, so an eleventh slice would repeat the first one's.
QList<QColor> PieChart::sliceColors(const QList<PieSlice>& slices) {
    QList<QColor> colors;
    for (qsizetype i = 0; i < slices.size(); ++i)
        colors.append(slices[i].other ? kOtherSliceColor : chartColor(int(i)));
    return colors;
}

QString PieChart::legendValue(const PieSlice& slice, double total, const NumberFormat& format) {
    // 30 of a total of 120 reads "30 · 25.0%". The value follows the given format, while the
    // percentage always has a point and one decimal.
    const double share = total > 0 ? slice.value / total * 100 : 0;
    return format(slice.value) + QStringLiteral(" · ") + QString::number(share, 'f', 1) + QLatin1Char('%');
}

PieChart::PieChart(QList<PieSlice> slices, NumberFormat format, QWidget* parent) : QWidget(parent) {
    // The list moves into shared storage, so the painter keeps it alive after this constructor
    // while the legend below reads the same slices.
    auto shared = std::make_shared<const QList<PieSlice>>(std::move(slices));
    // Computed once for ring and legend, so a row and its slice always match.
    const QList<QColor> colors = sliceColors(*shared);
    double total = 0;
    for (const PieSlice& s : *shared)
        total += s.value;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    canvas_ = new ChartCanvas(kPieAreaHeight, std::make_unique<PiePainter>(shared, colors), this);
    layout->addWidget(canvas_);
    layout->addSpacing(8);
    for (qsizetype i = 0; i < shared->size(); ++i)
        layout->addWidget(
            new PieLegendRow(colors[i], (*shared)[i].label, legendValue((*shared)[i], total, format), this));
}

// --- legend

LegendRow::LegendRow(QList<LegendEntry> entries, QWidget* parent) : QWidget(parent), entries_(std::move(entries)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QStringList names;
    for (const LegendEntry& e : entries_)
        names.append(e.text);
    setAccessibleName(names.join(QStringLiteral(", ")));
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        // Another theme may bring another font and with it other line breaks, so the layout has to
        // ask for the height again.
        updateGeometry();
        update();
    });
}

// Fills lines from left to right and wraps. heightForWidth and paintEvent both use it, so the
// reserved height and the painted boxes agree as long as the width is the same.
QList<LegendRow::Placed> LegendRow::placeEntries(int width) const {
    const QFont font = currentTheme().font(kit::theme::TextRole::BodySmall);
    // Measured as drawn, fractions included: a rounded-down width would cut the last letters of a text that fits.
    const QFontMetricsF metrics(font, this);
    const int lineHeight = std::max(kDot, int(std::ceil(metrics.height())));
    QList<Placed> placed;
    int x = 0, y = 0;
    for (const LegendEntry& e : entries_) {
        const int textWidth = int(std::ceil(metrics.horizontalAdvance(e.text)));
        const int w = kDot + 6 + textWidth;
        // The test for x > 0 keeps an entry wider than the row from leaving an empty line above
        // it. At a width of 200, entries of 90 start at 0 and 102; the third would start at 204
        // and wraps.
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineHeight + 4;
        }
        // Cut to the room left in the line, but never narrower than the dot.
        const QRect box(x, y, std::min(w, std::max(width - x, kDot)), lineHeight);
        const int room = std::max(0, box.width() - kDot - 6);
        // Only an entry wider than a whole line is cut.
        placed.append({box, room >= textWidth ? e.text : metrics.elidedText(e.text, Qt::ElideRight, room)});
        x += w + 12;
    }
    return placed;
}

int LegendRow::heightForWidth(int width) const {
    const QList<Placed> placed = placeEntries(width);
    // QRect::bottom() is the last row inside the box, hence the added 1.
    return placed.isEmpty() ? 0 : placed.back().box.bottom() + 1;
}
QSize LegendRow::sizeHint() const { return {320, heightForWidth(320)}; }

void LegendRow::paintEvent(QPaintEvent*) {
    const QList<Placed> placed = placeEntries(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = currentTheme();
    p.setFont(t.font(kit::theme::TextRole::BodySmall));
    // placeEntries gives one box per entry in the same order, so i serves both lists.
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const QRect& r = placed[i].box;
        drawDot(p, QRectF(r.left(), r.top() + (r.height() - kDot) / 2.0, kDot, kDot), entries_[i].color);
        // Drawing at a point sets the baseline, not the top, so the ascent is added to the top of
        // the vertically centred text.
        p.setPen(rgba(t.colors.onSurface));
        // The box may end inside the last letter's fraction of a pixel: the text is not clipped to it.
        p.drawText(QPointF(r.left() + kDot + 6, r.top() + (r.height() - QFontMetricsF(p.font()).height()) / 2.0 +
                                                    QFontMetricsF(p.font()).ascent()),
                   placed[i].text);
    }
}

} // namespace vl::charts

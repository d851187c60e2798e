/*
 * Turns a board widget's configuration and table rows into a framed chart, with a spinner, a
 * failure panel or a notice where no chart can be shown. makeChartView builds the view and its
 * frame; the first show calls load(), which fetches metadata and rows and passes the table or the
 * exception to loaded(). The view keeps the loaded table, so a language change rebuilds the
 * ChartBody without another request. ChartBody chooses a builder by widget type, and the builder
 * adds either a chart or a notice. Content is swapped through setContent, and a generation number
 * discards superseded loads.
 */
#include "app/screens/board/charts/chart_view.h"

#include "app/api/error_messages.h"
#include "app/api/user_api.h"
#include "app/board/board_data_source.h"
#include "app/board/cells/cell_display.h"
#include "app/board/cells/column_type.h"
#include "app/screens/board/charts/chart_painters.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl::charts {

namespace {

using kit::theme::cssColor;

// Colour and size go into one style sheet because setStyleSheet replaces the previous sheet;
// setting them separately would lose the first. The colour is a function of the theme, so it is
// worked out from the theme passed to the binding and not fixed when the label is made. With
// neither given, the label is styled through its textRole property alone.
QLabel* styledLabel(const QString& text, const char* role, QWidget* parent,
                    std::function<QRgb(const kit::theme::ThemeData&)> color = {},
                    std::optional<int> pixelSize = std::nullopt) {
    QLabel* label = kit::ui::makePlainLabel(text, parent);
    label->setProperty("textRole", role);
    label->setWordWrap(true);
    if (color || pixelSize)
        bindStyle(label, [label, color, pixelSize](const kit::theme::ThemeData& t) {
            QString css;
            if (color)
                css += QStringLiteral("color: %1;").arg(cssColor(color(t)));
            if (pixelSize)
                css += QStringLiteral("font-size: %1px;").arg(*pixelSize);
            label->setStyleSheet(css);
        });
    return label;
}

// Read when a body is built. Number formats made from it follow a language change because
// ChartView then builds a new body.
QString languageCode() { return currentLocalizations().localeName; }

// Values of a map member as texts; absent or another kind gives none.
std::optional<QString> mapText(const boost::json::value* map, std::string_view key) {
    if (!map || !map->is_object())
        return std::nullopt;
    const auto* v = map->get_object().if_contains(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return kit::toQString(v->get_string());
}

// A password column's labels are masked, as the grid masks its cells.
void maskLabels(QStringList& labels, const ViewerColumnDto* column, const QString& emptyLabel) {
    // Masking works on finished labels, after grouping, so different passwords keep their own bars
    // even though they all read as the same mask. The label for rows without a value stays
    // readable, since it reveals no cell content.
    if (!column || !isMaskedColumnType(column->blockType))
        return;
    for (QString& label : labels)
        if (label != emptyLabel)
            label = kMaskedCellText;
}

} // namespace

// The names match exactly, including case. Each one has a branch in ChartBody's constructor, so a
// new type must be added in both places or its body shows the not-set-up notice.
bool isChartWidgetType(const QString& type) {
    static const QStringList types{QStringLiteral("barChart"),  QStringLiteral("lineChart"),
                                   QStringLiteral("pieChart"),  QStringLiteral("scatterChart"),
                                   QStringLiteral("cardChart"), QStringLiteral("gaugeChart")};
    return types.contains(type);
}

// The text in titleConfig wins; a cardChart without one falls back to the plain title entry. The
// result is empty when neither is set, and the default card in framed() then leaves out the title
// label.
QString chartCardTitle(const ChartConfig& config, const QString& type) {
    QString title = mapText(config.if_contains("titleConfig"), "text").value_or(QString());
    if (title.isEmpty() && type == QLatin1String("cardChart"))
        title = textOf(config, "title").value_or(QString());
    return title;
}

// Where the theme's low surface equals its surface, a track in that colour would vanish against a
// surface-coloured card, so the outline colour is used instead.
QColor gaugeTrackColor(const kit::theme::ColorScheme& colors) {
    const QRgb low = lowSurface(colors);
    return QColor::fromRgba(low == colors.surface ? quietOutline(colors) : low);
}

// percent is the position on the gauge, 100 times its ratio, not the raw value. The colour comes
// from the first band, in ascending order, whose limit is at least percent. With the default bands
// 30 is still red, 31 is amber, 71 is green, and anything above 100 would keep the last band's
// green.
QColor gaugeColor(const ChartConfig& config, const QColor& primary, double percent) {
    // Only an explicit false turns the bands off; a missing entry or one of another kind leaves
    // them on.
    if (const auto* use = config.if_contains("useThresholdColors"); use && use->is_bool() && !use->get_bool())
        return primary;
    struct Band {
        double limit;
        QColor color;
    };
    QList<Band> bands;
    const auto* thresholds = config.if_contains("thresholds");
    if (thresholds && thresholds->is_array() && !thresholds->get_array().empty()) {
        for (const auto& entry : thresholds->get_array()) {
            if (!entry.is_object())
                continue;
            const auto& map = entry.get_object();
            const auto* value = map.if_contains("value");
            // A missing or non-numeric limit counts as 0, so such a band sorts among the lowest
            // instead of being dropped.
            const double limit = value && value->is_number() ? value->to_number<double>() : 0;
            bands.append({limit, parseHexColor(map.if_contains("color")).value_or(primary)});
        }
        if (bands.isEmpty()) // a list of no maps leaves nothing to choose from
            return primary;
    } else {
        bands = {{30, QColor::fromRgb(0xEF, 0x44, 0x44)},
                 {70, QColor::fromRgb(0xF5, 0x9E, 0x0B)},
                 {100, QColor::fromRgb(0x10, 0xB9, 0x81)}};
    }
    // The configuration may list limits in any order, and the search below needs them ascending:
    // 80 then 50 becomes 50, 80, so 60 picks the band of 80. The stable sort lets the first listed
    // band win among equal limits.
    std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.limit < b.limit; });
    for (const Band& band : bands)
        if (band.limit >= percent)
            return band.color;
    // Reached when percent lies above the highest limit. The list cannot be empty here: the
    // defaults fill it, and a configured list that yields no band has already returned.
    return bands.last().color;
}

QWidget* chartNoticeLabel(const QString& text, QWidget* parent) {
    QLabel* label =
        styledLabel(text, "bodyMedium", parent, [](const kit::theme::ThemeData& t) { return t.colors.outline; });
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("chartNotice"));
    label->setMinimumHeight(48);
    return label;
}

QWidget* chartSpinner(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("chartSpinner"));
    area->setFixedHeight(120);
    auto* layout = new QHBoxLayout(area);
    auto* ring = new ProgressRing(28, 2, area);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    bindStyle(ring, [ring](const kit::theme::ThemeData& t) { ring->setColor(QColor::fromRgba(t.colors.primary)); });
    return area;
}

// A card callback in the frame takes over completely and receives the title even when it is empty.
// Otherwise the card is created without a parent, so the caller must give it one or delete it;
// adding content to the layout moves content under the card.
QWidget* framed(const ChartWidgetFrame& frame, QWidget* content, const QString& title) {
    if (frame.card)
        return frame.card(content, title);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("widgetCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 16);
    if (!title.isEmpty())
        layout->addWidget(styledLabel(title, "titleMedium", card));
    layout->addWidget(content);
    return card;
}

QWidget* readDeniedCard(const ChartWidgetFrame& frame) {
    QWidget* card = frame.readDeniedCard ? frame.readDeniedCard() : new QWidget;
    // A name the supplied card already has is kept; the default name only fills a gap.
    if (card->objectName().isEmpty())
        card->setObjectName(QStringLiteral("table-read-denied-card"));
    return card;
}

// --- body

const ViewerColumnDto* ChartBody::column(const ViewerMetaDto& meta, std::optional<std::int64_t> id) {
    if (!id)
        return nullptr;
    for (const ViewerColumnDto& c : meta.columns)
        if (c.columnId == *id)
            return &c;
    return nullptr;
}

// Everything is built once from the arguments, with texts in the language current at that moment.
// To show other data or another language, the owner replaces the whole body.
ChartBody::ChartBody(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
                     const QList<ViewerRowDto>& rows, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("chartBody"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    if (type == QLatin1String("barChart") || type == QLatin1String("lineChart"))
        buildBarOrLine(type, config, meta, rows);
    else if (type == QLatin1String("pieChart"))
        buildPie(config, meta, rows);
    else if (type == QLatin1String("scatterChart"))
        buildScatter(config, rows);
    else if (type == QLatin1String("cardChart") || type == QLatin1String("gaugeChart"))
        buildCardOrGauge(type, config, meta, rows);
    else
        showNotice(currentLocalizations().chartNotSetUp());
}

void ChartBody::showNotice(const QString& text) { layout_->addWidget(chartNoticeLabel(text, this)); }

void ChartBody::buildBarOrLine(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
                               const QList<ViewerRowDto>& rows) {
    const AppLocalizations& l10n = currentLocalizations();
    const bool line = type == QLatin1String("lineChart");
    // Single mode counts the rows behind each distinct value of one column. A line chart ignores
    // the setting and needs a label column and value columns.
    const bool single = !line && isSingleMode(config);
    QStringList labels;
    QList<Series> series;
    QList<QColor> colors;
    QList<ChartValueColumn> valueColumns;
    if (single) {
        const ViewerColumnDto* col = column(meta, columnIdOf(config, "singleColumnField"));
        if (!col)
            return showNotice(l10n.chartNotSetUp());
        const QString order = textOf(config, "sortOrder").value_or(QStringLiteral("default"));
        const auto buckets = topN(aggregateSingleColumn(rows, *col, order), config.if_contains("maxGroups"));
        Series counts;
        for (const ChartBucket& bucket : buckets) {
            // An empty bucket gets its wording here, in the current language, instead of its own
            // label.
            labels.append(bucket.isEmpty() ? l10n.chartNoValue() : bucket.label);
            counts.append(double(bucket.count));
        }
        series.append(counts);
        colors.append(chartColor(0));
    } else {
        const auto labelId = columnIdOf(config, "labelColumnField");
        valueColumns = valueColumnsOf(config);
        if (!labelId || valueColumns.isEmpty())
            return showNotice(l10n.chartNotSetUp());
        // Groups are cut to maxGroups before the series are split out, so labels and all series
        // come from the same groups and keep equal lengths.
        const auto groups =
            topN(aggregateGrouped(rows, l10n.chartNoValue(), *labelId, valueColumns), config.if_contains("maxGroups"));
        // Turns the groups sideways: each group holds one value per value column, while the charts
        // want one series per value column with one entry per label. Three groups and two value
        // columns become two series of three entries, and entry i of a series belongs to label i.
        // A group without a value keeps an empty entry, so the positions still match.
        for (qsizetype i = 0; i < valueColumns.size(); ++i) {
            Series s;
            for (const ChartGroup& group : groups)
                s.append(group.values[i]);
            series.append(s);
            colors.append(chartColor(int(i), valueColumns[i].color));
        }
        for (const ChartGroup& group : groups)
            labels.append(group.label);
        maskLabels(labels, column(meta, labelId), l10n.chartNoValue());
    }
    if (labels.isEmpty())
        return showNotice(l10n.chartNoData());
    // Two or more series can only come from the grouped branch, because single mode appends
    // exactly one. That is what makes valueColumns[i] valid below; in single mode the list is
    // empty.
    if (series.size() >= 2) {
        QList<LegendEntry> entries;
        for (qsizetype i = 0; i < series.size(); ++i) {
            const ViewerColumnDto* col = column(meta, valueColumns[i].columnField);
            // A value column that is no longer in the table keeps its legend entry, with an empty
            // text, so colours and series stay matched.
            entries.append({colors[i], col ? col->columnName : QString()});
        }
        auto* legend = new LegendRow(entries, this);
        legend->setObjectName(QStringLiteral("chartLegend"));
        layout_->addWidget(legend);
    }
    if (line) {
        const auto* flag = config.if_contains("showPoints");
        // Points are drawn unless showPoints is explicitly false.
        const bool points = !(flag && flag->is_bool() && !flag->get_bool());
        auto* chart = new LineChart(labels, series, colors, points, this);
        chart->setObjectName(QStringLiteral("lineChart"));
        layout_->addWidget(chart);
    } else {
        // Bars are coloured one by one only for a single configured value column. Counts in single
        // mode and charts with several series use the series colour, which in the latter case is
        // what the legend explains.
        const bool perBar = series.size() == 1 && !single;
        auto* bars = new BarList(labels, series, colors, chartNumberFormat(languageCode()), perBar, this);
        bars->setObjectName(QStringLiteral("barList"));
        layout_->addWidget(bars);
    }
}

void ChartBody::buildPie(const ChartConfig& config, const ViewerMetaDto& meta, const QList<ViewerRowDto>& rows) {
    const AppLocalizations& l10n = currentLocalizations();
    QList<PieSlice> slices;
    if (isSingleMode(config)) {
        const ViewerColumnDto* col = column(meta, columnIdOf(config, "singleColumnField"));
        if (!col)
            return showNotice(l10n.chartNotSetUp());
        // Each slice is sized by its bucket's row count.
        for (const ChartBucket& bucket : aggregateSingleColumn(rows, *col))
            slices.append({bucket.isEmpty() ? l10n.chartNoValue() : bucket.label, double(bucket.count), false});
    } else {
        const auto labelId = columnIdOf(config, "labelColumnField");
        const auto valueId = columnIdOf(config, "valueColumnField");
        if (!labelId || !valueId)
            return showNotice(l10n.chartNotSetUp());
        ChartValueColumn value;
        value.columnField = *valueId;
        const bool masked = [&] {
            const ViewerColumnDto* col = column(meta, labelId);
            return col && isMaskedColumnType(col->blockType);
        }();
        // Exactly one value column is passed, so values.first() exists for each group. A group
        // without a value becomes a slice of 0. The label is masked after grouping, as in the bar
        // chart, and the no-value label is left as it is.
        for (const ChartGroup& group : aggregateGrouped(rows, l10n.chartNoValue(), *labelId, {value})) {
            const QString label = masked && group.label != l10n.chartNoValue() ? kMaskedCellText : group.label;
            slices.append({label, group.values.first().value_or(0), false});
        }
    }
    // maxGroups limits the slices that pieSlices returns, not the raw groups. The empty check
    // follows both steps, so it covers whatever they leave.
    slices = topN(pieSlices(slices, l10n.chartOther()), config.if_contains("maxGroups"));
    if (slices.isEmpty())
        return showNotice(l10n.chartNoData());
    auto* pie = new PieChart(slices, chartNumberFormat(languageCode()), this);
    pie->setObjectName(QStringLiteral("pieChart"));
    layout_->addWidget(pie);
}

void ChartBody::buildScatter(const ChartConfig& config, const QList<ViewerRowDto>& rows) {
    const AppLocalizations& l10n = currentLocalizations();
    const auto x = columnIdOf(config, "xColumnField");
    const auto y = columnIdOf(config, "yColumnField");
    if (!x || !y)
        return showNotice(l10n.chartNotSetUp());
    // Shared so that the painter made for each theme reads the same points without copying them.
    auto points = std::make_shared<const QList<QPointF>>(scatterPoints(rows, *x, *y));
    if (points->isEmpty())
        return showNotice(l10n.chartNoData());
    auto* canvas = new ChartCanvas(200, nullptr, this);
    canvas->setObjectName(QStringLiteral("scatterChart"));
    // The canvas starts without a painter; this binding supplies it. The explicit update() asks
    // for a repaint even when the new painter reports no difference from the old one.
    bindStyle(canvas, [canvas, points](const kit::theme::ThemeData& t) {
        canvas->setPainter(std::make_unique<ScatterPainter>(points, QColor::fromRgba(quietOutline(t.colors))));
        canvas->update();
    });
    layout_->addWidget(canvas);
}

void ChartBody::buildCardOrGauge(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
                                 const QList<ViewerRowDto>& rows) {
    const AppLocalizations& l10n = currentLocalizations();
    const bool card = type == QLatin1String("cardChart");
    std::optional<std::int64_t> id =
        isSingleMode(config) ? columnIdOf(config, "singleColumnField") : columnIdOf(config, "columnField");
    // Single mode without a singleColumnField falls back to columnField, so a widget that names
    // just the latter still works.
    if (!id)
        id = columnIdOf(config, "columnField");
    const ViewerColumnDto* col = column(meta, id);
    const auto value = singleValueOf(rows, config, col, card ? "cardMatchValues" : "gaugeMatchValues");
    if (!col)
        return showNotice(l10n.chartNotSetUp());
    const NumberFormat format = chartNumberFormat(languageCode());
    const QString unit = textOf(config, "unit").value_or(QString());
    // A missing value shows as a dash, and the unit is attached to it all the same. No space is
    // inserted: 12 with the unit kg reads "12kg", or "kg12" when unitPosition is left.
    QString text = value ? format(*value) : QStringLiteral("-");
    if (!unit.isEmpty())
        text = textOf(config, "unitPosition") == QStringLiteral("left") ? unit + text : text + unit;

    if (card) {
        QLabel* valueLabel = styledLabel(text, "displaySmall", this, {}, 32);
        valueLabel->setObjectName(QStringLiteral("chartCardValue"));
        layout_->addWidget(valueLabel);
        QString caption = textOf(config, "cardLabel").value_or(QString());
        // Without a cardLabel the caption lists the matched values, for example "Open · Late",
        // skipping entries that are not texts. The column name is used only when cardMatchValues
        // is not an array; an empty array therefore gives an empty caption, and no caption label
        // is added.
        if (caption.isEmpty()) {
            if (const auto* list = config.if_contains("cardMatchValues"); list && list->is_array()) {
                QStringList parts;
                for (const auto& entry : list->get_array())
                    if (entry.is_string())
                        parts.append(kit::toQString(entry.get_string()));
                caption = parts.join(QStringLiteral(" · "));
            } else {
                caption = col->columnName;
            }
        }
        if (!caption.isEmpty()) {
            QLabel* captionLabel = styledLabel(caption, "bodySmall", this);
            captionLabel->setObjectName(QStringLiteral("chartCardCaption"));
            layout_->addWidget(captionLabel);
        }
        layout_->addStretch();
        return;
    }

    // The range is 0 to 100 unless configured. Without a value the ratio is 0, so the gauge takes
    // the colour for 0 percent while the text below shows a dash.
    const double min = realOf(config, "minValue").value_or(0);
    const double max = realOf(config, "maxValue").value_or(100);
    const double ratio = value ? gaugeRatio(*value, min, max) : 0;
    auto* canvas = new ChartCanvas(120, nullptr, this);
    canvas->setObjectName(QStringLiteral("gaugeChart"));
    // The binding can run again on a theme change, long after this call has returned, so it needs
    // its own copy instead of the config reference.
    const ChartConfig configCopy = config;
    bindStyle(canvas, [canvas, ratio, configCopy](const kit::theme::ThemeData& t) {
        const QColor arc = gaugeColor(configCopy, QColor::fromRgba(t.colors.primary), 100 * ratio);
        canvas->setPainter(std::make_unique<GaugePainter>(ratio, arc, gaugeTrackColor(t.colors)));
    });
    layout_->addWidget(canvas);
    QLabel* valueLabel = styledLabel(text, "headlineMedium", this);
    valueLabel->setObjectName(QStringLiteral("chartGaugeValue"));
    valueLabel->setAlignment(Qt::AlignCenter);
    layout_->addWidget(valueLabel);
    QLabel* range = styledLabel(format(min) + QStringLiteral(" – ") + format(max), "bodySmall", this);
    range->setObjectName(QStringLiteral("chartGaugeRange"));
    range->setAlignment(Qt::AlignCenter);
    layout_->addWidget(range);
}

// --- view

ChartView::ChartView(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame, QWidget* parent)
    : ChartViewBase(container, std::move(widget), std::move(frame), parent) {
    setObjectName(QStringLiteral("chartView"));
    if (!widget_.dataTableId)
        setContent(chartNoticeLabel(currentLocalizations().chartNotSetUp(), this));
    else
        setContent(chartSpinner(this));
    // Texts of the body ("No value", "Other", the notices) follow the language.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] {
        // table_ is empty while a load runs and after one fails, so the spinner and the failure
        // panel stay in place here. The panel's own texts are bound with bindText and need no
        // rebuild.
        if (table_)
            showLoaded();
        else if (!widget_.dataTableId)
            setContent(chartNoticeLabel(currentLocalizations().chartNotSetUp(), this));
    });
}

void ChartView::load() {
    // Marks the view as started even when load() is called directly, so a later first show does
    // not load a second time.
    started_ = true;
    if (!widget_.dataTableId)
        return;
    // Dropping the old table first keeps a language change during the reload from putting the old
    // chart back over the spinner.
    table_.reset();
    setContent(chartSpinner(this));
    startLoad();
}

void ChartView::loaded(std::optional<ChartTable> table, std::exception_ptr failure) {
    if (failure) {
        // showFailure has already installed the panel when it returns its layout, so content() is
        // that panel and a fitting parent for the title. A null return means the read-denied card
        // is showing, which gets no title or retry button.
        if (QVBoxLayout* layout = showFailure(failure, [this] { load(); })) {
            layout->setSpacing(4);
            QLabel* title = styledLabel({}, "bodyMedium", content());
            bindText(title, [](const AppLocalizations& l) { return l.chartLoadFailed(); });
            layout->insertWidget(0, title);
        }
        return;
    }
    table_ = std::move(table);
    showLoaded();
}

// Needs table_ to be set; both callers make sure of that first.
void ChartView::showLoaded() { setContent(new ChartBody(widget_.type, config_, table_->meta, table_->rows, this)); }

// --- shared view

ChartViewBase::ChartViewBase(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame,
                             QWidget* parent)
    : QWidget(parent),
      container_(container),
      widget_(std::move(widget)),
      config_(chartConfig(widget_.properties, widget_.style)),
      frame_(std::move(frame)) {
    inner_ = new QVBoxLayout(this);
    inner_->setContentsMargins(0, 0, 0, 0);
}

void ChartViewBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loading waits until the view is first shown. Later shows, such as returning to a tab, keep
    // the content they find.
    if (!started_) {
        started_ = true;
        load();
    }
}

// Each start takes a new number, so a load still running from before no longer matches and its
// answer is ignored.
void ChartViewBase::startLoad() { kit::startDetached("charts", runLoad(++generation_)); }

QCoro::Task<void> ChartViewBase::runLoad(int generation) {
    // Taken before the first suspension, because the view can be destroyed while the requests are
    // running.
    const kit::LifeToken alive = guard_.token();
    std::exception_ptr failure;
    std::optional<ChartTable> table;
    try {
        // Resolved inside the try, so an exception from getting the source also ends in the
        // failure panel instead of an endless spinner. The table id is dereferenced unchecked:
        // load() must have returned early for a widget without one, as ChartView::load does.
        std::shared_ptr<BoardDataSource> source = chartDataSource(frame_, container_);
        const std::int64_t tableId = *widget_.dataTableId;
        QString widgetId = widget_.id;
        table = co_await loadChartTable(std::move(source), tableId, std::move(widgetId));
    } catch (...) {
        failure = std::current_exception();
    }
    // The token is tested first, since reading generation_ would touch a destroyed view if it is
    // gone.
    if (!alive || generation != generation_)
        co_return;
    loaded(std::move(table), failure);
}

void ChartViewBase::setContent(QWidget* content) {
    // The old content is deleted later, not at once, because the call may come from inside it: the
    // retry button's click runs load(), which replaces the panel holding that button. Hiding and
    // detaching it removes it from view immediately.
    if (content_) {
        inner_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = content;
    inner_->addWidget(content_);
}

// Returns the panel's layout so that the caller can add its own rows, or null when the read-denied
// card was shown instead. A denied read offers no retry.
QVBoxLayout* ChartViewBase::showFailure(const std::exception_ptr& error, std::function<void()> retry) {
    if (isTableReadDeniedError(error)) {
        setContent(readDeniedCard(frame_));
        return nullptr;
    }
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("chartFailure"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* message = styledLabel({}, "bodySmall", column);
    message->setObjectName(QStringLiteral("chartErrorMessage"));
    // The exception is kept by the binding, so the message can be worded again in another
    // language.
    bindText(message, [error](const AppLocalizations& l) { return errorMessage(l, error); });
    layout->addWidget(message);
    auto* button = new QPushButton(column);
    button->setObjectName(QStringLiteral("chartRetry"));
    button->setProperty("variant", "text");
    bindText(button, [](const AppLocalizations& l) { return l.chartRetry(); });
    bindText(
        button, [](const AppLocalizations& l) { return l.chartRetry(); },
        [button](const QString& text) { button->setAccessibleName(text); });
    kit::ui::drawFocusRing(button);
    connect(button, &QPushButton::clicked, this, std::move(retry));
    layout->addWidget(button, 0, Qt::AlignLeft);
    setContent(column);
    return layout;
}

QWidget* makeChartView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                       const ChartWidgetFrame& frame) {
    // The title goes to the frame and not to the view, so it stays in place while the view swaps
    // spinner, chart and failure panel.
    auto* view = new ChartView(container, widget, frame);
    return framed(frame, view, chartCardTitle(chartConfig(widget.properties, widget.style), widget.type));
}

// --- loading

QCoro::Task<ChartTable> loadChartTable(std::shared_ptr<BoardDataSource> source, std::int64_t tableId,
                                       QString widgetId) {
    // An empty widget id is sent as no id at all.
    std::optional<QString> id;
    if (!widgetId.isEmpty())
        id = widgetId;
    // Both requests go out before either answer is awaited.
    QCoro::Task<ViewerMetaDto> metaTask = source->loadMeta(tableId, id);
    std::optional<QString> noSearch;
    QCoro::Task<ViewerRowsDto> rowsTask = source->loadRows(tableId, kChartRowLimit, 0, noSearch);
    std::exception_ptr failure;
    std::optional<ViewerMetaDto> meta;
    std::optional<ViewerRowsDto> rows;
    // A failure is stored instead of thrown on, so the rows request is still awaited when the
    // metadata request fails. If both fail, the metadata error is the one reported.
    try {
        meta = co_await std::move(metaTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        rows = co_await std::move(rowsTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    ChartTable table{std::move(*meta), std::move(rows->rows)};
    // The limit was already part of the request; cutting here keeps it even if a source returns
    // more rows.
    if (table.rows.size() > kChartRowLimit)
        table.rows.resize(kChartRowLimit);
    co_return table;
}

std::shared_ptr<BoardDataSource> chartDataSource(const ChartWidgetFrame& frame, kit::ProviderContainer& container) {
    // A source supplied by the frame takes precedence over the one in the container.
    if (frame.dataSource)
        return frame.dataSource();
    return container.read(boardDataSourceProvider);
}

QCoro::Task<QList<UserListItemDto>> fetchMemberDirectory() {
    // The local pointer keeps the API object alive while the request is suspended. A failed
    // request throws to whoever awaits this task.
    std::shared_ptr<UserApi> api = userApi();
    GetUsersResponseDto answer = co_await api->getUserList();
    QList<UserListItemDto> users = answer.users;
    co_return users;
}

} // namespace vl::charts

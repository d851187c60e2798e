#pragma once

#include "app/api/dto/widget_config_dto.h"
#include "app/screens/board/charts/chart_data.h"
#include "app/screens/board/charts/chart_frame.h"
#include "kit/async/life_guard.h"
#include "kit/theme/color_scheme.h"

#include <QColor>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace vl {

class AppLocalizations;

namespace kit {
class ProviderContainer;
} // namespace kit

namespace charts {

// The six chart widget types.
bool isChartWidgetType(const QString& type);

// The card's title: "titleConfig"."text", else (card charts) "title"; empty for none.
QString chartCardTitle(const ChartConfig& config, const QString& type);

// The gauge arc's colour for a position in percent of the range: the primary colour when threshold colours
// are off, else the first band (sorted by limit) whose limit reaches the percent, else the last band.
QColor gaugeColor(const ChartConfig& config, const QColor& primary, double percent);

// The gauge's empty track: the low container surface, or the quiet outline where that surface is the card's
// own colour (as in the dark theme), where the track would not be seen at all.
QColor gaugeTrackColor(const kit::theme::ColorScheme& colors);

// One loaded chart: which computations feed which drawing, with the legend, card, gauge and the notices for a
// chart that is not set up or has no data. Keeps nothing: a new body is built for every change.
class ChartBody : public QWidget {
    Q_OBJECT
public:
    ChartBody(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
              const QList<ViewerRowDto>& rows, QWidget* parent = nullptr);

    // The column of the meta with the id; none for no id or no such column.
    static const ViewerColumnDto* column(const ViewerMetaDto& meta, std::optional<std::int64_t> id);

private:
    void showNotice(const QString& text);
    void buildBarOrLine(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
                        const QList<ViewerRowDto>& rows);
    void buildPie(const ChartConfig& config, const ViewerMetaDto& meta, const QList<ViewerRowDto>& rows);
    void buildScatter(const ChartConfig& config, const QList<ViewerRowDto>& rows);
    void buildCardOrGauge(const QString& type, const ChartConfig& config, const ViewerMetaDto& meta,
                          const QList<ViewerRowDto>& rows);

    QVBoxLayout* layout_;
};

// What the chart and member chart views share: the widget and its settings, the one content shown in the
// card, and the table's load, started at the first show; a later load replaces one still running.
class ChartViewBase : public QWidget {
    Q_OBJECT
public:
    // Starts a load (Retry calls it again).
    virtual void load() = 0;
    // The content shown now (the body, a notice, the spinner, the failure column or the read-denied card).
    QWidget* content() const { return content_; }

protected:
    ChartViewBase(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame, QWidget* parent);

    void showEvent(QShowEvent* event) override;
    void setContent(QWidget* content);
    void startLoad();
    // The load's answer: the table, or the failure; only the newest load's answer arrives.
    virtual void loaded(std::optional<ChartTable> table, std::exception_ptr failure) = 0;
    // The failure's message over Retry, or the read-denied card; null for the read-denied card.
    QVBoxLayout* showFailure(const std::exception_ptr& error, std::function<void()> retry);

    kit::ProviderContainer& container_;
    WidgetConfigDto widget_;
    ChartConfig config_;
    ChartWidgetFrame frame_;
    bool started_ = false;

private:
    QCoro::Task<void> runLoad(int generation);

    QVBoxLayout* inner_;
    QWidget* content_ = nullptr;
    int generation_ = 0;
    kit::LifeGuard guard_;
};

// The page widget of the six chart types: loads the table's meta and rows once (when first shown, again on
// Retry) and shows the loading, failure and loaded states inside the widget card.
class ChartView : public ChartViewBase {
    Q_OBJECT
public:
    ChartView(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame = {},
              QWidget* parent = nullptr);

    void load() override;

protected:
    void loaded(std::optional<ChartTable> table, std::exception_ptr failure) override;

private:
    void showLoaded();

    std::optional<ChartTable> table_;
};

// The chart widget in its card, for the page's widget dispatcher.
QWidget* makeChartView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                       const ChartWidgetFrame& frame = {});

// Shared by the chart and member chart views.
QWidget* chartNoticeLabel(const QString& text, QWidget* parent);
QWidget* chartSpinner(QWidget* parent);
// A stand-in frame when the page gave none: the title above the content.
QWidget* framed(const ChartWidgetFrame& frame, QWidget* content, const QString& title);
QWidget* readDeniedCard(const ChartWidgetFrame& frame);

} // namespace charts
} // namespace vl

#pragma once

#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QTimer;

namespace vl {

class ProgressRing;

// A scrolling list that can be pulled down from its top to refresh, whether or not its content scrolls: by
// dragging, by scrolling the wheel up past the top, or with F5 / Ctrl+R anywhere in its window while it is
// shown. The indicator stays until the refresh has finished. Object name of the indicator:
// "pullRefreshIndicator".
class PullToRefresh : public QWidget {
    Q_OBJECT
public:
    // The distance to pull before letting go refreshes.
    static constexpr int kThreshold = 64;

    PullToRefresh(QAbstractScrollArea* area, std::function<QCoro::Task<void>()> onRefresh, QWidget* parent = nullptr);
    // A body that holds the scrolling area beside other widgets (a banner, an empty state): the whole body
    // can be pulled, over the area only while the area is at its top.
    PullToRefresh(QWidget* body, QAbstractScrollArea* area, std::function<QCoro::Task<void>()> onRefresh,
                  QWidget* parent = nullptr);

    QAbstractScrollArea* area() const { return area_; }
    bool isRefreshing() const { return refreshing_; }
    // Runs the refresh now (unless one is running); completes when it has finished.
    QCoro::Task<void> refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool inViewport(QObject* watched) const;
    bool atTop() const;
    void setPull(int pixels);
    void release();
    void placeIndicator();

    QWidget* body_;
    QAbstractScrollArea* area_;
    std::function<QCoro::Task<void>()> onRefresh_;
    ProgressRing* indicator_;
    QTimer* wheelSettle_;
    QPointer<QWidget> pressTarget_;
    bool tracking_ = false;
    bool cancelled_ = false;
    bool pulling_ = false;
    int anchorY_ = 0;
    int pull_ = 0;
    bool refreshing_ = false;
    kit::LifeGuard guard_;
};

} // namespace vl

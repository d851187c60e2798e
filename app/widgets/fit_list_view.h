#pragma once

#include <QListView>

namespace vl {

// A list that shows every row at its full height and leaves scrolling to the page around it: the rows
// stay the same objects across a model update, so the page keeps its scroll position, and the current
// row keeps focus and selection. Keyboard moves bring the current row into the page's view.
class FitListView : public QListView {
    Q_OBJECT
public:
    explicit FitListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void refit();
    int lastWidth_ = -1;
};

} // namespace vl

#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/screens/board/grid/grid_row_card.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

class CellValueView;

// A group entry's value and label, kept out of line: most entries are row cards, which have neither.
// Compared by value, so an unchanged group is not taken for a changed one.
class GridCardGroupText {
public:
    GridCardGroupText() = default;
    GridCardGroupText(QString value, QString label)
        : texts_(std::make_shared<const Texts>(Texts{std::move(value), std::move(label)})) {}
    const QString& value() const { return texts_ ? texts_->value : none(); }
    const QString& label() const { return texts_ ? texts_->label : none(); }
    friend bool operator==(const GridCardGroupText& a, const GridCardGroupText& b) {
        return a.texts_ == b.texts_ || (a.value() == b.value() && a.label() == b.label());
    }

private:
    struct Texts {
        QString value;
        QString label;
    };
    static const QString& none() {
        static const QString empty;
        return empty;
    }
    std::shared_ptr<const Texts> texts_;
};

// One entry of a board's card list: a row card, a group's header, or what ends an open group.
struct GridCardEntry {
    enum class Kind : std::uint8_t { row, groupHeader, groupFooter };
    enum class Footer : std::uint8_t { loading, retry, loadMore };

    Kind kind = Kind::row;
    bool expanded = false;
    Footer footer = Footer::loadMore;
    QString key; // "row-12", "group-Open", "group-more-Open"
    ViewerRowDto row;
    QList<std::int64_t> unconfirmed; // a row's columns whose value the service has not confirmed
    bool mayBeAdd = false;           // the row may be one the member's add in doubt made
    GridCardGroupText group;
    std::int64_t count = 0; // a header's row count; a footer's rows still to load

    friend bool operator==(const GridCardEntry&, const GridCardEntry&) = default;
};

// The entries of a card list. Updates are applied as the smallest run of inserted, removed and changed
// rows, never as a reset, so the view keeps its scroll position, current entry and cached sizes.
class GridCardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, KindRole, RowNumRole, GroupValueRole };

    explicit GridCardListModel(QObject* parent = nullptr);

    // What every card shares. A change repaints and re-measures every card.
    void setCardContext(QList<ViewerColumnDto> columns, std::int64_t tableId, int fieldLimit, bool hasSubTable);
    void setEntries(std::vector<GridCardEntry> entries);

    const std::vector<GridCardEntry>& entries() const { return entries_; }
    const GridCardEntry& entry(int row) const { return entries_[std::size_t(row)]; }
    const QList<ViewerColumnDto>& columns() const { return columns_; }
    std::int64_t tableId() const { return tableId_; }
    int fieldLimit() const { return fieldLimit_; }
    bool hasSubTable() const { return hasSubTable_; }
    GridRowCard card(int row) const;
    int indexOfKey(const QString& key) const;

    // The measured height of an entry at a width; -1 when not measured at that width.
    int cachedHeight(int row, int width) const;
    void cacheHeight(int row, int width, int height) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Measure {
        int width = -1;
        int height = 0;
    };
    std::vector<GridCardEntry> entries_;
    mutable std::vector<Measure> measures_;
    QList<ViewerColumnDto> columns_;
    std::int64_t tableId_ = 0;
    int fieldLimit_ = 4;
    bool hasSubTable_ = false;
    mutable std::unique_ptr<CellValueView> accessibleRenderer_;
};

// Paints the entries: row cards, group headers with their arrow, label and count, and the progress,
// "Retry" or "Load more (n)" of an open group.
class GridCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCardDelegate(QObject* parent = nullptr);
    ~GridCardDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card's layout at the width (for hit tests).
    GridRowCardLayout cardLayout(const GridCardListModel& model, int row, int width) const;
    // The button of a group's footer within the entry's rectangle; empty when it shows a progress ring.
    static QRect footerButton(const GridCardEntry& entry, const QRect& rect);
    // Where a card ends and the gap to the next entry starts.
    static constexpr int kGap = 8;

    void setHoveredSubTable(int row) { hoveredSubTable_ = row; }

private:
    std::unique_ptr<CellValueView> renderer_;
    int hoveredSubTable_ = -1;
};

// A list of row cards and group sections. In content-fit mode it has no scroll bar and is exactly as
// tall as its entries, so it scrolls with the page around it while still painting only what is
// exposed; otherwise it scrolls itself.
class GridCardList : public QListView {
    Q_OBJECT
public:
    explicit GridCardList(bool fitContent, QWidget* parent = nullptr);

    GridCardListModel* cardModel() const { return model_; }
    GridCardDelegate* cardDelegate() const { return delegate_; }
    // The entry's rectangle in the list's viewport; empty when there is no such key.
    QRect entryRect(const QString& key) const;
    // The sub-table link of the card with this key, in viewport coordinates.
    QRect subTableRect(const QString& key) const;
    // The footer button of an open group ("group-more-" + value), in viewport coordinates.
    QRect footerButtonRect(const QString& key) const;
    int contentHeight() const { return contentHeight_; }

    // Runs the entry's action as a tap at `pos` (viewport coordinates) would.
    void activateAt(const QModelIndex& index, const QPoint& pos);

signals:
    void rowTapped(std::int64_t rowNum);
    void subTableTapped(std::int64_t rowNum);
    void groupTapped(const QString& value);
    void groupMoreTapped(const QString& value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;

private:
    void fitHeight();
    void showCurrentInPage();

    GridCardListModel* model_;
    GridCardDelegate* delegate_;
    bool fitContent_;
    int contentHeight_ = 0;
    QPersistentModelIndex pressed_;
    bool fitting_ = false;
};

} // namespace vl

#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "kit/theme/theme_data.h"

#include <QStringList>
#include <QWidget>

class QPainter;

#include <cstdint>
#include <optional>

namespace vl {

// The read-only look of one cell wherever a cell is shown outside an editor: an icon for check boxes and
// switches, chips for select columns, a note or attachment line, or the cell's display text; the empty
// mark "—" when there is nothing to show. Painted in one widget so that long lists stay light; its height
// follows its width.
class CellValueView : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        ViewerColumnDto column;
        QString value;
        std::optional<std::int64_t> tableId;
        std::optional<std::int64_t> rowNum;
        std::optional<int> maxLines; // none: no limit and no ellipsis
        bool cannotCompute = false;
    };

    enum class Rendering { cannotCompute, checkbox, toggleSwitch, chips, note, files, text, empty };

    explicit CellValueView(QWidget* parent = nullptr);
    explicit CellValueView(Cell cell, QWidget* parent = nullptr);

    void setCell(Cell cell);
    const Cell& cell() const { return cell_; }
    // The theme text style of the cell's text (body text unless set), such as a card's title style.
    void setTextRole(kit::theme::TextRole role);
    // The font the cell's text is drawn in.
    QFont textFont() const;

    Rendering rendering() const { return rendering_; }
    // The text shown ("" for icons and chips; "—" when empty).
    const QString& shownText() const { return text_; }
    const QStringList& chipLabels() const { return chips_; }
    // A check box or switch drawn on.
    bool isOn() const { return on_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Draws the cell into `rect` of another painter, so that a list delegate can reuse one view as its
    // renderer instead of a widget per cell.
    void paintAt(QPainter& painter, const QRect& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    // Lays the content out for a width; paints when given a painter, and answers the height.
    int layoutContent(int width, QPainter* painter) const;

    Cell cell_;
    kit::theme::TextRole textRole_ = kit::theme::TextRole::BodyMedium;
    Rendering rendering_ = Rendering::empty;
    QString text_;
    QStringList chips_;
    bool on_ = false;
};

// One option label as a small chip: the small label style in the on-primary-container colour on the
// secondary-container colour, rounded.
class SelectChip : public QWidget {
    Q_OBJECT
public:
    explicit SelectChip(const QString& label, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    QSize sizeHint() const override;

    // The size a chip takes within maxWidth, and its drawing, for views that paint chips themselves.
    static QSize chipSize(const QString& label, int maxWidth, const QFont& base);
    static void paintChip(QPainter& painter, const QRect& rect, const QString& label, const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

} // namespace vl

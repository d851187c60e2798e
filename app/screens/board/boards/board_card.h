#pragma once

#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <QBasicTimer>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace vl::boards {

// One row of a kanban, calendar or timeline board: its title cell, a labelled line per body column and
// an optional extra element (the timeline's bar) in an outlined card. A click opens the row; holding the
// press (or the context-menu key) runs the long-press action when there is one.
class BoardCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 88;
    static constexpr int kLongPressMs = 500;

    struct Content {
        const ViewerMetaDto* meta = nullptr; // read while building only
        std::int64_t tableId = 0;
        ViewerRowDto row;
        std::optional<std::int64_t> titleColumn;
        QList<std::int64_t> bodyColumns;
        std::function<void()> tap;
        std::function<void()> longPress; // none: a long press does nothing
        QWidget* extra = nullptr;        // taken over by the card
    };

    explicit BoardCard(Content content, QWidget* parent = nullptr);

    // Shows new content in this same card, so a reload keeps the card's focus and place.
    void setContent(Content content);

    const ViewerRowDto& row() const { return row_; }
    bool hasTitle() const { return hasTitle_; }
    // The body columns shown, in order.
    const QList<std::int64_t>& shownColumns() const { return shown_; }
    bool hasLongPress() const { return bool(longPress_); }

    void tap();
    void longPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* inner_ = nullptr; // the fields, replaced by setContent
    ViewerRowDto row_;
    std::function<void()> tap_;
    std::function<void()> longPress_;
    bool hasTitle_ = false;
    QList<std::int64_t> shown_;
    QBasicTimer hold_;
    bool pressed_ = false;
    bool held_ = false;
    bool hovered_ = false;
};

} // namespace vl::boards

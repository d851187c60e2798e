/*
 * Builds settings pages from nested parts: a pane holds a scrolling column, the column holds
 * groups, and a group holds rows with optional controls at their end. Content is appended from the
 * top down, and the add functions return the new part so the caller can fill or connect it. Rows
 * turn mouse and key input into activated() only while they are clickable. Widgets created without
 * a parent get one when a layout or the scroll area takes them in.
 */
#include "kit/ui/settings_pane.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/font_scale.h"

#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/toggle_switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl::kit::ui {

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      title_(makePlainLabel(title, this)),
      subtitle_(makePlainLabel(subtitle, this)),
      trailing_(new QHBoxLayout) {
    setObjectName(QStringLiteral("settingsRow"));
    icon_->setObjectName(QStringLiteral("settingsRowIcon"));
    icon_->hide();
    title_->setObjectName(QStringLiteral("settingsRowTitle"));
    subtitle_->setObjectName(QStringLiteral("settingsRowSubtitle"));
    // The label exists even for an empty subtitle, just hidden, so setSubtitle() can bring it in
    // later without rebuilding the row.
    subtitle_->setWordWrap(true);
    // Drawn in its own text colour, the one the theme gives row subtitles: under a style sheet the palette's
    // placeholder colour is that colour at half strength, too faint to read on a dark surface.
    subtitle_->setVisible(!subtitle.isEmpty());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(icon_);
    // The texts take all spare width, which keeps the trailing widgets at the right edge.
    layout->addLayout(texts, 1);
    trailing_->setSpacing(8);
    layout->addLayout(trailing_);
}

void SettingsRow::setLeadingIcon(char32_t icon) {
    // Colour and pixel ratio are fixed into the pixmap here; after a palette or screen change the
    // icon stays as it is until this is called again.
    icon_->setPixmap(IconFont::instance().pixmap(icon, 20, palette().color(QPalette::WindowText), devicePixelRatioF()));
    icon_->show();
}

void SettingsRow::setTrailing(QWidget* widget) {
    // takeAt() hands over the layout item but not its widget, so both are deleted. Earlier
    // trailing widgets are gone afterwards: callers must not keep pointers to them or pass one of
    // them in again. A null widget just empties the slot.
    while (QLayoutItem* item = trailing_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (widget) {
        trailing_->addWidget(widget);
    }
}

// Unlike setTrailing(), keeps what is already there and places the widget after it.
void SettingsRow::addTrailing(QWidget* widget) { trailing_->addWidget(widget); }

void SettingsRow::setTitle(const QString& title) { title_->setText(title); }

void SettingsRow::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SettingsRow::setClickable(bool clickable) {
    clickable_ = clickable;
    // Focus follows clickability, so a plain row is no Tab stop and gets no key presses of its
    // own.
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsRow::mousePressEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton) {
        // Accepting the press makes this row receive the matching release; QWidget's own handler
        // would ignore it and let it pass to the parent.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row cancels the click, as with a button.
    if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    if (clickable_ &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (focusRing_->isVisible()) {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        // drawRect() with a 1 px pen covers one pixel more than the rectangle's width and height.
        // For a row 100 px wide the rectangle is 99 wide and its outline covers pixels 0 to 99.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

SettingsGroup::SettingsGroup(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("settingsGroup"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void SettingsGroup::addRow(QWidget* row) {
    // A divider goes before each row but the first, so three rows make five layout items. That is
    // why rows are counted in rows_ and not taken from the layout.
    if (rows_ > 0) {
        auto* divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("settingsDivider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        layout_->addWidget(divider);
    }
    layout_->addWidget(row);
    ++rows_;
}

SettingsRow* SettingsGroup::addRow(const QString& title, const QString& subtitle) {
    auto* row = new SettingsRow(title, subtitle, this);
    addRow(row);
    return row;
}

ToggleSwitch* SettingsGroup::addSwitchRow(const QString& title, const QString& subtitle) {
    SettingsRow* row = addRow(title, subtitle);
    auto* toggle = new ToggleSwitch(row);
    toggle->setAccessibleName(title);
    row->setTrailing(toggle);
    // Clicking the row's text does not flip the switch; input belongs to the switch alone.
    row->setClickable(false);
    return toggle;
}

SettingsPane::SettingsPane(const QString& title, QWidget* parent)
    : QWidget(parent), title_(makePlainLabel(title, this)), column_(new QVBoxLayout) {
    setObjectName(QStringLiteral("settingsPane"));
    title_->setObjectName(QStringLiteral("settingsPaneTitle"));
    title_->setFont(scaledFont(title_->font(), 1.4));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("settingsPaneBody"));
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 16, 24, 24);
    auto* column = new QWidget(body);
    column->setMaximumWidth(720);
    // column_ was created without a parent; from here the inner widget owns it, and its width
    // limit applies to everything added to the pane.
    column->setLayout(column_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    // This stretch must stay the last item: addWidget() and addSpacing() insert just before it,
    // and it takes the spare height below the content.
    column_->addStretch(1);
    bodyLayout->addWidget(column, 1, Qt::AlignTop | Qt::AlignLeft);
    bodyLayout->addStretch(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsPaneScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    scroll->setAccessibleName(title);
    // It takes focus to scroll by keyboard: tools read it as the settings page its category shows.
    announceAs(scroll, QAccessible::PropertyPage);
    scroll_ = scroll;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 16, 24, 8);
    bar->addWidget(title_);
    layout->addLayout(bar);
    // The title bar lies outside the scroll area, so it stays in place while the sections scroll.
    layout->addWidget(scroll, 1);
}

void SettingsPane::setTitle(const QString& title) {
    title_->setText(title);
    scroll_->setAccessibleName(title);
}

SettingsGroup* SettingsPane::addSection(const QString& title) {
    // Without a title neither the label nor the extra gap above it is added.
    if (!title.isEmpty()) {
        QLabel* label = makePlainLabel(title);
        label->setObjectName(QStringLiteral("settingsSectionTitle"));
        addSpacing(8);
        addWidget(label);
    }
    auto* group = new SettingsGroup;
    addWidget(group);
    return group;
}

void SettingsPane::addWidget(QWidget* widget, Qt::Alignment alignment) {
    // count() - 1 is the index of the closing stretch. In a new pane that is 0; after one titled
    // section (gap, label, group, stretch) it is 3, so the next widget lands right after the
    // group.
    column_->insertWidget(column_->count() - 1, widget, 0, alignment);
}

void SettingsPane::addSpacing(int pixels) { column_->insertSpacing(column_->count() - 1, pixels); }

QPushButton* makeCompactButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("compactButton"));
    button->setProperty("variant", "outlined");
    button->setMinimumSize(64, 40);
    // Layouts keep the button at its size hint, raised to the minimum where smaller, so a long
    // text widens it but spare room does not.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace vl::kit::ui

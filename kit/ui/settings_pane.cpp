#include "kit/ui/settings_pane.h"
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
    : QWidget(parent), m_icon(new QLabel(this)), m_title(makePlainLabel(title, this)),
      m_subtitle(makePlainLabel(subtitle, this)), m_trailing(new QHBoxLayout) {
    setObjectName(QStringLiteral("settingsRow"));
    m_icon->setObjectName(QStringLiteral("settingsRowIcon"));
    m_icon->hide();
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    m_subtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setVisible(!subtitle.isEmpty());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(m_icon);
    layout->addLayout(texts, 1);
    m_trailing->setSpacing(8);
    layout->addLayout(m_trailing);
}

void SettingsRow::setLeadingIcon(char32_t icon) {
    m_icon->setPixmap(IconFont::instance().pixmap(icon, 20, palette().color(QPalette::WindowText), devicePixelRatioF()));
    m_icon->show();
}

void SettingsRow::setTrailing(QWidget* widget) {
    while (QLayoutItem* item = m_trailing->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (widget) {
        m_trailing->addWidget(widget);
    }
}

void SettingsRow::addTrailing(QWidget* widget) {
    m_trailing->addWidget(widget);
}

void SettingsRow::setTitle(const QString& title) {
    m_title->setText(title);
}

void SettingsRow::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void SettingsRow::setClickable(bool clickable) {
    m_clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsRow::mousePressEvent(QMouseEvent* event) {
    if (m_clickable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    if (m_clickable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_focusRing->isVisible()) {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

SettingsGroup::SettingsGroup(QWidget* parent) : QFrame(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("settingsGroup"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void SettingsGroup::addRow(QWidget* row) {
    if (m_rows > 0) {
        auto* divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("settingsDivider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        m_layout->addWidget(divider);
    }
    m_layout->addWidget(row);
    ++m_rows;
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
    row->setClickable(false);
    return toggle;
}

SettingsPane::SettingsPane(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(makePlainLabel(title, this)), m_column(new QVBoxLayout) {
    setObjectName(QStringLiteral("settingsPane"));
    m_title->setObjectName(QStringLiteral("settingsPaneTitle"));
    m_title->setFont(scaledFont(m_title->font(), 1.4));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("settingsPaneBody"));
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 16, 24, 24);
    auto* column = new QWidget(body);
    column->setMaximumWidth(720);
    column->setLayout(m_column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    m_column->addStretch(1);
    bodyLayout->addWidget(column, 1, Qt::AlignTop | Qt::AlignLeft);
    bodyLayout->addStretch(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsPaneScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 16, 24, 8);
    bar->addWidget(m_title);
    layout->addLayout(bar);
    layout->addWidget(scroll, 1);
}

SettingsGroup* SettingsPane::addSection(const QString& title) {
    if (!title.isEmpty()) {
        QLabel* label = makePlainLabel(title);
        label->setObjectName(QStringLiteral("settingsSectionTitle"));
        label->setForegroundRole(QPalette::PlaceholderText);
        addSpacing(8);
        addWidget(label);
    }
    auto* group = new SettingsGroup;
    addWidget(group);
    return group;
}

void SettingsPane::addWidget(QWidget* widget, Qt::Alignment alignment) {
    m_column->insertWidget(m_column->count() - 1, widget, 0, alignment);
}

void SettingsPane::addSpacing(int pixels) {
    m_column->insertSpacing(m_column->count() - 1, pixels);
}

QPushButton* makeCompactButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("compactButton"));
    button->setProperty("variant", "outlined");
    button->setMinimumSize(64, 40);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace vl::kit::ui

#pragma once

#include "kit/ui/focus_ring.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vl::kit::ui {

class ToggleSwitch;

// A row of a settings group: optional leading icon, title, optional subtitle, optional trailing
// widget. Clickable rows emit activated() on click, Enter or Space. Object name "settingsRow".
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setLeadingIcon(char32_t icon);
    void setTrailing(QWidget* widget);
    void addTrailing(QWidget* widget);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setClickable(bool clickable);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* trailing_;
    bool clickable_ = false;
    FocusRing* focusRing_ = new FocusRing(this);
};

// A bordered card whose rows are separated by dividers. Object names "settingsGroup",
// "settingsDivider".
class SettingsGroup : public QFrame {
    Q_OBJECT
public:
    explicit SettingsGroup(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    SettingsRow* addRow(const QString& title, const QString& subtitle = {});
    // A row with a switch at its end; the switch is returned so callers bind it.
    ToggleSwitch* addSwitchRow(const QString& title, const QString& subtitle = {});
    int rowCount() const { return rows_; }

private:
    QVBoxLayout* layout_;
    int rows_ = 0;
};

// A pane: title bar over a scrolling column (at most 720 px wide, top left) of sections.
// Object names "settingsPane", "settingsPaneTitle", "settingsSectionTitle".
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(const QString& title, QWidget* parent = nullptr);

    // A section with an optional title; returns its group.
    SettingsGroup* addSection(const QString& title = {});
    void addWidget(QWidget* widget, Qt::Alignment alignment = {});
    void addSpacing(int pixels);
    QLabel* titleLabel() const { return title_; }
    // The title, also the name of the scrolling column (which takes focus to scroll by keyboard).
    void setTitle(const QString& title);

private:
    QLabel* title_;
    QWidget* scroll_ = nullptr;
    QVBoxLayout* column_;
};

// An outlined button of compact size (at least 64 x 40) for settings rows.
QPushButton* makeCompactButton(const QString& text, QWidget* parent = nullptr);

} // namespace vl::kit::ui

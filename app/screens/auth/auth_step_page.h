#pragma once

#include "app/screens/auth/auth_text_field.h"

#include <QMargins>
#include <QWidget>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vl {

class BusyButton;

// A signed-out screen: the auth background behind whatever it shows.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Builds one page of the signed-out screens: a column without spacing of its own, its controls in
// order with the gap after each, closed by a stretch (finish).
class AuthStepPage {
public:
    explicit AuthStepPage(QWidget* page, const QMargins& margins = {});

    QWidget* page() const { return page_; }
    QVBoxLayout* column() const { return column_; }

    // Adds `widget` (made a child of the page), then `gap` pixels.
    template <class Widget>
    Widget* add(Widget* widget, int gap = 0, Qt::Alignment alignment = {}) {
        addWidget(widget, gap, alignment);
        return widget;
    }
    void addLayout(QLayout* layout, int gap = 0);
    // A plain label that wraps its text.
    QLabel* text(int gap = 0);
    // The step's heading: its badge, then the heading beside it.
    QLabel* heading(char32_t badge, int gap = 0);
    AuthTextField* field(AuthTextFieldOptions options, const QString& name, int gap = 0);
    BusyButton* submit(const QString& name, int gap = 0);
    QPushButton* button(const QString& name, Qt::Alignment alignment, int gap = 0);
    void finish();

private:
    void addWidget(QWidget* widget, int gap, Qt::Alignment alignment);

    QWidget* page_;
    QVBoxLayout* column_;
};

// A field for a mailed six-digit code: digits only, submitted from the keyboard.
AuthTextFieldOptions oneTimeCodeOptions();

} // namespace vl

#pragma once
// What the settings pages share: the app bar with its back button, bordered cards, notice boxes,
// and a body that shows loading, an error with "Retry", or the data.

#include "app/l10n/bind_text.h"
#include "kit/theme/theme_data.h"

#include <QFrame>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;
class QStyleOptionViewItem;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vl::settings {

// A page: app bar (back button, title, optional trailing actions) over a body.
// Object names: "<prefix>Page", "<prefix>Back", "<prefix>Title".
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(const QString& prefix, LocalizedText title, std::function<void()> back, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return body_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* backButton() const { return back_; }
    void addAction(QWidget* action);

private:
    QLabel* title_;
    QToolButton* back_;
    QWidget* actions_;
    QVBoxLayout* body_;
};

// Loading (a centred progress ring), error (centred text in the error colour and "Retry"), or the data.
// Object names: "<prefix>Loading", "<prefix>Error", "<prefix>ErrorText", "<prefix>Retry".
class StatusStack : public QStackedWidget {
    Q_OBJECT
public:
    StatusStack(const QString& prefix, QWidget* data, std::function<void()> retry, QWidget* parent = nullptr);
    void showLoading();
    void showError(const QString& text);
    void showData();
    QString errorText() const;
    bool isLoadingShown() const { return currentWidget() == loading_; }
    bool isErrorShown() const { return currentWidget() == error_; }

private:
    QWidget* loading_;
    QWidget* error_;
    QLabel* errorText_;
    QWidget* data_;
};

// A bordered card with a vertical layout (margins given).
QFrame* makeCard(const QString& objectName, QWidget* parent, int radius = 12, QMargins margins = {12, 12, 12, 12});
// An info icon and the text in the small style on a lightly tinted box.
QFrame* makeNotice(const QString& objectName, LocalizedText text, QWidget* parent);
// A wrapped label in a text role and colour role ("outline", "error", "primary", ...); `pixels` sets a size.
QLabel* makeText(const QString& objectName, const char* textRole, const char* colorRole, QWidget* parent,
                 int pixels = 0, int weight = 0);
// A thin divider line in the theme's outline variant.
QFrame* makeDivider(QWidget* parent);
// Radio marks and check boxes drawn in the theme's colours (rings and filled boxes), on `widget` and its
// children.
void styleChoiceMarks(QWidget* widget);
// An outlined drop-down in the theme's field colours.
void styleDropDown(QWidget* combo);
// A small rounded chip label.
QLabel* makeChip(const QString& objectName, QWidget* parent);

// A painted row's card as makeCard draws one (surface, 1 px outline-variant border) and the focus ring
// of the current row while its list has focus; a row that acts on a click also tints under the pointer.
void paintRowCard(QPainter& painter, const QRect& card, const kit::theme::ThemeData& theme,
                  const QStyleOptionViewItem& option, bool clickable = false);
// The font makeText gives a text role at `pixels` and `weight` (0: the role's own).
QFont rowFont(const kit::theme::ThemeData& theme, kit::theme::TextRole role, int pixels, int weight = 0);

// Where a widget pushes a page over the settings screen it lives on, and where that page goes back.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* root, QWidget* parent = nullptr);
    // Shows `page` on top; the stack owns it.
    void push(QWidget* page);
    // Removes and deletes the top page (never the root).
    void pop();
    int depth() const { return count(); }
    QWidget* top() const { return widget(count() - 1); }
    // The stack that holds `widget`, if any.
    static PageStack* of(QWidget* widget);
};

} // namespace vl::settings

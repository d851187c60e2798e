#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace vl {

class AppLocalizations;

// The frame of a page widget: a thinly outlined card with rounded corners on the surface colour, with a
// one-line title above the child when the title is not empty. Object name "widgetCard".
class WidgetCard : public QFrame {
    Q_OBJECT
public:
    explicit WidgetCard(QWidget* child, const QString& title = {}, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // Replaces the title of a card made with one.
    void setTitle(const QString& title);
    // Null without a title.
    QLabel* titleLabel() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    QWidget* child_;
    QLabel* title_ = nullptr;
    QString fullTitle_;
};

// A full-width outlined card with an icon and a text beside it in the outline colour; the object name is
// its key text when it has one.
class NoticeCard : public QFrame {
    Q_OBJECT
public:
    // `text` is read from the current catalogue at every language switch.
    NoticeCard(QString iconName, std::function<QString(const AppLocalizations&)> text, QString key = {},
               QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }

private:
    QLabel* icon_;
    QLabel* text_;
};

// Shown instead of a widget's content when the service refuses to let the member read its table.
// Object name "table-read-denied-card".
class TableReadDeniedCard : public NoticeCard {
    Q_OBJECT
public:
    explicit TableReadDeniedCard(QWidget* parent = nullptr);
};

// Shown instead of a widget whose table an administrator switched off. Object name "group-inactive-card".
class TableInactiveCard : public NoticeCard {
    Q_OBJECT
public:
    explicit TableInactiveCard(QWidget* parent = nullptr);
};

} // namespace vl

#pragma once

#include <QAbstractButton>
#include <QColor>

class QLabel;
class QPushButton;

namespace vl {

namespace kit::ui {
class FocusRing;
} // namespace kit::ui

// A check row of the signed-out screens: a box, a title and an optional second line. Space or a click
// toggles it; the focus ring shows when it was reached by keyboard.
class AuthCheckRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit AuthCheckRow(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle = {});
    void setBoldTitle(bool bold);
    QString title() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* title_;
    QLabel* subtitle_;
    bool bold_ = false;
    kit::ui::FocusRing* ring_;
};

// A choice card: a radio mark, a title and an optional description, framed thicker in the primary
// colour while selected.
class AuthChoiceCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit AuthChoiceCard(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString title() const;
    QString description() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* title_;
    QLabel* description_;
    bool selected_ = false;
    kit::ui::FocusRing* ring_;
};

// Looks of the plain buttons of these screens.
void styleOutlinedButton(QPushButton* button);
void styleTextButton(QPushButton* button, const QColor& ink, bool bold = true);
// A small note under a control, in the given colour.
void styleNote(QLabel* label, const QColor& colour, int pixelSize = 12);
// The dark green of success notes.
QColor authSuccessOf(const QWidget* context);
QColor authErrorOf(const QWidget* context);
QColor authPrimaryOf(const QWidget* context);

} // namespace vl

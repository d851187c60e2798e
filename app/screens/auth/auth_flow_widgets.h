#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

class QLabel;
class QPushButton;

namespace vl {

class BusyButton;

namespace kit::ui {
class FocusRing;
} // namespace kit::ui

// A button of the signed-out screens that shows a title over an optional second line, painted by the
// derived class around them; the focus ring shows when it was reached by keyboard.
class AuthTextButton : public QAbstractButton {
    Q_OBJECT
public:
    QString title() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // The texts sit inside `margins`, `spacing` apart.
    AuthTextButton(const QMargins& margins, int spacing, QWidget* parent);
    // False when both texts stay as they were.
    bool setLines(const QString& title, const QString& second);
    virtual void restyle() = 0;
    void changeEvent(QEvent* event) override;
    bool ringShown() const;

    QLabel* title_;
    QLabel* second_;

private:
    kit::ui::FocusRing* ring_;
};

// A check row: a box, a title and an optional second line. Space or a click toggles it.
class AuthCheckRow : public AuthTextButton {
    Q_OBJECT
public:
    explicit AuthCheckRow(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle = {});
    void setBoldTitle(bool bold);

protected:
    void paintEvent(QPaintEvent* event) override;
    void restyle() override;

private:
    bool bold_ = false;
};

// A choice card: a radio mark, a title and an optional description, framed thicker in the primary
// colour while selected.
class AuthChoiceCard : public AuthTextButton {
    Q_OBJECT
public:
    explicit AuthChoiceCard(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString description() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void restyle() override;

private:
    bool selected_ = false;
};

// Looks of the plain buttons of these screens.
void styleOutlinedButton(QPushButton* button);
void styleTextButton(QPushButton* button, const QColor& ink, bool bold = true);
// A small note under a control, in the given colour.
void styleNote(QLabel* label, const QColor& colour, int pixelSize = 12);
// The main button's font and colours over the screen's font.
void styleAuthSubmitButton(BusyButton* button, const QWidget* screen);
// The dark green of success notes.
QColor authSuccessOf(const QWidget* context);

} // namespace vl

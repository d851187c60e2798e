/*
 * Builds the two-line buttons of the signed-out screens and styles their plain buttons and notes.
 * The base button lays out two labels and reports their size; the derived classes set fonts and
 * colours in restyle() and paint the box or card around the labels. A theme change or a change of
 * the enabled state runs restyle(), which ends in a repaint. Among the free styling functions only
 * the outlined button follows the theme by itself; the others apply what they are given once and
 * must be called again.
 */
#include "app/screens/auth/auth_flow_widgets.h"

#include "app/screens/auth/auth_colors.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/busy_button.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// Shared by the check row's left margin and its painting, so that the text stays clear of the box.
constexpr int kBoxSize = 20;

// Lets the mouse through, so a click on the text lands on the button beneath it.
QLabel* passiveLabel(QWidget* parent) {
    QLabel* label = kit::ui::makePlainLabel({}, parent);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void paintRing(QPainter& painter, const QWidget* widget, qreal radius) {
    painter.setPen(QPen(authInk1Of(widget), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace

QColor authSuccessOf(const QWidget* context) {
    return authIsDark(context) ? QColor::fromRgb(0x4A, 0xC2, 0x7A) : QColor::fromRgb(0x1B, 0x7A, 0x3D);
}

AuthTextButton::AuthTextButton(const QMargins& margins, int spacing, QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    ring_ = new kit::ui::FocusRing(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(margins);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    title_ = passiveLabel(this);
    second_ = passiveLabel(this);
    second_->hide();
    column->addWidget(title_);
    column->addWidget(second_);
    row->addLayout(column, 1);
    // The derived class is not made yet here: the style binds in its own constructor.
}

// Texts are compared first so that a refresh with the same texts costs no new layout. An empty
// second text hides its label, which then takes no room in the column.
bool AuthTextButton::setLines(const QString& title, const QString& second) {
    if (title == title_->text() && second == second_->text())
        return false;
    title_->setText(title);
    second_->setText(second);
    second_->setVisible(!second.isEmpty());
    // The button's own text is kept equal to the title although the derived classes do not paint
    // it; the label shows it.
    setText(title);
    setAccessibleName(title);
    // The size hint comes from the labels, so the parent layout has to be told that it may have
    // changed.
    updateGeometry();
    return true;
}

QString AuthTextButton::title() const { return title_->text(); }
QSize AuthTextButton::sizeHint() const { return layout()->sizeHint(); }
// The labels wrap, so a narrower button needs more height; the margins are included in the total.
int AuthTextButton::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }
bool AuthTextButton::ringShown() const { return ring_->isVisible(); }

// The check box outline depends on the enabled state, and restyle() ends with the update() that
// repaints it.
void AuthTextButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        restyle();
    QAbstractButton::changeEvent(event);
}

// The left margin is 20 + 20 = 40 px: 10 px before the box, 20 px for the box and 10 px before the
// text.
AuthCheckRow::AuthCheckRow(QWidget* parent) : AuthTextButton(QMargins(kBoxSize + 20, 8, 8, 8), 2, parent) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

void AuthCheckRow::setTexts(const QString& title, const QString& subtitle) { setLines(title, subtitle); }

void AuthCheckRow::setBoldTitle(bool bold) {
    bold_ = bold;
    restyle();
}

// Both fonts start from the row's own font and not from the labels' current ones, so repeated
// calls give the same result. The colours are fixed into the style sheets here, hence the rerun on
// a theme change.
void AuthCheckRow::restyle() {
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(bold_ ? QFont::Bold : QFont::Normal);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
    QFont subFont = font();
    subFont.setPixelSize(12);
    second_->setFont(subFont);
    second_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk3Of(this))));
    update();
}

void AuthCheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred on the whole row, second line included. Dividing by 2.0 keeps the half pixel: a
    // height of 45 puts the top at 12.5.
    const QRectF box(10, (height() - kBoxSize) / 2.0, kBoxSize, kBoxSize);
    const QColor primary = authInk1Of(this);
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        painter.fillPath(shape, primary);
        // The tick takes the card colour, which contrasts with the ink fill in both themes: white
        // on near-black in light, near-black on near-white in dark.
        QPen tick(authCardOf(this), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        QPainterPath mark;
        // In a row 40 px high the box spans 10 to 30 both ways, and the tick runs from (15, 20)
        // down to (18.5, 24.5) and up to (25.5, 16).
        mark.moveTo(box.left() + 5, box.center().y());
        mark.lineTo(box.left() + 8.5, box.bottom() - 5.5);
        mark.lineTo(box.right() - 4.5, box.top() + 6);
        painter.drawPath(mark);
    } else {
        painter.setPen(QPen(isEnabled() ? authInk3Of(this) : authFieldRuleOf(this), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the 1.5 px pen, so the outline stays within the box's 20 px.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    if (ringShown())
        paintRing(painter, this, 6);
}

// The left margin of 48 px leaves room for the radio mark, which is centred at x = 26 and reaches
// to about 36.
AuthChoiceCard::AuthChoiceCard(QWidget* parent) : AuthTextButton(QMargins(48, 14, 16, 14), 4, parent) {
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
}

void AuthChoiceCard::setTexts(const QString& title, const QString& description) {
    if (setLines(title, description))
        setAccessibleDescription(description);
}

// Selection is set only from here: the card is not checkable and a click does not change it, so
// the owner must select one card and clear the others.
void AuthChoiceCard::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

QString AuthChoiceCard::description() const { return second_->text(); }
void AuthChoiceCard::restyle() {
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
    QFont descFont = font();
    descFont.setPixelSize(13);
    second_->setFont(descFont);
    second_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
    update();
}

void AuthChoiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = selected_ ? 2.0 : 1.0;
    // The frame is moved in by half its border, 1 px when selected and 0.5 px otherwise, so both
    // widths end at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    painter.fillPath(shape, authCardOf(this));
    // The accent comes from the theme's colour scheme, not from the signed-out palette.
    const QColor primary = currentColor(&kit::theme::ColorScheme::primary);
    painter.setPen(QPen(selected_ ? primary : authFieldRuleOf(this), border));
    painter.drawPath(shape);
    // Level with the title and not with the whole card. The label is a direct child of the card,
    // so its geometry is already in the painter's coordinates.
    const QPointF centre(26, title_->geometry().center().y());
    if (selected_) {
        painter.setPen(QPen(primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 9, 9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawEllipse(centre, 5, 5);
    } else {
        painter.setPen(QPen(authInk3Of(this), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 9, 9);
    }
    // Uses the frame's corner radius of 12. On a selected card this ring lies exactly over the 2
    // px border, so the ink colour replaces the accent there.
    if (ringShown()) {
        painter.setPen(QPen(authInk1Of(this), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

// Reads the colours once and binds nothing, so the caller repeats the call when the theme changes.
void styleAuthSubmitButton(BusyButton* button, const QWidget* screen) {
    QFont buttonFont = screen->font();
    buttonFont.setPixelSize(15);
    buttonFont.setWeight(QFont::DemiBold);
    button->setFont(buttonFont);
    button->setColors(authCtaBgOf(screen), authCtaInkOf(screen));
}

// Meant to be called once per button: the binding redoes the style later. With no vertical
// padding, the minimum height of 46 px and two 1 px borders give at least 48 px.
void styleOutlinedButton(QPushButton* button) {
    bindStyle(button, [button](const kit::theme::ThemeData&) {
        QFont buttonFont = button->font();
        buttonFont.setPixelSize(14);
        buttonFont.setWeight(QFont::DemiBold);
        button->setFont(buttonFont);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                             "border-radius: 8px; padding: 0px 14px; min-height: 46px; outline: none; }"
                                             "QPushButton:disabled { color: %4; border-color: %5; }")
                                  .arg(authCss(authInk1Of(button)), authCss(authCardOf(button)),
                                       authCss(authInk1Of(button)), authCss(authInk3Of(button)),
                                       authCss(authFieldRuleOf(button))));
    });
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    kit::ui::drawFocusRing(button, 8);
}

// The ink is the caller's and is written in as it stands, so a theme change needs another call
// with the new colour. Disabled text uses the same ink at alpha 110 of 255, about 43 %.
void styleTextButton(QPushButton* button, const QColor& ink, bool bold) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "padding: 6px 4px; font-weight: %2; outline: none; text-align: left; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(authCss(ink), bold ? QStringLiteral("600") : QStringLiteral("400"),
                                   authCss(QColor(ink.red(), ink.green(), ink.blue(), 110))));
    // The property marks a button that already has its ring, so restyling it does not add a second
    // one.
    if (!button->property("vlRing").toBool()) {
        button->setProperty("vlRing", true);
        kit::ui::drawFocusRing(button);
    }
}

// A font sized in points reports a pixel size of -1, so it differs from the wanted size and is
// replaced on the first call.
void styleNote(QLabel* label, const QColor& colour, int pixelSize) {
    // Called on every refresh of a screen: a style sheet is only set when it changes.
    if (label->font().pixelSize() != pixelSize) {
        QFont noteFont = label->font();
        noteFont.setPixelSize(pixelSize);
        label->setFont(noteFont);
    }
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(authCss(colour));
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

} // namespace vl

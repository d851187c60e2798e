/*
 * Implements a labelled text input whose rounded box is painted by a nested widget, while the real
 * line edit sits frameless inside it. Edits by the user pass through the character filters, and
 * text changes are reported to the owner's callback. Errors appear only when validate() is called;
 * it stores the result that the box reads while painting. Since the box takes its colours from the
 * input's focus and the stored error, whatever changes one of these must also ask the box to
 * repaint.
 */
#include "app/screens/auth/auth_text_field.h"

#include "app/screens/auth/auth_colors.h"
#include "app/theme/bind_style.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vl {

// The input's rounded box: fill and outline follow focus and error.
class AuthTextField::Box : public QWidget {
public:
    Box(AuthTextField* field) : QWidget(field), field_(field) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = field_->input_->hasFocus();
        const bool error = field_->hasError();
        const qreal width = focused ? 1.5 : 1.0;
        QColor outline = authFieldRuleOf(this);
        // An error decides the colour even while the input has focus; the thicker line still shows
        // the focus.
        if (error)
            outline = authRedOf(this);
        else if (focused)
            outline = authInk1Of(this);
        // The pen is centred on the path, so the shape is inset by half its width to keep the
        // outline inside the widget. With focus, a 300 x 48 box gives 0.75 px on each side and an
        // area of 298.5 x 46.5.
        const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath shape;
        shape.addRoundedRect(area, 8, 8);
        painter.fillPath(shape, authCardOf(this));
        painter.setPen(QPen(outline, width));
        painter.drawPath(shape);
    }

private:
    AuthTextField* field_;
};

AuthTextField::AuthTextField(AuthTextFieldOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    label_ = kit::ui::makePlainLabel(options_.label, this);
    label_->setObjectName(QStringLiteral("authFieldLabel"));
    column->addWidget(label_);
    column->addSpacing(6);

    box_ = new Box(this);
    box_->setObjectName(QStringLiteral("authFieldBox"));
    box_->setMinimumHeight(48);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(6);
    input_ = new QLineEdit(box_);
    input_->setObjectName(QStringLiteral("authFieldInput"));
    // The box draws the outline, so the line edit must not draw a frame of its own.
    input_->setFrame(false);
    input_->setPlaceholderText(options_.hint);
    input_->setEnabled(options_.enabled);
    input_->setEchoMode(options_.hideText ? QLineEdit::Password : QLineEdit::Normal);
    if (options_.maxLength)
        input_->setMaxLength(*options_.maxLength);
    switch (options_.keyboard) {
    case AuthKeyboard::Email:
        input_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        break;
    case AuthKeyboard::Number:
        input_->setInputMethodHints(Qt::ImhDigitsOnly);
        // Input method hints only suggest a keyboard and do not restrict a hardware keyboard or a
        // paste, so the filter enforces the rule. It compares with 0 to 9 directly, which leaves
        // out the digits of other scripts.
        options_.inputFilters.push_back([](QChar ch) { return ch >= u'0' && ch <= u'9'; });
        break;
    case AuthKeyboard::Text:
        break;
    }
    // setInputMethodHints replaces the whole set, so the hints chosen by the switch above are read
    // back and kept.
    if (options_.hideText)
        input_->setInputMethodHints(input_->inputMethodHints() | Qt::ImhSensitiveData);
    input_->setProperty("autofillHints", options_.autofillHints);
    // The focus belongs to the input but is drawn by the box, so the field has to watch the
    // input's events.
    input_->installEventFilter(this);
    row->addWidget(input_, 1);
    if (options_.suffix) {
        // The box becomes the owner of the suffix, so the caller must not delete it separately.
        options_.suffix->setParent(box_);
        row->addWidget(options_.suffix, 0, Qt::AlignVCenter);
    }
    column->addWidget(box_);

    errorLabel_ = kit::ui::makePlainLabel({}, this);
    errorLabel_->setObjectName(QStringLiteral("authFieldError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(14, 6, 0, 0);
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    // textEdited comes only from user edits, so the setText in applyFilters does not start the
    // filters again.
    connect(input_, &QLineEdit::textEdited, this, [this] { applyFilters(); });
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (options_.onChanged)
            options_.onChanged(text);
    });
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        // Next moves the focus first; onSubmitted then runs for both actions.
        if (options_.inputAction == AuthInputAction::Next)
            focusNextChild();
        if (options_.onSubmitted)
            options_.onSubmitted(input_->text());
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        const QFont base = font();
        QFont labelFont = base;
        labelFont.setPixelSize(13);
        labelFont.setWeight(QFont::Medium);
        label_->setFont(labelFont);
        label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk2Of(this))));
        QFont inputFont = base;
        inputFont.setPixelSize(15);
        input_->setFont(inputFont);
        input_->setStyleSheet(
            QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; padding: 0px; "
                           "min-height: 44px; selection-background-color: %2; }")
                .arg(authCss(authInk1Of(this)), authCss(authInk3Of(this))));
        // The style sheet above sets no placeholder colour, so that one goes through the palette.
        QPalette pal = input_->palette();
        pal.setColor(QPalette::PlaceholderText, authInk3Of(this));
        input_->setPalette(pal);
        QFont errorFont = base;
        errorFont.setPixelSize(12);
        errorLabel_->setFont(errorFont);
        errorLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authRedOf(this))));
        // The box reads its colours while painting and needs a repaint to pick up new ones.
        box_->update();
    });
}

QString AuthTextField::text() const { return input_->text(); }
// Text set from code is not filtered, but it still reaches onChanged. A displayed error stays
// until the next validate().
void AuthTextField::setText(const QString& text) { input_->setText(text); }
void AuthTextField::setLabel(const QString& label) {
    label_->setText(label);
    // The visible label is not the input's buddy, so a screen reader hears it only through the name.
    input_->setAccessibleName(label);
}
void AuthTextField::setHint(const QString& hint) { input_->setPlaceholderText(hint); }
bool AuthTextField::hidesText() const { return input_->echoMode() == QLineEdit::Password; }

void AuthTextField::setHideText(bool hide) {
    options_.hideText = hide;
    input_->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
}

// Without a validator the field is valid. What counts is whether the validator returned a value:
// even an empty text marks the field as invalid and turns the outline red.
bool AuthTextField::validate() {
    error_ = options_.validator ? options_.validator(input_->text()) : std::nullopt;
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    box_->update();
    return !error_.has_value();
}

// Keeps the characters that pass every filter and leaves the cursor between the same neighbours.
// With digits only, "12a4" and the cursor at 3 become "124" and 2, because the dropped "a" stood
// before the cursor.
void AuthTextField::applyFilters() {
    if (options_.inputFilters.empty())
        return;
    const QString before = input_->text();
    QString kept;
    kept.reserve(before.size());
    int cursor = input_->cursorPosition();
    for (int i = 0; i < before.size(); ++i) {
        bool allowed = true;
        for (const auto& filter : options_.inputFilters)
            allowed = allowed && filter(before[i]);
        if (allowed)
            kept.append(before[i]);
        else if (i < input_->cursorPosition())
            --cursor;
    }
    if (kept != before) {
        input_->setText(kept);
        // setText moves the cursor to the end, so the position must be restored after it.
        input_->setCursorPosition(cursor);
    }
}

bool AuthTextField::eventFilter(QObject* watched, QEvent* event) {
    // update() only schedules the paint, so by then hasFocus() gives the new state. The event is
    // not consumed and still reaches the input.
    if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        box_->update();
    return QWidget::eventFilter(watched, event);
}

} // namespace vl

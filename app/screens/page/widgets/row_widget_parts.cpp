/*
 * Supplies small building blocks for row widgets: themed labels, buttons and icons, a swap of the
 * content widget, a label cut to a number of lines, and an area that acts as one button. Theme
 * colours are applied inside bindStyle callbacks, which take them from the theme they are handed.
 * The cut label measures and paints through the same line-breaking routine, so its height agrees
 * with what it draws. The tap area keeps mouse events away from its content and turns a click or a
 * key into one signal.
 */
#include "app/screens/page/widgets/row_widget_parts.h"

#include "app/l10n/app_localizations.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::rowparts {
namespace {

using kit::theme::rgba;

// Reaches the descendants that exist at the time of the call, so the content should be complete
// before it is wrapped.
void makeTransparent(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

QLabel* outlinedText(std::function<QString(const AppLocalizations&)> text, const QString& name, QWidget* parent) {
    QLabel* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    bindText(label, std::move(text));
    setOutline(label);
    return label;
}

QWidget* spinnerBand(QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setObjectName(QStringLiteral("spinnerBand"));
    band->setFixedHeight(80);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ring = new ProgressRing(20, 2, band);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return band;
}

QPushButton* textButton(const QString& name, std::function<QString(const AppLocalizations&)> text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setProperty("variant", "text");
    bindText(button, std::move(text));
    kit::ui::drawFocusRing(button);
    return button;
}

void setOutline(QLabel* label) {
    bindStyle(label, [label](const kit::theme::ThemeData& theme) {
        // Replaces the label's whole style sheet, so other rules set on the same label would be
        // lost.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(theme.colors.outline).name()));
    });
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("rowDivider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    bindStyle(line, [line](const kit::theme::ThemeData& theme) {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme.colors.outlineVariant).name()));
    });
    return line;
}

QLabel* outlineIcon(const QString& name, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    bindStyle(label, [label, name, size](const kit::theme::ThemeData& theme) {
        label->setPixmap(
            kit::ui::IconFont::instance().pixmap(name, size, rgba(theme.colors.outline), label->devicePixelRatioF()));
    });
    return label;
}

// Leaves the caller to place the new widget in the parent's layout and to fill the returned
// column. The old widget is hidden at once but deleted only from the event loop, because the swap
// may be started by a signal from inside it.
QVBoxLayout* replaceContent(QWidget*& content, QWidget* parent, int spacing) {
    if (content) {
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A line limit below 1 becomes 1. The tooltip and accessible name carry the full text, which keeps
// the cut part reachable.
LineLimitedLabel::LineLimitedLabel(const QString& text, int lines, QWidget* parent)
    : QLabel(parent), text_(text), lines_(qMax(1, lines)) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineLimitedLabel::shownLines(int width) const {
    QStringList out;
    if (width <= 0)
        return out;
    const QFontMetrics metrics(font());
    // QTextLayout breaks lines at the separator character, not at a newline. The swap is one
    // character for one, so positions in the layout are also valid in text_.
    QTextLayout layout(QString(text_).replace(QLatin1Char('\n'), QChar::LineSeparator), font());
    layout.beginLayout();
    while (out.size() < lines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString piece = text_.mid(line.textStart(), line.textLength());
        // True on the last permitted line while text is still left over. With a limit of 2, "a",
        // "b" and "c" on separate lines give "a" and then "b…".
        if (out.size() == lines_ - 1 && line.textStart() + line.textLength() < text_.size()) {
            const QChar ellipsis(0x2026);
            // Elides everything that remains, joined into one line, so the last line is filled as
            // far as the width allows.
            piece = metrics.elidedText(text_.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            // The rest may fit once its line breaks are gone; the cut is still marked.
            if (!piece.endsWith(ellipsis)) {
                // Falls back to this line's own text, with room kept for the ellipsis, which is
                // added by hand if eliding did not already add one.
                const int room = width - metrics.horizontalAdvance(ellipsis);
                piece =
                    metrics.elidedText(text_.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, room);
                if (!piece.endsWith(ellipsis))
                    piece += ellipsis;
            }
        }
        out.append(piece.trimmed());
    }
    layout.endLayout();
    return out;
}

int LineLimitedLabel::heightForWidth(int width) const {
    // Counts at least one line, so a width of zero or less still gets the height of a single line.
    const int count = qMax(1, static_cast<int>(shownLines(width).size()));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const {
    // Asks for the unwrapped width plus one pixel, up to 320: text 100 wide asks for 101, text 500
    // wide asks for 320 and the height it wraps to.
    const int width = qMin(QFontMetrics(font()).horizontalAdvance(text_) + 1, 320);
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

// Draws the cut lines itself and never calls QLabel's painting, which would show the whole text.
void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int step = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& line : shownLines(width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font changes both the line breaks and the line height, so the layout has to ask
        // for the size again.
        updateGeometry();
        update();
    }
}

TapArea::TapArea(QWidget* content, const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    makeTransparent(content);
    // The name is copied once, so the content needs its accessible name before it is wrapped.
    setAccessibleName(content->accessibleName());
    kit::ui::drawFocusRing(this, 8);
    kit::ui::announceAs(this, QAccessible::Button);
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        // Accepting the press makes this widget receive the release too, even when the pointer has
        // left it.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared on the release of any button, so a press counts at most once. Dragging out before
    // letting go cancels the tap, as the release must fall inside the area.
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        emit activated();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vl::rowparts

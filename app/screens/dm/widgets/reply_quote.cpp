/*
 * Draws a quoted message as a bold, one-line label over at most two lines of smaller, fainter
 * text. quoteLines does the wrapping for both replyQuoteHeight and paintReplyQuote, so the
 * measured and painted heights come from the same line count. ReplyQuote wraps the two functions
 * in a widget, adding a bar, margins, a focus ring and an optional tap action. A change to a font
 * helper, a gap or a margin has to reach both the measuring and the painting side.
 */
#include "app/screens/dm/widgets/reply_quote.h"

#include "app/l10n/app_localizations.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace vl {

namespace {

constexpr int kMaxLines = 2;

QFont labelFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Bold);
    return font;
}

// Scales in the unit the font was set in, because Qt reports the other unit as -1. In pixels the
// result is rounded and held at 9 or more: 12 becomes 11, while 9 would round to 8 and stays 9.
QFont textFont(const QFont& base) {
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 0.75;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(size * 0.9);
    else
        font.setPixelSize(qMax(9, qRound(base.pixelSize() * 0.9)));
    return font;
}

// The text broken into at most two lines at `width`, the last one ending in an ellipsis when cut.
QStringList quoteLines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    // Line breaks become spaces, so a message of many short lines still fills the two lines.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (flat.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(flat, font);
    layout.beginLayout();
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = flat.mid(line.textStart(), line.textLength());
        // The last allowed line gets everything from its start, not just its wrapped part, which
        // would fit and so get no ellipsis. With 60 characters and a second line covering 24 to
        // 50, the text from 24 on is elided.
        if (lines.size() == kMaxLines - 1 && line.textStart() + line.textLength() < flat.size()) {
            lines << QFontMetrics(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << part.trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

// An absent text gives an empty string, for which quoteLines returns no lines and the quote
// shrinks to its label.
QString replyPreviewText(const AppLocalizations& l10n, const ReplyPreviewDto& preview) {
    if (preview.type == QLatin1String("sticker"))
        return l10n.chatPreviewSticker();
    if (preview.type == QLatin1String("file"))
        return preview.fileName && !preview.fileName->isEmpty() ? *preview.fileName : l10n.chatFile();
    return preview.text.value_or(QString());
}

// The label is one elided line whatever its text, so only the quoted text sets the height.
int replyQuoteHeight(const QString& /*label*/, const QString& text, int width) {
    const QFont base;
    const QFontMetrics labelMetrics(labelFont(base));
    const QFontMetrics textMetrics(textFont(base));
    const int lines = static_cast<int>(quoteLines(text, textFont(base), width).size());
    // The 2 is the gap paintReplyQuote leaves under the label, counted only when there is text. A
    // label of 16 and two lines of 14 give 16 + 2 + 28 = 46.
    return labelMetrics.height() + (lines > 0 ? 2 + lines * textMetrics.lineSpacing() : 0);
}

int paintReplyQuote(QPainter& painter, const QRect& rect, const QString& label, const QString& text,
                    const QColor& color) {
    // Saved and restored so that a delegate gets its own font and pen back.
    painter.save();
    const QFont base = painter.font();
    const QFont bold = labelFont(base);
    const QFont small = textFont(base);
    int y = rect.top();
    painter.setFont(bold);
    painter.setPen(color);
    const QFontMetrics labelMetrics(bold);
    painter.drawText(QRect(rect.left(), y, rect.width(), labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(label, Qt::ElideRight, rect.width()));
    y += labelMetrics.height();
    const QStringList lines = quoteLines(text, small, rect.width());
    if (!lines.isEmpty()) {
        y += 2;
        painter.setFont(small);
        QColor faded = color;
        // Multiplies the colour's own alpha, so a half-transparent colour ends at 0.35.
        faded.setAlphaF(color.alphaF() * 0.7);
        painter.setPen(faded);
        const QFontMetrics textMetrics(small);
        for (const QString& line : lines) {
            painter.drawText(QRect(rect.left(), y, rect.width(), textMetrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter, line);
            y += textMetrics.lineSpacing();
        }
    }
    painter.restore();
    return y - rect.top();
}

ReplyQuote::ReplyQuote(QString label, QString text, QColor color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      text_(std::move(text)),
      color_(std::move(color)),
      onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("reply_quote"));
    // Reads the members, since the parameters have been moved from by now.
    setAccessibleName(label_ + QStringLiteral(": ") + text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

void ReplyQuote::set(const QString& label, const QString& text) {
    label_ = label;
    text_ = text;
    setAccessibleName(label_ + QStringLiteral(": ") + text_);
    // New text can wrap to another number of lines, so the layout must ask for the height again; a
    // colour change needs only a repaint.
    updateGeometry();
    update();
}

void ReplyQuote::setColor(const QColor& color) {
    color_ = color;
    update();
}

// The 10 and the 4 mirror the margins paintEvent takes off the rectangle: 10 on the left, 2 above
// and 2 below.
int ReplyQuote::heightForWidth(int width) const { return replyQuoteHeight(label_, text_, width - 10) + 4; }

QSize ReplyQuote::sizeHint() const { return {240, heightForWidth(240)}; }

void ReplyQuote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setRenderHint(QPainter::Antialiasing);
    // A bar on the leading edge marks it as a quote.
    painter.fillRect(QRect(0, 2, 3, height() - 4), color_);
    paintReplyQuote(painter, rect().adjusted(10, 2, 0, -2), label_, text_, color_);
    if (hasFocus()) {
        QPen pen(color_, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 so that the pen, 2 wide, stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void ReplyQuote::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only inside the widget, so dragging off the quote cancels the tap.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onTap_();
    QWidget::mouseReleaseEvent(event);
}

void ReplyQuote::keyPressEvent(QKeyEvent* event) {
    if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        onTap_();
        return;
    }
    // Without an action even Enter and Space go to the base class, which leaves them for the
    // parent.
    QWidget::keyPressEvent(event);
}

} // namespace vl

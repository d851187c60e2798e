#pragma once

#include "app/api/dto/reply_preview_dto.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace vl {

class AppLocalizations;

// The one-line preview of a replied-to message: "(Sticker)", the file's name (or "File"), or its text.
QString replyPreviewText(const AppLocalizations& l10n, const ReplyPreviewDto& preview);

// Paints a quote into `rect` (label in bold, text below at 70 % opacity, at most two lines); answers the
// height it used. For painted delegates; ReplyQuote draws the same.
int paintReplyQuote(QPainter& painter, const QRect& rect, const QString& label, const QString& text,
                    const QColor& color);
// The height paintReplyQuote needs at this width.
int replyQuoteHeight(const QString& label, const QString& text, int width);

// A quoted message: the label in bold over the text; a tap anywhere runs the action when there is one.
class ReplyQuote : public QWidget {
    Q_OBJECT
public:
    ReplyQuote(QString label, QString text, QColor color, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    void set(const QString& label, const QString& text);
    void setColor(const QColor& color);
    const QString& label() const { return label_; }
    const QString& text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString label_;
    QString text_;
    QColor color_;
    std::function<void()> onTap_;
};

} // namespace vl

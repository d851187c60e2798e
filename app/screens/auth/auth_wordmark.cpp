/*
 * Shows a small tinted mark with a word beside it, and provides the tinting as a free function.
 * The mark is loaded, coloured and scaled again whenever the style callback runs, so that it uses
 * the same ink as the word.
 */
#include "app/screens/auth/auth_wordmark.h"

#include "app/screens/auth/auth_colors.h"
#include "app/widgets/screen_assets.h"
#include "app/theme/bind_style.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vl {

QImage tintedImage(const QImage& image, const QColor& color) {
    // The conversion yields an image with an alpha channel, which the blending below depends on;
    // the caller's image is left as it was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn keeps the fill only as far as the existing pixel is opaque: alpha 255 becomes the
    // full colour, alpha 128 about half of it, and alpha 0 stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

AuthWordmark::AuthWordmark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authWordmark"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("authWordmarkMark"));
    mark_->setFixedSize(17, 17);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    word_ = kit::ui::makePlainLabel(productWord(), this);
    word_->setObjectName(QStringLiteral("authWordmarkWord"));
    row->addWidget(word_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        const QColor ink = authInk1Of(this);
        const QImage image = loadScreenAsset(QString::fromLatin1(kAuthMarkAsset));
        if (!image.isNull()) {
            const qreal dpr = devicePixelRatioF();
            // Scaled to device pixels and then marked with the ratio: at a ratio of 2 the pixmap
            // has up to 34 x 34 pixels but still takes 17 x 17 logical ones, so it stays sharp.
            QPixmap pixmap = QPixmap::fromImage(
                tintedImage(image, ink).scaled(QSize(17, 17) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(dpr);
            mark_->setPixmap(pixmap);
        }
        // If the asset cannot be loaded, the mark is hidden and the word stands alone.
        mark_->setVisible(!image.isNull());
        QFont wordFont = font();
        wordFont.setPixelSize(15); // 14.96 logical pixels
        wordFont.setWeight(QFont::Bold);
        wordFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.374);
        word_->setFont(wordFont);
        word_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(ink)));
    });
}

} // namespace vl

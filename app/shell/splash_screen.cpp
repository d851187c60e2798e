/*
 * Lays out the start-up screen and cycles the status text on it. A repeating timer calls
 * advance(), which steps index_, makes the text binding call statusText() again and restarts a
 * fade on the label. Colours, fonts and the mark's pixmap are set in the style callback, while
 * paintEvent reads the background from the theme itself, so that callback ends by asking for a
 * repaint.
 */
#include "app/shell/splash_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/widgets/linear_progress.h"
#include "app/widgets/screen_assets.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vl {

// ARGB32 stores colour unmultiplied by alpha, so a half-transparent black pixel becomes
// half-transparent white.
QImage invertedColors(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.invertPixels(QImage::InvertRgb);
    return out;
}

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    // Kept at its loaded size, because each style run scales from it afresh; rescaling an already
    // scaled copy would lose detail.
    markImage_ = loadScreenAsset(QString::fromLatin1(kAuthMarkAsset));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 48);
    column->setSpacing(0);
    column->addStretch(1);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("splashMark"));
    mark_->setFixedSize(72, 72);
    mark_->setAlignment(Qt::AlignCenter);
    column->addWidget(mark_, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    name_ = kit::ui::makePlainLabel(QStringLiteral("Velmora"), this);
    name_->setObjectName(QStringLiteral("splashName"));
    name_->setAlignment(Qt::AlignCenter);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    status_ = kit::ui::makePlainLabel({}, this);
    status_->setObjectName(QStringLiteral("splashStatus"));
    status_->setAlignment(Qt::AlignCenter);
    // Starts opaque, so the first text shows at once; only the later texts fade in, when advance()
    // runs.
    fade_ = new QGraphicsOpacityEffect(status_);
    fade_->setOpacity(1.0);
    status_->setGraphicsEffect(fade_);
    fadeIn_ = new QPropertyAnimation(fade_, "opacity", this);
    fadeIn_->setDuration(kFadeMs);
    fadeIn_->setStartValue(0.0);
    fadeIn_->setEndValue(1.0);
    fadeIn_->setEasingCurve(QEasingCurve::Linear);
    column->addWidget(status_);
    column->addSpacing(14);
    progress_ = new LinearProgress(this);
    column->addWidget(progress_);

    // The timer dies with the screen, so a tick never reaches a removed splash.
    timer_.startRepeating(kStatusIntervalMs, [this] { advance(); });
    // The binding is kept because the text also depends on index_, so advance() has to ask for the
    // refresh itself.
    statusBinding_ = bindText(status_, [this](const AppLocalizations&) { return statusText(); });
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        const qreal dpr = devicePixelRatioF();
        if (!markImage_.isNull()) {
            const QImage shown = theme.isDark() ? invertedColors(markImage_) : markImage_;
            // Scaled in device pixels: at a ratio of 2 the mark is fitted into 144 by 144, and the
            // ratio set on the pixmap brings that back to 72 logical pixels.
            QPixmap pixmap =
                QPixmap::fromImage(shown.scaled(QSize(72, 72) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(dpr);
            mark_->setPixmap(pixmap);
        } else {
            // The stand-in when the asset is missing: a bubble-chart-like glyph in the primary colour.
            const auto& icons = kit::ui::IconFont::instance();
            mark_->setPixmap(icons.pixmap(QStringLiteral("chart-scatter"), 72, QColor::fromRgba(c.primary), dpr));
        }
        QFont nameFont = font();
        nameFont.setPixelSize(28);
        nameFont.setWeight(QFont::ExtraBold);
        nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        name_->setFont(nameFont);
        name_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(QColor::fromRgba(c.primary).name(QColor::HexArgb)));
        QFont statusFont = font();
        statusFont.setPixelSize(13);
        status_->setFont(statusFont);
        status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                   .arg(QColor::fromRgba(c.onSurfaceVariant).name(QColor::HexArgb)));
        progress_->setColors(QColor::fromRgba(c.primary), QColor::fromRgba(c.surfaceContainerHighest));
        update();
    });
}

QString SplashScreen::statusText() const {
    const auto& l10n = AppLocalizations::of(this);
    switch (index_) {
    case 1:
        return l10n.splashStatusChecking();
    case 2:
        return l10n.splashStatusAlmost();
    default:
        return l10n.splashStatusLoading();
    }
}

void SplashScreen::advance() {
    // Runs 0, 1, 2 and back to 0, as (2 + 1) % 3 is 0; statusText() serves 0 through its default
    // case.
    index_ = (index_ + 1) % 3;
    statusBinding_->refresh();
    // start() does nothing on an animation that is still running, so it is stopped first; a fade
    // cut short by the next tick then begins again from 0.
    fadeIn_->stop();
    fade_->setOpacity(0.0);
    fadeIn_->start();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     QColor::fromRgba(kit::theme::ThemeManager::instance().current().colors.surfaceContainerLowest));
}

} // namespace vl

#include "app/chat/message_list/message_list_seams.h"

#include "app/l10n/app_localizations.h"
#include "app/widgets/screen_assets.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

namespace vl {

namespace {

const char* const kStickerIds[] = {"hello", "thanks",   "ok",      "love", "wow", "fighting", "sorry", "sleepy",
                                   "great", "congrats", "goodjob", "lol",  "cry", "hmm",      "busy",  "bye"};

QColor avatarColour(const QString& name) {
    static const QRgb colours[] = {0xFF0EA5E9, 0xFF8B5CF6, 0xFFF97316, 0xFF10B981, 0xFFEC4899, 0xFF6366F1};
    return QColor::fromRgba(colours[qHash(name) % 6]);
}

const QImage& stickerImage(const QString& id) {
    static QHash<QString, QImage> images;
    auto found = images.find(id);
    if (found == images.end())
        found = images.insert(
            id, loadScreenAsset(QStringLiteral("assets/stickers/torvely/") + id + QStringLiteral(".png")));
    return *found;
}

} // namespace

void paintMessageAvatar(QPainter& painter, const QRect& rect, const QString& name, const QImage& image) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    if (!image.isNull()) {
        painter.setClipPath(circle);
        const QImage scaled = image.scaled(rect.size() * painter.device()->devicePixelRatioF(),
                                           Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(rect, scaled,
                          QRect((scaled.width() - rect.width() * painter.device()->devicePixelRatioF()) / 2,
                                (scaled.height() - rect.height() * painter.device()->devicePixelRatioF()) / 2,
                                rect.width() * painter.device()->devicePixelRatioF(),
                                rect.height() * painter.device()->devicePixelRatioF()));
    } else {
        painter.fillPath(circle, avatarColour(name));
        QFont f = painter.font();
        f.setPixelSize(rect.height() * 4 / 10);
        f.setWeight(QFont::DemiBold);
        painter.setFont(f);
        painter.setPen(Qt::white);
        const QString initial = name.trimmed().isEmpty() ? QStringLiteral("?") : name.trimmed().left(1).toUpper();
        painter.drawText(rect, Qt::AlignCenter, initial);
    }
    painter.restore();
}

bool isKnownSticker(const QString& id) {
    for (const char* known : kStickerIds)
        if (id == QLatin1String(known))
            return true;
    return false;
}

QSize messageStickerSize(const QString& id) { return isKnownSticker(id) ? QSize(120, 120) : QSize(120, 60); }

void paintMessageSticker(QPainter& painter, const QRect& rect, const QString& id, const QString& fallback) {
    const QImage& image = isKnownSticker(id) ? stickerImage(id) : QImage();
    if (!image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(rect.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted), image);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = painter.pen().color();
    fill.setAlphaF(0.08);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    const QRect box(rect.topLeft(), QSize(120, std::min(rect.height(), isKnownSticker(id) ? 120 : 60)));
    painter.drawRoundedRect(box, 12, 12);
    painter.restore();
    painter.drawText(box, Qt::AlignCenter, fallback);
}

QString messageReplyPreviewText(const AppLocalizations& l10n, const ReplyPreviewDto& reply) {
    if (reply.type == QLatin1String("file"))
        return reply.fileName && !reply.fileName->isEmpty() ? *reply.fileName : l10n.mlFile();
    if (reply.type == QLatin1String("sticker"))
        return l10n.mlSticker();
    return reply.text.value_or(QString()).simplified();
}

} // namespace vl

/*
 * Passes the message list's avatars, stickers and quoted replies to the shared painters and adds
 * what a list row needs on top. The same lookup of the sticker id decides the size a row is given
 * and how it is painted, so the two agree.
 */
#include "app/screens/dm/message_list/message_list_seams.h"

#include "app/chat/chat_stickers.h"
#include "app/screens/dm/widgets/reply_quote.h"
#include "app/screens/dm/widgets/sticker_image.h"
#include "app/images/user_avatar.h"
#include "app/l10n/app_localizations.h"

#include <QPainter>

#include <algorithm>

namespace vl {

void paintMessageAvatar(QPainter& painter, const QRect& rect, const QString& name, const QImage& image) {
    paintUserAvatar(painter, QRectF(rect), name, image);
}

bool isKnownSticker(const QString& id) { return findChatSticker(id) != nullptr; }

QSize messageStickerSize(const QString& id) {
    return isKnownSticker(id) ? QSize(StickerImage::kSize, StickerImage::kSize) : QSize(StickerImage::kSize, 60);
}

void paintMessageSticker(QPainter& painter, const QRect& rect, const QString& id, const QString& fallback) {
    if (isKnownSticker(id)) {
        paintSticker(painter, rect, id, fallback);
        return;
    }
    // An unknown sticker: the fallback text in a faint 120 x 60 box.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = painter.pen().color();
    fill.setAlphaF(0.08);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    // The box gives way to a lower row: a rect 40 high gets a 120 x 40 box, one 200 high still
    // gets 120 x 60.
    const QRect box(rect.topLeft(), QSize(StickerImage::kSize, std::min(rect.height(), 60)));
    painter.drawRoundedRect(box, 12, 12);
    // Restored before the text is drawn, because it needs the caller's pen; under NoPen the
    // fallback would be invisible.
    painter.restore();
    painter.drawText(box, Qt::AlignCenter, fallback);
}

void prepareMessageSticker(const QRect& rect, const QString& id, qreal dpr) {
    // The size paintSticker asks for.
    prepareStickerPicture(id, qRound(std::min(rect.width(), rect.height()) * dpr));
}

QString messageReplyPreviewText(const AppLocalizations& l10n, const ReplyPreviewDto& reply) {
    const QString text = replyPreviewText(l10n, reply);
    // One painted line: line breaks of a text message fold into spaces.
    return reply.type == QLatin1String("file") ? text : text.simplified();
}

} // namespace vl

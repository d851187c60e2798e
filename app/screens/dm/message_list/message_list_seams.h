#pragma once
// Drawing helpers the message list takes from the room's shared pieces (avatars, stickers, quoted
// replies). Kept behind these few functions so the list switches to the shared painters in one place.

#include "app/api/dto/reply_preview_dto.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace vl {

class AppLocalizations;

// A round avatar: the image when there is one, else the name's initial on a colour of its own.
void paintMessageAvatar(QPainter& painter, const QRect& rect, const QString& name, const QImage& image);
// Whether the sticker id has an image; the fallback box is 120 by 60, the image 120 by 120.
bool isKnownSticker(const QString& id);
QSize messageStickerSize(const QString& id);
void paintMessageSticker(QPainter& painter, const QRect& rect, const QString& id, const QString& fallback);
// Starts drawing the picture that paintMessageSticker will show in `rect` on a device of pixel ratio `dpr`.
void prepareMessageSticker(const QRect& rect, const QString& id, qreal dpr);
// The one-line preview of a quoted message.
QString messageReplyPreviewText(const AppLocalizations& l10n, const ReplyPreviewDto& reply);

} // namespace vl

#pragma once

#include <QString>

#include <optional>

namespace vl {

struct ChatSticker {
    const char* id;
    const char* label; // the accessible label, the same in every language
};

// The sixteen stickers in panel order.
extern const ChatSticker kChatStickers[16];

// The catalogue entry of an id, or none.
const ChatSticker* findChatSticker(const QString& id);

// The sticker's image asset, relative to the assets folder: "assets/stickers/torvely/<id>.png".
QString stickerAsset(const QString& id);

} // namespace vl

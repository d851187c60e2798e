#include "app/chat/chat_stickers.h"

namespace vl {

const ChatSticker kChatStickers[16] = {
    {"hello", "안녕"},
    {"thanks", "고마워요"},
    {"ok", "확인"},
    {"love", "사랑해요"},
    {"wow", "헉"},
    {"fighting", "화이팅"},
    {"sorry", "미안해요"},
    {"sleepy", "졸려요"},
    {"great", "최고예요"},
    {"congrats", "축하해요"},
    {"goodjob", "수고했어요"},
    {"lol", "ㅋㅋㅋ"},
    {"cry", "엉엉"},
    {"hmm", "음?"},
    {"busy", "바빠요"},
    {"bye", "내일 봐요"},
};

const ChatSticker* findChatSticker(const QString& id) {
    for (const auto& sticker : kChatStickers)
        if (id == QLatin1String(sticker.id))
            return &sticker;
    return nullptr;
}

QString stickerAsset(const QString& id) {
    return QStringLiteral("assets/stickers/torvely/") + id + QStringLiteral(".png");
}

} // namespace vl

#pragma once

#include "app/screens/dm/message_list/message_rows.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <vector>

namespace vl {

// What a point of a row hits.
enum class MessagePart {
    None,
    Bubble,        // the message itself: secondary click or long press picks a reaction
    Quote,         // the quoted reply: jump to it
    Reaction,      // a reaction chip: toggle it
    ReactionAdd,   // the add button of the reaction bar
    ReactionWho,   // who reacted
    Preview,       // the link preview card: open the link
    FileContent,   // image, video, audio or file card
    AudioToggle,   // play or pause an audio message
    PendingRetry,  // the error button of a failed send
    PendingBubble, // a pending message's content
};

struct MessageHit {
    MessagePart part = MessagePart::None;
    QString emoji; // for Reaction
};

// Fonts and switches the layout depends on.
struct MessageLayoutEnv {
    QFont body;
    QFont small;
    QFont senderRole;
    QFont emoji15;
    QFont emojiSticker;
    bool showPreviews = false;
    // The ready preview of a link, or null (no card).
    std::function<const struct LinkPreviewData*(const QString&)> previewOf;
    QString readMarkText;
    QString noticeText;
    QString fileFallback;
    QString stickerFallback;
    QString failureText; // for pending rows: the localized failure
};

struct ReactionChipBox {
    QRect rect;
    QString emoji;
    int count = 0;
    bool mine = false;
};

// Where every piece of a row goes for one width; also what hit testing reads.
struct MessageLayout {
    int width = 0;
    int height = 0;
    QRect divider;
    QRect avatar;
    QRect sender;
    QRect bubble; // text bubble, sticker box, file content, admin card, pending content
    QRect quote;  // inside the bubble (text) or a card above the sticker
    QRect quoteRule;
    QRect text;
    QRect sticker;
    QRect preview; // the link card
    QRect previewImage;
    QRect previewTitle;
    QRect previewDescription;
    QRect previewHost;
    QRect time;
    QRect unread;
    QRect fileIcon;
    QRect fileName;
    QRect fileSize;
    QRect audioButton;
    QRect pendingLead;  // spinner or error button
    QRect pendingError; // failure text below
    std::vector<ReactionChipBox> chips;
    QRect reactionAdd;
    QRect reactionWho;
};

// The text broken into at most `maxLines` lines of the width, the last ending in an ellipsis when cut.
QString elideToLines(const QFont& font, const QString& text, int width, int maxLines);
// Word wrap, breaking inside a word only when one word is wider than the box.
int messageWrapFlags(const QFont& font, const QString& text, int width);

MessageLayout layoutMessageRow(const MessageRow& row, int width, const MessageLayoutEnv& env, const QString& myUserId);
MessageHit hitTestMessage(const MessageRow& row, const MessageLayout& layout, const QPoint& point);

namespace message_metrics {
inline constexpr int kSide = 12;
inline constexpr int kAvatar = 32;
inline constexpr int kColumn = 52; // left edge of other members' bubbles: past the avatar
inline constexpr int kRowGap = 6;
inline constexpr int kPadH = 12;
inline constexpr int kPadV = 8;
inline constexpr int kMaxBubble = 520;
inline constexpr int kPreviewMax = 360;
inline constexpr int kImageW = 220;
inline constexpr int kImageH = 160;
} // namespace message_metrics

} // namespace vl

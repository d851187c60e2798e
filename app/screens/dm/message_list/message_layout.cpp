/*
 * Computes where the pieces of a message row go for a given width, and tells which piece a point
 * falls on. layoutMessageRow() finishes loading, admin and pending rows early; file, sticker and
 * text rows first build their content at the origin, then share the steps that move it into place
 * and add sender, time, avatar and reactions. Rectangles are relative to the row's top left
 * corner, and a piece that is absent keeps a null rectangle. hitTestMessage() reads those same
 * rectangles, so it must get the row and the layout that was made from it.
 */
#include "app/screens/dm/message_list/message_layout.h"

#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_seams.h"

#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>

namespace vl {

using namespace message_metrics;

namespace {

QFont bold(QFont f) {
    f.setWeight(QFont::DemiBold);
    return f;
}

// Measures wrapped text and returns its box at the origin; `maxLines` of 0 sets no limit. The box
// is so tall that height does not restrict the wrapping.
QRect wrapped(const QFont& font, const QString& text, int maxWidth, int maxLines = 0) {
    const QFontMetrics fm(font);
    // Empty text is measured as a space, so that it still takes up a line's height.
    const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
    const QRect box(0, 0, std::max(maxWidth, 1), 1 << 20);
    QRect r = fm.boundingRect(box, Qt::TextWordWrap, shown);
    if (r.width() > box.width()) // one word wider than the box: break inside it
        r = fm.boundingRect(box, Qt::TextWordWrap | Qt::TextWrapAnywhere, shown);
    // This clips the height alone; whoever draws the text has to cut it to the same number of
    // lines.
    if (maxLines > 0)
        r.setHeight(std::min(r.height(), fm.lineSpacing() * maxLines));
    r.setWidth(std::min(r.width(), maxWidth));
    return r;
}

// Outer size of the content box, known before its position is.
struct Block {
    int w = 0;
    int h = 0;
};

// Lays out the reaction bar from (x, y) within `avail`; right-aligns each line for the user's own messages.
int layoutReactions(MessageLayout& out, const MessageRow& row, const MessageLayoutEnv& env, const QString& me, int left,
                    int right, int y) {
    const QFontMetrics emojiFm(env.emoji15);
    QFont countFont = env.small;
    countFont.setPixelSize(12);
    const QFontMetrics countFm(bold(countFont));
    struct Item {
        QSize size;
        // An index and not a pointer, because out.chips grows while the items are collected and
        // may move its elements.
        int chip; // index into chips, -1 add, -2 who
    };
    std::vector<Item> items;
    for (const ReactionDto& r : row.message().reactions) {
        ReactionChipBox chip;
        chip.emoji = r.emoji;
        chip.count = int(r.userIds.size());
        chip.mine = r.userIds.contains(me);
        // Emoji widths come from a colour font whose glyphs are costly to measure: once per emoji and font.
        static QHash<QString, int> emojiWidths;
        // The font's key is part of the cache key, so another font or size measures anew. The
        // cache is shared by all calls without a lock, so layout has to stay on one thread.
        const QString widthKey = r.emoji + env.emoji15.key();
        auto width = emojiWidths.find(widthKey);
        if (width == emojiWidths.end())
            width = emojiWidths.insert(widthKey, emojiFm.horizontalAdvance(r.emoji));
        // Padding, emoji, gap, count, padding: an emoji of 18 and a count of 7 make 8 + 18 + 4 + 7
        // + 8 = 45.
        const int w = 8 + *width + 4 + countFm.horizontalAdvance(QString::number(chip.count)) + 8;
        out.chips.push_back(chip);
        items.push_back({QSize(w, 26), int(out.chips.size()) - 1});
    }
    // The two buttons come last and wrap like chips, so they may end up on a line of their own.
    items.push_back({QSize(28, 28), -1});
    items.push_back({QSize(28, 28), -2});
    const int avail = std::max(right - left, 40);
    std::vector<std::vector<std::pair<Item, QRect>>> lines(1);
    int x = 0;
    int lineY = y;
    int lineH = 0;
    for (const Item& item : items) {
        // The test on x keeps an item wider than the whole line from leaving an empty line before
        // it. With 100 available, chips of 45 and 45 fill 96; the button of 28 would start at 102,
        // so it opens the next line, 26 + 4 = 30 lower.
        if (x > 0 && x + item.size.width() > avail) {
            lineY += lineH + 4;
            x = 0;
            lineH = 0;
            lines.emplace_back();
        }
        lines.back().push_back({item, QRect(QPoint(left + x, lineY), item.size)});
        x += item.size.width() + 6;
        lineH = std::max(lineH, item.size.height());
    }
    for (auto& line : lines) {
        int shift = 0;
        // QRect::right() is the last pixel inside, hence the 1: with `right` at 388 and a line
        // ending on pixel 99 the shift is 288, and the line then ends on pixel 387.
        if (row.mine && !line.empty())
            shift = right - line.back().second.right() - 1;
        for (auto& [item, rect] : line) {
            rect.translate(shift, 0);
            // Chips are 26 high and the buttons 28, so a chip moves down by 1 to share their
            // centre line.
            if (rect.height() < 28)
                rect.translate(0, (28 - rect.height()) / 2);
            if (item.chip >= 0)
                out.chips[std::size_t(item.chip)].rect = rect;
            else if (item.chip == -1)
                out.reactionAdd = rect;
            else
                out.reactionWho = rect;
        }
    }
    // The first y below the bar, where the row goes on.
    return lineY + lineH;
}

} // namespace

// Lets QTextLayout break the text and copies its lines out, except the last allowed one, which is
// made from everything still left. A text that ends sooner gives fewer lines.
QString elideToLines(const QFont& font, const QString& text, int width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (n == maxLines - 1) {
            // Takes the rest of the text and not just this line's share, so the ellipsis appears
            // exactly when the rest is too wide. simplified() turns breaks into spaces, which
            // keeps the result on one line.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The same width test as in wrapped(): text drawn with these flags, font and width breaks the way
// it was measured.
int messageWrapFlags(const QFont& font, const QString& text, int width) {
    const QFontMetrics fm(font);
    const QRect words = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return words.width() > width ? (Qt::TextWordWrap | Qt::TextWrapAnywhere) : int(Qt::TextWordWrap);
}

MessageLayout layoutMessageRow(const MessageRow& row, int width, const MessageLayoutEnv& env, const QString& me) {
    MessageLayout out;
    out.width = width;
    const QFontMetrics body(env.body);
    const QFontMetrics small(env.small);
    // The running top edge of the next piece. QRect::bottom() is the last row of pixels inside, so
    // the code below adds 1 to get the first free one.
    int y = 4;

    if (row.kind == MessageRowKind::Loading) {
        // A centred box of 20 with 6 above and below makes the 32 of the row.
        out.bubble = QRect(width / 2 - 10, 6, 20, 20);
        out.height = 32;
        return out;
    }
    if (row.kind == MessageRowKind::Admin) {
        // A margin of 32 and the padding on both sides: a width of 400 leaves 400 - 64 - 24 = 312.
        // The floor of 40 keeps the measure positive in a very narrow list.
        const int inner = std::max(width - 2 * 32 - 2 * kPadH, 40);
        out.sender = QRect(32 + kPadH, y + 10, inner, small.height());
        const QRect text = wrapped(env.body, row.message().text.value_or(QString()), inner);
        out.text = QRect(32 + kPadH, out.sender.bottom() + 5, inner, text.height());
        // The bottom() + 11 is the edge below the text plus 10, the same space as above the sender
        // line.
        out.bubble = QRect(32, y, width - 64, out.text.bottom() + 11 - y);
        out.height = out.bubble.bottom() + 1 + 8;
        return out;
    }
    // Loading and admin rows have returned by now, so the read mark is laid out for the remaining
    // kinds alone. With y at 4 it spans 8 to 32, and the content starts at 42.
    if (row.divider) {
        const int w = small.horizontalAdvance(env.readMarkText) + 28;
        out.divider = QRect((width - w) / 2, y + 4, w, 24);
        y = out.divider.bottom() + 1 + 10;
    }

    const bool mine = row.mine;
    // Time and unread count share one column beside the bubble, so the wider of them sets its
    // width.
    const int timeW = std::max(small.horizontalAdvance(row.timeText()),
                               row.unread > 0 ? small.horizontalAdvance(QString::number(row.unread)) : 0);
    const int columnLeft = mine ? kSide : kColumn;
    // For another member at a width of 400 with a time of 30: 400 - 52 - 12 - 30 - 6 = 300.
    const int avail = std::max(width - columnLeft - kSide - timeW - 6, 80);
    // Four fifths of the room, so 240 of 300, up to kMaxBubble. Where that gets small the bubble
    // may use up to 160: with 150 available it takes all 150 instead of 120.
    const int maxBubble = std::min(kMaxBubble, std::max(avail * 4 / 5, std::min(avail, 160)));
    const int contentMax = maxBubble - 2 * kPadH;

    // The content box, laid out at the origin, moved into place below.
    Block block;
    QRect quote, quoteRule, text, sticker, preview, previewImage, previewTitle, previewDescription, previewHost;
    QRect fileIcon, fileName, fileSize, audioButton, pendingLead, pendingError;

    // Size of the quoted reply: two small lines, as wide as the longer text plus 10, within 60 and
    // `maxW`. It reads row.reply() unchecked, so call it for rows with a reply.
    auto quoteBlock = [&](int maxW) {
        const QFont labelFont = bold(env.small);
        const int w = std::min(maxW, std::max(QFontMetrics(labelFont).horizontalAdvance(row.reply()->label),
                                              small.horizontalAdvance(row.reply()->preview)) +
                                         10);
        return QSize(std::max(w, 60), small.height() * 2 + 4);
    };

    if (row.kind == MessageRowKind::Pending) {
        const PendingMessage& p = row.pending();
        const bool file = p.kind == QLatin1String("file");
        if (p.kind == QLatin1String("sticker")) {
            const QSize s = messageStickerSize(p.text.value_or(QString()));
            sticker = QRect(QPoint(0, 0), s);
            block = {s.width(), s.height()};
        } else {
            const QString label = file ? p.fileName.value_or(env.fileFallback) : p.text.value_or(QString());
            // The icon of 16 and a gap of 6.
            const int iconW = file ? 22 : 0;
            const QRect t = wrapped(env.body, label, contentMax - iconW);
            text = QRect(kPadH + iconW, kPadV, t.width(), t.height());
            // Centred on the first line of the name, not on the whole text, which may wrap.
            if (file)
                fileIcon = QRect(kPadH, kPadV + (body.height() - 16) / 2, 16, 16);
            block = {t.width() + iconW + 2 * kPadH, t.height() + 2 * kPadV};
        }
        const int lead = p.failed ? 24 : 14;
        const int right = width - kSide;
        out.bubble = QRect(right - block.w + 1, y, block.w, block.h);
        // The retry button or progress mark stands 6 left of the bubble, halfway down.
        out.pendingLead = QRect(out.bubble.left() - 6 - lead, y + (block.h - lead) / 2, lead, lead);
        if (!sticker.isNull())
            out.sticker = sticker.translated(out.bubble.topLeft());
        if (!text.isNull())
            out.text = text.translated(out.bubble.topLeft());
        if (!fileIcon.isNull())
            out.fileIcon = fileIcon.translated(out.bubble.topLeft());
        y = out.bubble.bottom() + 1;
        // The text in `env` decides whether this line exists, not the row's failed flag; the
        // caller must leave it empty for rows that should not show it.
        if (!env.failureText.isEmpty()) {
            const QRect e = wrapped(env.small, env.failureText, std::max(width - 2 * kSide, 40));
            out.pendingError = QRect(right - e.width() + 1, y + 2, e.width(), e.height());
            y = out.pendingError.bottom() + 1;
        }
        out.height = y + 4;
        // Pending rows end here, without time, avatar or reactions.
        return out;
    }

    if (row.kind == MessageRowKind::File) {
        const QString prefix = row.filePrefix();
        const auto& file = row.message().file;
        if (prefix == QLatin1String("image") || prefix == QLatin1String("video")) {
            // A fixed size, so the row's height does not depend on the picture's own dimensions.
            block = {kImageW, kImageH};
        } else if (prefix == QLatin1String("audio")) {
            // Also fixed: the button of 36 with 10 around it fills the height of 56, and the name
            // starts at 10 + 36 + 8 = 54.
            block = {260, 56};
            audioButton = QRect(10, 10, 36, 36);
            fileName = QRect(54, 10, 260 - 54 - 10, small.height());
            fileSize = QRect(54, 56 - 10 - 6, 260 - 54 - 10, 4); // progress track
        } else {
            const int w = std::min(240, std::max(contentMax, 160));
            block = {w, 60};
            fileIcon = QRect(12, 14, 32, 32);
            // With no size to show, the name is centred in the 60 of the card: a line height of 20
            // puts it at 20.
            const bool hasSize = file && file->size > 0;
            fileName = QRect(54, hasSize ? 12 : (60 - body.height()) / 2, w - 54 - 12, body.height());
            if (hasSize)
                fileSize = QRect(54, fileName.bottom() + 3, w - 54 - 12, small.height());
        }
    } else if (row.message().isSticker()) {
        const QSize s = messageStickerSize(row.message().text.value_or(QString()));
        int top = 0;
        int w = s.width();
        if (row.reply()) {
            const QSize q = quoteBlock(contentMax);
            quote = QRect(8, 8, q.width(), q.height());
            // The quote's card is 8 + height + 8, then a gap of 4: a quote of 34 puts the sticker
            // at 54.
            top = q.height() + 16 + 4;
            w = std::max(w, q.width() + 16);
        }
        // The box is as wide as the wider of sticker and quote; for the user's own message both
        // sit at its right edge, otherwise at its left.
        sticker = QRect(QPoint(mine ? w - s.width() : 0, top), s);
        if (row.reply() && mine)
            quote.moveLeft(w - quote.width() - 8);
        block = {w, top + s.height()};
    } else {
        const QRect t = wrapped(env.body, row.message().text.value_or(QString()), contentMax);
        int inner = t.width();
        int cy = kPadV;
        if (row.reply()) {
            const QSize q = quoteBlock(contentMax);
            quote = QRect(kPadH, cy, q.width(), q.height());
            inner = std::max(inner, q.width());
            cy += q.height() + 6;
            // The line under the quote gets its width further down, once the preview has had its
            // say in the bubble's width.
            quoteRule = QRect(kPadH, cy, 0, 1);
            cy += 1 + 6;
        }
        text = QRect(kPadH, cy, t.width(), t.height());
        cy += t.height();
        // The card needs the switch, a link, a lookup function and a ready preview. A layout made
        // before the preview was ready has no card, so the row has to be laid out again to get
        // one.
        const LinkPreviewData* data =
            env.showPreviews && row.link() && env.previewOf ? env.previewOf(*row.link()) : nullptr;
        if (data) {
            const int cw = std::min(kPreviewMax, contentMax);
            cy += 8;
            int py = 0;
            if (data->image) {
                // A card 216 wide gets an image 113 high.
                previewImage = QRect(0, 0, cw, int(cw / 1.91));
                py = previewImage.height();
            }
            py += 8;
            if (data->title && !data->title->isEmpty()) {
                const QRect r = wrapped(bold(env.body), *data->title, cw - 20, 2);
                previewTitle = QRect(10, py, cw - 20, r.height());
                py += r.height() + 4;
            }
            if (data->description && !data->description->isEmpty()) {
                const QRect r = wrapped(env.small, *data->description, cw - 20, 2);
                previewDescription = QRect(10, py, cw - 20, r.height());
                py += r.height() + 4;
            }
            previewHost = QRect(10, py, cw - 20, small.height());
            py += small.height() + 8;
            preview = QRect(kPadH, cy, cw, py);
            // The parts were laid out from the card's own corner. Moving a null rectangle leaves
            // it null, so parts that are absent stay absent.
            previewImage.translate(preview.topLeft());
            previewTitle.translate(preview.topLeft());
            previewDescription.translate(preview.topLeft());
            previewHost.translate(preview.topLeft());
            inner = std::max(inner, cw);
            cy += py;
        }
        quoteRule.setWidth(inner);
        block = {inner + 2 * kPadH, cy + kPadV};
    }

    // The frame: sender line, then the content beside the time column.
    if (!mine && !row.senderName().isEmpty()) {
        out.sender = QRect(kColumn, y, width - kColumn - kSide, small.height());
        y = out.sender.bottom() + 1 + 2;
    }
    if (mine)
        out.bubble = QRect(width - kSide - block.w, y, block.w, block.h);
    else
        out.bubble = QRect(kColumn, y, block.w, block.h);
    const QPoint origin = out.bubble.topLeft();
    // Moves a piece from the content box into the row and keeps a null one null.
    auto place = [&](const QRect& r) { return r.isNull() ? QRect() : r.translated(origin); };
    out.quote = place(quote);
    // The height tells whether there is a line. place() would not do: setWidth() above also ran
    // without a quote, and a rectangle with a width is no longer null.
    out.quoteRule = quoteRule.height() ? quoteRule.translated(origin) : QRect();
    out.text = place(text);
    out.sticker = place(sticker);
    out.preview = place(preview);
    out.previewImage = place(previewImage);
    out.previewTitle = place(previewTitle);
    out.previewDescription = place(previewDescription);
    out.previewHost = place(previewHost);
    out.fileIcon = place(fileIcon);
    out.fileName = place(fileName);
    out.fileSize = place(fileSize);
    out.audioButton = place(audioButton);

    const int timeH = small.height();
    if (mine) {
        // Left of the user's own bubble and level with its lower edge, the unread count stacked on
        // top; for others it stands on the right.
        out.time = QRect(out.bubble.left() - 6 - timeW, out.bubble.bottom() + 1 - timeH, timeW, timeH);
        if (row.unread > 0)
            out.unread = QRect(out.time.left(), out.time.top() - timeH, timeW, timeH);
    } else {
        out.time = QRect(out.bubble.right() + 1 + 6, out.bubble.bottom() + 1 - timeH, timeW, timeH);
        out.avatar = QRect(kSide - 4, out.bubble.bottom() + 1 - kAvatar, kAvatar, kAvatar);
        // A low bubble would push the bottom-aligned avatar above the row's first line. Without a
        // sender, a bubble of 28 puts the avatar of 32 at 4 above it, so it is aligned to the
        // bubble's top instead.
        if (out.avatar.top() < out.bubble.top() - (out.sender.isNull() ? 0 : out.sender.height() + 2))
            out.avatar.moveTop(out.bubble.top());
    }
    y = out.bubble.bottom() + 1;
    if (!row.message().reactions.isEmpty()) {
        const int left = mine ? kSide : kColumn;
        y = layoutReactions(out, row, env, me, left, width - kSide, y + 4);
    }
    out.height = y + 4;
    return out;
}

// Tests inner pieces before the bubble around them, since the first match wins. A null rectangle
// contains no point, so absent pieces need no check.
MessageHit hitTestMessage(const MessageRow& row, const MessageLayout& l, const QPoint& p) {
    for (const auto& chip : l.chips)
        if (chip.rect.contains(p))
            return {MessagePart::Reaction, chip.emoji};
    if (l.reactionAdd.contains(p))
        return {MessagePart::ReactionAdd, {}};
    if (l.reactionWho.contains(p))
        return {MessagePart::ReactionWho, {}};
    switch (row.kind) {
    case MessageRowKind::Loading:
    case MessageRowKind::Admin:
        return {};
    case MessageRowKind::Pending:
        // The mark beside the bubble reacts after a failed send; during sending it is not a
        // target.
        if (l.pendingLead.contains(p) && row.pending().failed)
            return {MessagePart::PendingRetry, {}};
        if (l.bubble.contains(p))
            return {MessagePart::PendingBubble, {}};
        return {};
    case MessageRowKind::File:
        // The button lies inside the bubble, and tested second it would be reported as file
        // content.
        if (l.audioButton.contains(p))
            return {MessagePart::AudioToggle, {}};
        if (l.bubble.contains(p))
            return {MessagePart::FileContent, {}};
        return {};
    case MessageRowKind::Message:
        // Quote and preview card are inside the bubble too, so they come first.
        if (l.quote.contains(p))
            return {MessagePart::Quote, {}};
        if (l.preview.contains(p))
            return {MessagePart::Preview, {}};
        if (l.bubble.contains(p))
            return {MessagePart::Bubble, {}};
        return {};
    }
    return {};
}

} // namespace vl

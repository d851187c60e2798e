/*
 * Draws one message row from a layout worked out beforehand: the layout says where each piece
 * goes, the row what it says, the environment supplies fonts and fixed texts, and the paint state
 * carries what changes between paints, such as spinner phase, highlight level, audio position and
 * keyboard part. The entry point builds a short-lived painter object, which moves the origin to
 * the row's top left corner and picks the pieces by row kind. A null rectangle in the layout
 * mostly means that the piece is absent, so the steps test for it before drawing. Pictures are
 * asked of the image store while painting and may not be there yet; a placeholder then stands in,
 * and for chat images a flag tells the caller that a spinner is showing.
 */
#include "app/screens/dm/message_list/message_row_painter.h"

#include "app/chat/link_preview/link_preview.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace vl {

using namespace message_metrics;

namespace {

// fromRgba keeps the alpha byte of the theme colour; QColor's own constructor from a QRgb would
// ignore it and make the colour opaque.
QColor rowColour(QRgb c) { return QColor::fromRgba(c); }

// Draws three quarters of a ring, turned by the phase. The one pixel inset keeps the 2 pixel pen
// inside the rectangle.
void paintRowSpinner(QPainter& p, const QRect& r, const QColor& colour, int phase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign turns
    // the ring clockwise by 30 degrees a phase. Phase 3 starts at -1440, which is -90 degrees, and
    // 12 phases make a full turn.
    p.drawArc(r.adjusted(1, 1, -1, -1), -phase * 16 * 30, 270 * 16);
    p.restore();
}

// One row's painting: a function per row kind (loading, announcement, pending, file, sticker, text) over the
// pieces they share (divider, sender, time, quote, reaction bar, focus ring).
class RowPainter {
public:
    // Keeps references to its arguments instead of copies, apart from the rectangle, so the object
    // must not outlive the call that made it.
    RowPainter(QPainter& p, const QRect& rect, const MessageRow& row, const MessageLayout& l, const MessageLayoutEnv& e,
               const RowPaintState& s)
        : p_(p),
          rect_(rect),
          row_(row),
          l_(l),
          e_(e),
          s_(s),
          t_(kit::theme::currentTheme()),
          c_(t_.colors),
          smallBold_(e.small) {
        // The copy is made bold here, so the environment's shared small font stays as it is for
        // other rows.
        smallBold_.setWeight(QFont::DemiBold);
    }

    // Pieces are painted back to front: the highlight lies under everything, the focus ring over
    // everything. The saved painter state is given back at the end, so the shifted origin, pens
    // and fonts don't leak into the next row.
    void paint() {
        p_.save();
        // From here on coordinates count from the row's top left corner, as the layout's
        // rectangles do. Of rect_ the pieces below need just the width.
        p_.translate(rect_.topLeft());
        p_.setRenderHint(QPainter::Antialiasing);
        highlight();
        switch (row_.kind) {
        case MessageRowKind::Loading:
            paintRowSpinner(p_, l_.bubble, rowColour(c_.primary), s_.spinnerPhase);
            break;
        case MessageRowKind::Admin:
            announcement();
            break;
        case MessageRowKind::Pending:
            pending();
            break;
        case MessageRowKind::File:
        case MessageRowKind::Message:
            readDivider();
            senderHeader();
            timeAndUnread();
            if (row_.kind == MessageRowKind::File)
                file();
            else if (row_.message().isSticker())
                sticker();
            else
                text();
            // Comes after the kind's own content for files, stickers and texts alike. Loading,
            // announcement and pending rows leave the switch earlier, so they show neither
            // reactions nor a focus ring.
            reactionBar();
            if (s_.focused)
                focusRing();
            break;
        }
        p_.restore();
    }

private:
    // Leaves its font and pen set on the painter, so code that draws an outlined shape or a
    // sticker afterwards must set its own pen first. When a wrapping text is wider than the
    // rectangle on a single line, messageWrapFlags decides how it breaks; a text of 180 pixels in
    // a rectangle of 200 keeps the flags it came with.
    void drawText(const QRect& r, const QFont& f, const QColor& colour, const QString& text, int flags) {
        p_.setFont(f);
        p_.setPen(colour);
        // Short texts need no wrapping decision; long ones break inside a word only when it is too wide.
        if ((flags & Qt::TextWordWrap) && QFontMetrics(f).horizontalAdvance(text) > r.width())
            flags = (flags & ~Qt::TextWrapAnywhere) | messageWrapFlags(f, text, r.width());
        p_.drawText(r, flags, text);
    }

    // The jump highlight over the whole row.
    void highlight() {
        if (s_.highlight <= 0)
            return;
        // The level replaces the colour's own alpha, so a falling level fades the highlight out
        // until the test above stops drawing it at 0.
        QColor h = rowColour(c_.primaryContainer);
        h.setAlphaF(s_.highlight);
        p_.fillRect(QRect(0, 0, rect_.width(), l_.height), h);
    }

    // The card, a heading from the environment and the message's text, which wraps below it. A
    // message without text leaves the body empty.
    void announcement() {
        p_.setPen(Qt::NoPen);
        p_.setBrush(rowColour(c_.primaryContainer));
        p_.drawRoundedRect(l_.bubble, 12, 12);
        drawText(l_.sender, smallBold_, rowColour(c_.onPrimaryContainer), QStringLiteral("📣 ") + e_.noticeText,
                 Qt::AlignCenter);
        drawText(l_.text, e_.body, rowColour(c_.onPrimaryContainer), row_.message().text.value_or(QString()),
                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere);
    }

    // A message still being sent or one that failed: a lead mark at the side, then a faded preview
    // of the content, then the failure text if the layout made room for it.
    void pending() {
        const PendingMessage& pm = row_.pending();
        if (pm.failed) {
            p_.setPen(Qt::NoPen);
            p_.setBrush(rowColour(c_.error));
            p_.drawEllipse(l_.pendingLead.adjusted(3, 3, -3, -3));
            drawText(l_.pendingLead, smallBold_, rowColour(c_.onError), QStringLiteral("!"), Qt::AlignCenter);
        } else {
            paintRowSpinner(p_, l_.pendingLead, rowColour(c_.primary), s_.spinnerPhase);
        }
        // Set after the lead mark, so that the spinner or the error mark keeps its full strength
        // while the content looks faded.
        p_.setOpacity(0.6);
        if (pm.kind == QLatin1String("sticker")) {
            p_.setPen(rowColour(c_.onSurfaceVariant));
            paintMessageSticker(p_, l_.sticker, pm.text.value_or(QString()), e_.stickerFallback);
        } else {
            p_.setPen(Qt::NoPen);
            p_.setBrush(rowColour(c_.primary));
            p_.drawRoundedRect(l_.bubble, 16, 16);
            if (!l_.fileIcon.isNull())
                drawText(l_.fileIcon, e_.small, rowColour(c_.onPrimary), QStringLiteral("📄"), Qt::AlignCenter);
            // A file shows its name, or the fallback text when it has none; other kinds show the
            // message text.
            const QString label =
                pm.kind == QLatin1String("file") ? pm.fileName.value_or(e_.fileFallback) : pm.text.value_or(QString());
            drawText(l_.text, e_.body, rowColour(c_.onPrimary), label, Qt::TextWordWrap | Qt::TextWrapAnywhere);
        }
        // Must be back at 1 before the failure text, which would otherwise be as faint as the
        // content.
        p_.setOpacity(1);
        // Both the pointer and the function behind it can be empty, and calling an empty
        // std::function throws, so both are tested before the call.
        if (!l_.pendingError.isNull() && s_.failureText && *s_.failureText)
            drawText(l_.pendingError, e_.small, rowColour(c_.error), (*s_.failureText)(pm),
                     Qt::AlignRight | Qt::TextWordWrap);
    }

    // A pill with the read mark's text between two lines that stop 6 pixels short of it. For a
    // pill at x 150 and 100 wide, right() is 249, so the left line ends at 144 and the right one
    // begins at 255.
    void readDivider() {
        if (l_.divider.isNull())
            return;
        p_.setPen(QPen(rowColour(c_.outlineVariant), 1));
        p_.drawLine(QPoint(kSide, l_.divider.center().y()), QPoint(l_.divider.left() - 6, l_.divider.center().y()));
        p_.drawLine(QPoint(l_.divider.right() + 6, l_.divider.center().y()),
                    QPoint(rect_.width() - kSide, l_.divider.center().y()));
        p_.setPen(Qt::NoPen);
        p_.setBrush(rowColour(c_.surfaceContainerHigh));
        p_.drawRoundedRect(l_.divider, 12, 12);
        drawText(l_.divider, e_.small, rowColour(c_.onSurfaceVariant), e_.readMarkText, Qt::AlignCenter);
    }

    // Other members' rows: the avatar, then the name and role over the bubble.
    void senderHeader() {
        if (row_.mine)
            return;
        QImage avatar;
        // The image store counts in device pixels, hence the size times the device pixel ratio: a
        // 36 pixel avatar at ratio 2 asks for 72.
        if (row_.avatar() && !row_.avatar()->isEmpty() && s_.images)
            avatar = s_.images->image(MessageImages::Source::Avatar, *row_.avatar(), l_.avatar.size() * s_.dpr);
        // Runs with a null image too, when there is no address or the picture isn't in yet; the
        // name goes along with it. The avatar needs no sender rectangle, so it is painted before
        // that test.
        paintMessageAvatar(p_, l_.avatar, row_.senderName(), avatar);
        if (l_.sender.isNull())
            return;
        const QFontMetrics fm(e_.small);
        const std::optional<QString>& role = row_.roleName();
        // The role's width and a gap of 8 are taken off the name's room first, so a long name is
        // shortened before the role is pushed out. With 200 pixels and a role 50 wide the name
        // gets 142; it is never given less than 20.
        const int roleW = role ? QFontMetrics(e_.senderRole).horizontalAdvance(*role) + 8 : 0;
        const QString name = fm.elidedText(row_.senderName(), Qt::ElideRight, std::max(l_.sender.width() - roleW, 20));
        drawText(l_.sender, smallBold_, rowColour(c_.onSurface), name, Qt::AlignLeft | Qt::AlignVCenter);
        if (role) {
            // Measured with the bold font the name was drawn in, so the role starts 8 pixels after
            // its real end. What is left up to the right edge may be nothing or negative, which is
            // why the eliding width below is held at 0 or more.
            const int x = l_.sender.left() + QFontMetrics(smallBold_).horizontalAdvance(name) + 8;
            drawText(QRect(x, l_.sender.top(), l_.sender.right() - x, l_.sender.height()), e_.senderRole,
                     rowColour(c_.onSurfaceVariant),
                     QFontMetrics(e_.senderRole).elidedText(*role, Qt::ElideRight, std::max(l_.sender.right() - x, 0)),
                     Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    // The unread count has a fixed amber that doesn't follow the theme. The time leans to the
    // right on own rows and to the left on others.
    void timeAndUnread() {
        if (!l_.unread.isNull())
            drawText(l_.unread, smallBold_, QColor(0xF5, 0x9E, 0x0B), QString::number(row_.unread),
                     Qt::AlignRight | Qt::AlignBottom);
        drawText(l_.time, e_.small, rowColour(c_.onSurfaceVariant), row_.timeText(),
                 (row_.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom);
    }

    // The caller passes the colour because the ground differs: a quote sits on the bubble's
    // primary colour in own texts and on the surface elsewhere. Without a reply both lines are
    // empty, but the bar is still drawn.
    void quote(const QRect& q, const QColor& colour) {
        QColor bar = colour;
        bar.setAlphaF(0.6);
        p_.fillRect(QRect(q.left(), q.top(), 3, q.height()), bar);
        const QFontMetrics fm(e_.small);
        const MessageRow::Reply* reply = row_.reply();
        drawText(QRect(q.left() + 8, q.top(), q.width() - 8, fm.height()), smallBold_, colour,
                 fm.elidedText((reply ? reply->label : QString()), Qt::ElideRight, q.width() - 8), Qt::AlignLeft);
        QColor muted = colour;
        muted.setAlphaF(0.8);
        // The preview line starts 2 pixels below the label line; with a font height of 15 it
        // begins 17 pixels under the quote's top.
        drawText(QRect(q.left() + 8, q.top() + fm.height() + 2, q.width() - 8, fm.height()), e_.small, muted,
                 fm.elidedText((reply ? reply->preview : QString()), Qt::ElideRight, q.width() - 8), Qt::AlignLeft);
    }

    void file() {
        // The rounded outline serves twice: it is filled and stroked as the bubble here, then
        // clips the image or video, whose square corners would otherwise cover the rounding.
        QPainterPath clip;
        clip.addRoundedRect(l_.bubble, 12, 12);
        p_.setPen(QPen(rowColour(c_.outlineVariant), 1));
        p_.setBrush(rowColour(c_.surfaceContainerLow));
        p_.drawPath(clip);
        // A prefix other than these three, an empty one included, ends in the document look.
        const QString& prefix = row_.filePrefix();
        if (prefix == QLatin1String("image"))
            imageFile(clip);
        else if (prefix == QLatin1String("video"))
            videoFile(clip);
        else if (prefix == QLatin1String("audio"))
            audioFile();
        else
            documentFile();
    }

    // The file is tested first because a message may come without one; such a row counts as having
    // no thumbnail.
    bool hasThumbnail() const { return row_.message().file && row_.message().file->hasThumbnail; }

    // Shows the thumbnail when the message has one, else the full file, both looked up by message
    // id. Each way out restores the painter once, matching the single save.
    void imageFile(const QPainterPath& clip) {
        const auto source = hasThumbnail() ? MessageImages::Source::ChatThumb : MessageImages::Source::ChatFile;
        QPixmap px;
        if (s_.images)
            px = s_.images->pixmap(source, row_.message().id, l_.bubble.size(), s_.dpr);
        p_.save();
        p_.setClipPath(clip);
        if (!px.isNull()) {
            p_.drawPixmap(l_.bubble.topLeft(), px);
            p_.restore();
            return;
        }
        // Not here yet, or never: a box on the highest surface with a small ring while the address or the bytes
        // are on their way, the broken-picture icon once either failed.
        p_.fillRect(l_.bubble, rowColour(c_.surfaceContainerHighest));
        p_.restore();
        const QPoint centre = l_.bubble.center();
        // Without an image store nothing could ever arrive, so the row shows the broken picture
        // instead of a spinner that would never end.
        if (!s_.images || s_.images->unusable(source, row_.message().id)) {
            const QPixmap icon =
                kit::ui::IconFont::instance().pixmap(QStringLiteral("image-off"), 24, rowColour(c_.outline), s_.dpr);
            p_.drawPixmap(QRect(centre - QPoint(12, 12), QSize(24, 24)), icon);
            return;
        }
        paintRowSpinner(p_, QRect(centre - QPoint(9, 9), QSize(18, 18)), rowColour(c_.primary), s_.spinnerPhase);
        // The flag is raised here and never lowered, so a later row whose picture is ready can't
        // wipe out the answer of an earlier one in the same paint. Resetting it is up to the
        // caller.
        if (s_.pictureLoading)
            *s_.pictureLoading = true;
    }

    void videoFile(const QPainterPath& clip) {
        p_.save();
        p_.setClipPath(clip);
        p_.fillRect(l_.bubble, rowColour(c_.surfaceContainerHighest));
        // The service's still first, else the video's own first frame; the video itself plays only in the
        // player.
        const QString& id = row_.message().id;
        QPixmap px;
        if (s_.images) {
            if (hasThumbnail())
                px = s_.images->pixmap(MessageImages::Source::ChatThumb, id, l_.bubble.size(), s_.dpr);
            // The first frame is asked for when there is no thumbnail or the thumbnail turned out
            // unusable. While a thumbnail is still loading the box stays plain, which spares
            // working out the video's address for a frame that may not be needed.
            if (px.isNull() && (!hasThumbnail() || s_.images->unusable(MessageImages::Source::ChatThumb, id)))
                px = s_.images->videoFrame(id, l_.bubble.size(), s_.dpr);
        }
        if (!px.isNull())
            p_.drawPixmap(l_.bubble.topLeft(), px);
        p_.restore();
        const QRect circle(l_.bubble.center() - QPoint(28, 28), QSize(56, 56));
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(0, 0, 0, 110));
        p_.drawEllipse(circle);
        // The triangle's corners lie at x -8, 14 and -8, so its centre of gravity is about two
        // thirds of a pixel left of the circle's centre. Centring its bounding box instead would
        // make it look shifted to the left.
        QPainterPath play;
        play.moveTo(circle.center() + QPoint(-8, -12));
        play.lineTo(circle.center() + QPoint(14, 0));
        play.lineTo(circle.center() + QPoint(-8, 12));
        play.closeSubpath();
        p_.fillPath(play, Qt::white);
    }

    void audioFile() {
        const QString& id = row_.message().id;
        // True when the list's one audio player holds this message, also while it is paused; it
        // has nothing to do with who sent it. A paused row shows the play sign but keeps its
        // progress.
        const bool minePlaying = s_.playingAudio == id;
        p_.setPen(Qt::NoPen);
        p_.setBrush(rowColour(c_.primary));
        p_.drawEllipse(l_.audioButton);
        drawText(l_.audioButton, e_.body, rowColour(c_.onPrimary),
                 minePlaying && s_.audioPlaying ? QStringLiteral("❚❚") : QStringLiteral("▶"), Qt::AlignCenter);
        const QString name = row_.message().file ? row_.message().file->name : e_.fileFallback;
        drawText(l_.fileName, e_.small, rowColour(c_.onSurface),
                 QFontMetrics(e_.small).elidedText(name, Qt::ElideRight, l_.fileName.width()), Qt::AlignLeft);
        // In audio rows the file size rectangle is the track of the progress bar, and no size is
        // written.
        p_.fillRect(l_.fileSize, rowColour(c_.outlineVariant));
        if (minePlaying && s_.audioLen > 0) {
            QRect done = l_.fileSize;
            // The positive length tested above rules out a division by zero while the length is
            // unknown. At 15000 of 60000 a track of 120 pixels is filled for 30.
            done.setWidth(int(l_.fileSize.width() * double(s_.audioPos) / double(s_.audioLen)));
            p_.fillRect(done, rowColour(c_.primary));
        }
    }

    void documentFile() {
        drawText(l_.fileIcon, e_.body, rowColour(c_.primary), QStringLiteral("📄"), Qt::AlignCenter);
        // The fallback name covers two cases: no file at all here, and a file with an empty name
        // in the call below.
        const QString name = row_.message().file ? row_.message().file->name : e_.fileFallback;
        drawText(l_.fileName, e_.body, rowColour(c_.onSurface),
                 QFontMetrics(e_.body).elidedText(name.isEmpty() ? e_.fileFallback : name, Qt::ElideRight,
                                                  l_.fileName.width()),
                 Qt::AlignLeft | Qt::AlignVCenter);
        if (!l_.fileSize.isNull())
            drawText(
                l_.fileSize, e_.small, rowColour(c_.onSurfaceVariant),
                formatFileSize(row_.message().file ? std::optional<qint64>(row_.message().file->size) : std::nullopt),
                Qt::AlignLeft);
    }

    // A sticker has no bubble, so its quote gets a box of its own, 8 pixels larger on each side
    // than the quote's rectangle: 100 by 34 becomes 116 by 50.
    void sticker() {
        if (!l_.quote.isNull()) {
            p_.setPen(QPen(rowColour(c_.outlineVariant), 1));
            p_.setBrush(rowColour(c_.surface));
            p_.drawRoundedRect(l_.quote.adjusted(-8, -8, 8, 8), 10, 10);
            quote(l_.quote, rowColour(c_.onSurface));
        }
        // Pen and font are set again because quote leaves those of its last line on the painter.
        p_.setPen(rowColour(c_.onSurfaceVariant));
        p_.setFont(e_.body);
        paintMessageSticker(p_, l_.sticker, row_.message().text.value_or(QString()), e_.stickerFallback);
    }

    void text() {
        // The text bubble: the corner nearest the sender is nearly square.
        QPainterPath bubble;
        // The half pixel inset puts the 1 pixel border on pixel centres; on whole coordinates
        // antialiasing would smear it over two pixels.
        const QRectF b = QRectF(l_.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = 16, sq = 4;
        // Own bubbles have the small radius at the bottom right, others at the top left; the other
        // two corners are always 16. The path runs clockwise from just after the top left corner,
        // with each corner point as the curve's control point.
        const qreal tl = row_.mine ? r : sq, br = row_.mine ? sq : r;
        bubble.moveTo(b.left() + tl, b.top());
        bubble.lineTo(b.right() - r, b.top());
        bubble.quadTo(b.right(), b.top(), b.right(), b.top() + r);
        bubble.lineTo(b.right(), b.bottom() - br);
        bubble.quadTo(b.right(), b.bottom(), b.right() - br, b.bottom());
        bubble.lineTo(b.left() + r, b.bottom());
        bubble.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - r);
        bubble.lineTo(b.left(), b.top() + tl);
        bubble.quadTo(b.left(), b.top(), b.left() + tl, b.top());
        if (row_.mine) {
            p_.setPen(Qt::NoPen);
            p_.setBrush(rowColour(c_.primary));
        } else {
            p_.setPen(QPen(rowColour(c_.outlineVariant), 1));
            p_.setBrush(rowColour(c_.surface));
        }
        p_.drawPath(bubble);
        const QColor fg = row_.mine ? rowColour(c_.onPrimary) : rowColour(c_.onSurface);
        if (!l_.quote.isNull()) {
            quote(l_.quote, fg);
            QColor rule = fg;
            rule.setAlphaF(0.2);
            p_.fillRect(l_.quoteRule, rule);
        }
        drawText(l_.text, e_.body, fg, row_.message().text.value_or(QString()),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere);
        linkPreview();
    }

    // Paints the empty card even while the store has no data for the link, so the room the layout
    // kept for it doesn't look like a gap. A missing picture leaves the card's ground showing and
    // doesn't raise the loading flag.
    void linkPreview() {
        if (l_.preview.isNull() || !row_.link() || !s_.previews)
            return;
        const LinkPreviewData* data = s_.previews->preview(*row_.link());
        QPainterPath card;
        card.addRoundedRect(l_.preview, 10, 10);
        p_.fillPath(card, rowColour(c_.surfaceContainerLow));
        if (!data)
            return;
        if (!l_.previewImage.isNull() && data->image && s_.images) {
            const QPixmap px =
                s_.images->pixmap(MessageImages::Source::Preview, *data->image, l_.previewImage.size(), s_.dpr);
            if (!px.isNull()) {
                p_.save();
                p_.setClipPath(card);
                p_.drawPixmap(l_.previewImage.topLeft(), px);
                p_.restore();
            }
        }
        QFont titleFont = e_.body;
        titleFont.setWeight(QFont::DemiBold);
        if (!l_.previewTitle.isNull())
            drawText(l_.previewTitle, titleFont, rowColour(c_.onSurface),
                     elideToLines(titleFont, data->title.value_or(QString()), l_.previewTitle.width(), 2),
                     Qt::AlignLeft | Qt::AlignTop);
        if (!l_.previewDescription.isNull())
            drawText(l_.previewDescription, e_.small, rowColour(c_.onSurfaceVariant),
                     elideToLines(e_.small, data->description.value_or(QString()), l_.previewDescription.width(), 2),
                     Qt::AlignLeft | Qt::AlignTop);
        // Shows the host alone, taken from the preview's own address, not from the link in the
        // message.
        drawText(l_.previewHost, e_.small, rowColour(c_.outline), QUrl(data->url).host(), Qt::AlignLeft);
    }

    // Paints the reaction chips, then the add and who buttons where the layout has them. Chips the
    // user took part in get the primary border and the container's fill.
    void reactionBar() {
        QFont countFont = smallBold_;
        countFont.setPixelSize(12);
        for (const ReactionChipBox& chip : l_.chips) {
            p_.setPen(QPen(chip.mine ? rowColour(c_.primary) : rowColour(c_.outlineVariant), 1));
            p_.setBrush(chip.mine ? rowColour(c_.primaryContainer) : rowColour(c_.surface));
            p_.drawRoundedRect(QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
            const int emojiW = QFontMetrics(e_.emoji15).horizontalAdvance(chip.emoji);
            drawText(QRect(chip.rect.left() + 8, chip.rect.top(), emojiW, chip.rect.height()), e_.emoji15,
                     rowColour(c_.onSurface), chip.emoji, Qt::AlignVCenter | Qt::AlignLeft);
            // On a chip of one's own the count changes with the theme, since it stands on
            // primaryContainer: the container's text colour in dark themes, primary in light ones.
            const QColor count = chip.mine ? (t_.isDark() ? rowColour(c_.onPrimaryContainer) : rowColour(c_.primary))
                                           : rowColour(c_.onSurfaceVariant);
            // The count follows the emoji after 4 pixels, so an emoji 18 wide puts it 30 from the
            // chip's left edge. The rectangle is as wide as the whole chip and runs past its right
            // edge, which keeps the number from being cut off by it.
            drawText(QRect(chip.rect.left() + 8 + emojiW + 4, chip.rect.top(), chip.rect.width(), chip.rect.height()),
                     countFont, count, QString::number(chip.count), Qt::AlignVCenter | Qt::AlignLeft);
        }
        for (const auto& [r, glyph] :
             {std::pair{l_.reactionAdd, QStringLiteral("☺+")}, std::pair{l_.reactionWho, QStringLiteral("👤")}}) {
            if (r.isNull())
                continue;
            p_.setPen(QPen(rowColour(c_.outlineVariant), 1));
            p_.setBrush(rowColour(c_.surface));
            p_.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
            drawText(r, e_.small, rowColour(c_.onSurfaceVariant), glyph, Qt::AlignCenter);
        }
    }

    // Around the piece the keyboard is on: a reaction chip, add, who, or the bubble.
    void focusRing() {
        p_.setPen(QPen(rowColour(c_.primary), 2));
        p_.setBrush(Qt::NoBrush);
        // Made an int so that part, which is -1 for the bubble, is compared as a signed number.
        const int chips = int(l_.chips.size());
        const int part = s_.focusPart;
        // Parts count through the chips, then add, then who: with 3 chips, 0 to 2 are chips, 3 is
        // add and 4 is who. Anything else, or a button the layout left out, puts the ring around
        // the bubble, so a part left over from a longer bar can't read past the chips.
        if (part >= 0 && part < chips)
            p_.drawRoundedRect(QRectF(l_.chips[std::size_t(part)].rect).adjusted(-2, -2, 2, 2), 15, 15);
        else if (part == chips && !l_.reactionAdd.isNull())
            p_.drawEllipse(QRectF(l_.reactionAdd).adjusted(-2, -2, 2, 2));
        else if (part == chips + 1 && !l_.reactionWho.isNull())
            p_.drawEllipse(QRectF(l_.reactionWho).adjusted(-2, -2, 2, 2));
        else
            p_.drawRoundedRect(QRectF(l_.bubble).adjusted(-3, -3, 3, 3), 14, 14);
    }

    QPainter& p_;
    QRect rect_;
    const MessageRow& row_;
    const MessageLayout& l_;
    const MessageLayoutEnv& e_;
    // Const, yet the loading flag can still be set, because the state holds a pointer to it.
    const RowPaintState& s_;
    const kit::theme::ThemeData& t_;
    // Refers into t_ and must stay declared after it, since members are initialised in the order
    // of their declaration.
    const kit::theme::ColorScheme& c_;
    QFont smallBold_;
};

} // namespace

// The painter object lives for this one statement, so the references it holds stay valid
// throughout, and p comes back with the state it had.
void paintMessageRow(QPainter& p, const QRect& rect, const MessageRow& row, const MessageLayout& layout,
                     const MessageLayoutEnv& env, const RowPaintState& state) {
    RowPainter(p, rect, row, layout, env, state).paint();
}

} // namespace vl

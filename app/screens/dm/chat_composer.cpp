/*
 * Builds the writing area of a chat: a text field that grows with its content, a row above it
 * quoting the message being answered, buttons for attaching, stickers and sending, and a panel
 * with a grid of stickers. The field holds its text to a length limit and turns keys, clicks and
 * pastes into signals. ChatComposer passes those on through the callbacks in actions_, and
 * takeText hands over the text to be sent. What the composer shows comes in through setState,
 * whose values are kept in fields that refresh reads whenever state, language or theme changes. A
 * locked composer makes the field read-only, disables its buttons and hides the reply row.
 */
#include "app/screens/dm/chat_composer.h"

#include "app/chat/chat_stickers.h"
#include "app/screens/dm/widgets/reply_quote.h"
#include "app/screens/dm/widgets/sticker_image.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

using kit::theme::currentTheme;

QToolButton* iconButton(QWidget* parent, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumSize(36, 36);
    button->setIconSize(QSize(22, 22));
    kit::ui::drawFocusRing(button, 18);
    return button;
}

// One sticker of the panel: its picture, keyboard reachable.
class StickerCell : public QAbstractButton {
public:
    // The id is decoded as Latin-1 but the label as UTF-8, so only the label can carry text
    // outside Latin-1. The id also ends up in the object name, which keeps cells distinguishable.
    StickerCell(const ChatSticker& sticker, QWidget* parent)
        : QAbstractButton(parent), id_(QString::fromLatin1(sticker.id)) {
        setObjectName(QStringLiteral("sticker_") + id_);
        setAccessibleName(QString::fromUtf8(sticker.label));
        setToolTip(QString::fromUtf8(sticker.label));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(56, 56);
        ring_ = new kit::ui::FocusRing(this);
    }
    const QString& id() const { return id_; }

protected:
    // The picture is a centred square 8 pixels smaller than the shorter side: a cell of 90 by 76
    // gives a side of 68, drawn at x 11 and y 4.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            painter.fillRect(rect(), QColor::fromRgba(currentTheme().colors.surfaceContainerHigh));
        const int side = qMin(width(), height()) - 8;
        paintSticker(painter, QRect((width() - side) / 2, (height() - side) / 2, side, side), id_, accessibleName());
        // The ring child serves here as the flag for keyboard focus. The outline is inset by 1
        // pixel because a pen 2 pixels wide straddles its path and would otherwise be cut off at
        // the cell's edge.
        if (ring_->isVisible()) {
            painter.setPen(QPen(QColor::fromRgba(currentTheme().colors.primary), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }
    // Painting depends on underMouse(), so entering and leaving must each schedule a repaint for
    // the hover background to follow the pointer.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QString id_;
    kit::ui::FocusRing* ring_;
};

} // namespace

// ---- ComposerField ----

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("chat_field"));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(6);
    // Catches every change of the text, however it was made, so length, height and the edited
    // signal are handled in one place.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        QString current = toPlainText();
        if (current.size() > kMaxLength) {
            // setPlainText fires textChanged again before it returns. The flag keeps that nested
            // run from emitting edited; the outer run then reports the shortened text once.
            programmatic_ = true;
            const QTextCursor keep = textCursor();
            setPlainText(current.left(kMaxLength));
            QTextCursor end = textCursor();
            end.setPosition(qMin(keep.position(), kMaxLength));
            setTextCursor(end);
            programmatic_ = false;
            current = toPlainText();
        }
        fitHeight();
        if (!programmatic_)
            emit edited(current);
    });
    kit::ui::drawFocusRing(this, 8);
    fitHeight();
}

// Counts lines as laid out, so wrapping is included: three paragraphs of which the second wraps
// once give 1 + 2 + 1 = 4. A block without a finished layout reports none and is counted as one.
int ComposerField::lineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    return qMax(1, lines);
}

void ComposerField::fitHeight() {
    // With a line spacing of 20 and a frame width of 1, the extra is 12 + 2 + 4 = 18, so three
    // lines need 78 pixels. In a window 600 high the limit is 300: 14 lines still fit at 298,
    // while 15 would need 318 and scroll instead. In a very low window the limit stays at three
    // lines' worth.
    const int line = fontMetrics().lineSpacing();
    const int frame = static_cast<int>(document()->documentMargin() * 2) + frameWidth() * 2 + 4;
    // Grows with the text; past half the room's height it scrolls instead of pushing the list away.
    int limit = 10000;
    if (QWidget* room = window())
        limit = qMax(line * 3, room->height() / 2);
    setFixedHeight(qMin(limit, lineCount() * line + frame));
}

QSize ComposerField::sizeHint() const { return {200, height()}; }
QSize ComposerField::minimumSizeHint() const { return {60, fontMetrics().lineSpacing() + 16}; }

// A new width wraps the text differently, so the height is worked out again once the base class
// has taken the new size. The resize this may cause settles as soon as the height comes out
// unchanged.
void ComposerField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

// Enter submits and Shift+Enter falls through to the base class as a line break. Only Shift is
// tested, so Enter on the keypad or together with Ctrl submits as well.
void ComposerField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        // A read-only field still swallows the key, but sends no signal.
        if (!isReadOnly())
            emit submitted();
        event->accept();
        return;
    }
    if (enter && isReadOnly())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A paste is held to the same limit as typing, and only what fits goes in.
    const QTextCursor cursor = textCursor();
    const int replaced = cursor.selectionEnd() - cursor.selectionStart();
    // Selected text will be replaced, so its length counts as free space. With the text 10
    // characters below the limit and 5 of them selected, 15 may go in.
    const int room = qMax(0, kMaxLength - (static_cast<int>(toPlainText().size()) - replaced));
    QString text = source->text();
    if (text.size() <= room) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Never split a surrogate pair at the cut.
    int keep = room;
    // Reading at keep - 1 stays in range because the text is longer than room here. If the limit
    // of 15 falls between the two halves of an emoji, 14 characters are kept.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    insertPlainText(text.left(keep));
    ensureCursorVisible();
    // Sent after the insertion, so a listener already finds the shortened paste in the field.
    emit clipped();
}

// Emitted before the base class places the cursor, and also while the field is read-only.
void ComposerField::mousePressEvent(QMouseEvent* event) {
    emit tapped();
    QPlainTextEdit::mousePressEvent(event);
}

// ---- ChatComposer ----

ChatComposer::ChatComposer(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("chat_composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 6);
    column->setSpacing(4);

    replyRow_ = new QWidget(this);
    replyRow_->setObjectName(QStringLiteral("reply_row"));
    auto* replyLayout = new QHBoxLayout(replyRow_);
    replyLayout->setContentsMargins(4, 0, 0, 0);
    quote_ = new ReplyQuote(QString(), QString(), QColor(), {}, replyRow_);
    cancelReply_ = iconButton(replyRow_, QStringLiteral("reply_cancel"));
    // Any callback in actions_ may be left empty, so each one is tested before it is called.
    connect(cancelReply_, &QToolButton::clicked, this, [this] {
        if (actions_.cancelReply)
            actions_.cancelReply();
    });
    replyLayout->addWidget(quote_, 1);
    replyLayout->addWidget(cancelReply_, 0, Qt::AlignTop);
    replyRow_->hide();
    column->addWidget(replyRow_);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    attach_ = iconButton(this, QStringLiteral("chat_attach"));
    connect(attach_, &QToolButton::clicked, this, [this] {
        if (actions_.attach)
            actions_.attach();
    });
    stickers_ = iconButton(this, QStringLiteral("sticker_toggle"));
    connect(stickers_, &QToolButton::clicked, this, [this] {
        if (actions_.stickers)
            actions_.stickers();
    });
    field_ = new ComposerField(this);
    // Edits are passed on only while the composer is unlocked, so a change of the text under lock
    // does not reach the changed callback.
    connect(field_, &ComposerField::edited, this, [this](const QString& text) {
        if (!locked_ && actions_.changed)
            actions_.changed(text);
    });
    connect(field_, &ComposerField::clipped, this, [this] {
        kit::ui::SnackBarOptions notice;
        notice.text = currentLocalizations().chatPasteTooLong(QString::number(ComposerField::kMaxLength));
        notice.durationMs = 4000;
        // Shown while the member is still writing: above the composer, not over its buttons.
        notice.keepClearOf = this;
        kit::ui::showSnackBar(QPointer<QWidget>(window()), notice);
    });
    connect(field_, &ComposerField::submitted, this, [this] {
        if (!locked_ && actions_.send)
            actions_.send();
    });
    connect(field_, &ComposerField::tapped, this, [this] {
        if (actions_.fieldTapped)
            actions_.fieldTapped();
    });
    send_ = iconButton(this, QStringLiteral("chat_send"));
    connect(send_, &QToolButton::clicked, this, [this] {
        if (!locked_ && actions_.send)
            actions_.send();
    });
    row->addWidget(attach_, 0, Qt::AlignBottom);
    row->addWidget(stickers_, 0, Qt::AlignBottom);
    row->addWidget(field_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);

    // refresh touches all the widgets created above without null checks, so these bindings must
    // stay at the end of the constructor.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { refresh(); });
}

// An absent label means that no reply is being written; an absent text with a label present is
// shown as an empty quote.
void ChatComposer::setState(std::optional<QString> replyLabel, std::optional<QString> replyText, bool stickerOpen,
                            bool frozen, bool isOperator) {
    replyLabel_ = std::move(replyLabel);
    replyText_ = std::move(replyText);
    stickerOpen_ = stickerOpen;
    // Freezing binds ordinary members only: a frozen channel locks the composer for them and
    // leaves it open for an operator.
    locked_ = frozen && !isOperator;
    refresh();
}

// Returns the trimmed text and empties the field in the same step. If only whitespace was typed,
// the result is empty and the field is left as it is, so callers must expect an empty string.
QString ChatComposer::takeText() {
    const QString text = field_->text().trimmed();
    if (!text.isEmpty())
        field_->clear();
    return text;
}

// Reapplies everything that depends on state, language or theme, and can be run at any time
// because it reads the current values and keeps none of its own.
void ChatComposer::refresh() {
    const AppLocalizations& l = currentLocalizations();
    const auto& t = currentTheme();
    const QColor primary = QColor::fromRgba(t.colors.primary);
    const QColor muted = QColor::fromRgba(t.colors.onSurfaceVariant);
    auto& icons = kit::ui::IconFont::instance();

    // A lock hides the reply without dropping it: the label stays stored, and the row returns once
    // setState unlocks with a label.
    const bool showReply = replyLabel_.has_value() && !locked_;
    replyRow_->setVisible(showReply);
    if (showReply) {
        quote_->set(*replyLabel_, replyText_.value_or(QString()));
        quote_->setColor(primary);
    }
    cancelReply_->setIcon(icons.icon(QStringLiteral("x"), muted, 18));
    cancelReply_->setToolTip(l.chatCancelReply());
    cancelReply_->setAccessibleName(l.chatCancelReply());

    attach_->setIcon(icons.icon(QStringLiteral("paperclip"), muted, 22));
    attach_->setToolTip(l.chatAttach());
    attach_->setAccessibleName(l.chatAttach());
    stickers_->setIcon(stickerOpen_ ? icons.icon(QStringLiteral("keyboard"), primary, 22)
                                    : icons.icon(QStringLiteral("smile"), muted, 22));
    stickers_->setToolTip(l.chatStickers());
    stickers_->setAccessibleName(l.chatStickers());
    send_->setIcon(icons.icon(QStringLiteral("send-horizontal"), primary, 22));
    send_->setToolTip(l.chatSend());
    send_->setAccessibleName(l.chatSend());
    // The attach and sticker handlers don't test the lock themselves, so disabling their buttons
    // is what stops them. The cancel button is left out because its row is hidden under lock.
    for (QToolButton* b : {attach_, stickers_, send_})
        b->setEnabled(!locked_);

    // The lock outranks a pending reply, so a locked member reads why writing is impossible rather
    // than an invitation to reply.
    const QString hint = locked_                   ? l.chatOnlyOperators()
                         : replyLabel_.has_value() ? l.chatWriteReply()
                                                   : l.chatTypeMessage();
    field_->setPlaceholderText(hint);
    field_->setAccessibleName(hint);
    field_->setReadOnly(locked_);
}

// ---- StickerPanel ----

StickerPanel::StickerPanel(std::function<void(const QString&)> pick, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sticker_panel"));
    setFixedHeight(260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(6);
    int i = 0;
    for (const auto& sticker : kChatStickers) {
        auto* cell = new StickerCell(sticker, inner);
        cell->setFixedHeight(76);
        // Both the id and the pick callback are copied into each handler, so neither depends on
        // this constructor's locals. pick is called without a test and must therefore be set.
        const QString id = cell->id();
        connect(cell, &QAbstractButton::clicked, this, [pick, id] { pick(id); });
        // Fills four columns row by row: the sticker with index 5 lands in row 1, column 1.
        grid->addWidget(cell, i / 4, i % 4);
        ++i;
    }
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        // A plain QWidget subclass paints a style sheet background only with this attribute. The
        // selector uses the object name set above, so the colour applies to the panel and is not
        // inherited by the widgets inside; renaming one requires renaming the other.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#sticker_panel { background: %1; }")
                          .arg(QColor::fromRgba(t.colors.surfaceContainerLow).name()));
    });
}

} // namespace vl

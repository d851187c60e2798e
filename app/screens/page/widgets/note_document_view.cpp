/*
 * Turns the JSON of a note into a column of Qt widgets. The text is first parsed into a list of
 * block objects; NoteDocumentView keeps a copy of them and passes it to a short-lived BlockBuilder
 * for each drawing. The builder picks a widget by block type, adds it to the column and then
 * descends into the block's children, indented below it. Inline text becomes escaped HTML for rich
 * text labels, and a clicked link has to pass noteLinkTarget before it opens. Web pictures are
 * loaded by a detached coroutine that checks a life token before it touches its widget again,
 * while other picture urls go to AuthImage.
 */
#include "app/screens/page/widgets/note_document_view.h"

#include "app/config/app_config.h"
#include "app/images/auth_image.h"
#include "app/images/image_decoder.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/widgets/widget_style.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"
#include "kit/json/json_reader.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <boost/json/parse.hpp>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

using kit::theme::rgba;

// Malformed text gives nullopt instead of an exception, so callers can treat it like a note
// without content. The parser gets only a view of the bytes, so the UTF-8 copy has to stay a named
// local until it returns.
std::optional<boost::json::value> parseJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    try {
        return kit::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
}

QString str(const boost::json::string& s) { return kit::toQString(s); }

bool mark(const boost::json::object& styles, const char* key) { return design::isOn(styles, key); }

// Collects text depth first and appends it to out without separators: a text "a" followed by a
// link whose content holds the text "b" gives "ab". Items that are not objects are skipped, and a
// content value that is neither string nor array, such as a table's object or null, adds nothing.
void plainTextOf(const boost::json::value& content, QString& out) {
    if (content.is_string()) {
        out += str(content.get_string());
        return;
    }
    if (!content.is_array())
        return;
    for (const auto& item : content.get_array()) {
        if (!item.is_object())
            continue;
        const auto& map = item.get_object();
        if (const auto* text = map.if_contains("text"); text && text->is_string())
            out += str(text->get_string());
        if (const auto* inner = map.if_contains("content"))
            plainTextOf(*inner, out);
    }
}

// What a run of text inherits from its surroundings while spans recurses. The colours stay the
// same throughout one call; link is switched on only in the copy used for a link's inner content.
struct SpanStyle {
    bool link = false;
    QString linkColour;
    QString codeBackground;
};

// Appends HTML for inline content to html. Text from the note has to be escaped before it goes in,
// because the result is shown as rich text and would otherwise be read as markup.
void spans(const boost::json::value& content, const SpanStyle& style, QString& html) {
    if (content.is_string()) {
        // Escaping comes before the line breaks are put in, since the other order would escape the
        // break tags too. The text "a<b", a newline and "c" becomes "a&lt;b<br>c".
        const QString text =
            str(content.get_string()).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += style.link ? QStringLiteral("<span style=\"color:%1; text-decoration: underline;\">%2</span>")
                                 .arg(style.linkColour, text)
                           : text;
        return;
    }
    if (!content.is_array())
        return;
    for (const auto& item : content.get_array()) {
        if (!item.is_object())
            continue;
        const auto& map = item.get_object();
        // Links are handled before the text check, so an item of type link is written as an anchor
        // even when it also has a text key.
        if (design::text(map, "type") == QStringLiteral("link")) {
            const QString href = design::text(map, "href").value_or(QString());
            // A copy, so that the items after this link are not drawn as links.
            SpanStyle inner = style;
            inner.link = true;
            // Escaping the href keeps a quote in it from ending the attribute. The scheme is not
            // checked here; that happens on the click, in noteLinkTarget.
            html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">")
                        .arg(href.toHtmlEscaped(), style.linkColour);
            if (const auto* c = map.if_contains("content"))
                spans(*c, inner, html);
            html += QStringLiteral("</a>");
            continue;
        }
        if (const auto* text = map.if_contains("text")) {
            const QString body = design::textForm(text).value_or(QString()).toHtmlEscaped().replace(
                QLatin1Char('\n'), QStringLiteral("<br>"));
            QStringList css;
            if (const auto* s = map.if_contains("styles"); s && s->is_object()) {
                const auto& marks = s->get_object();
                if (mark(marks, "bold"))
                    css << QStringLiteral("font-weight:700");
                if (mark(marks, "italic"))
                    css << QStringLiteral("font-style:italic");
                // All lines go into one declaration, because a second text-decoration would
                // replace the first. Underline and strike together give "text-decoration:underline
                // line-through".
                QStringList lines;
                if (mark(marks, "underline"))
                    lines << QStringLiteral("underline");
                if (mark(marks, "strike"))
                    lines << QStringLiteral("line-through");
                // Struck text inside a link would otherwise name only line-through and lose the
                // link's underline.
                if (style.link && !lines.contains(QStringLiteral("underline")))
                    lines << QStringLiteral("underline");
                if (!lines.isEmpty())
                    css << QStringLiteral("text-decoration:") + lines.join(QLatin1Char(' '));
                if (mark(marks, "code"))
                    css << QStringLiteral("font-family:monospace; background-color:%1").arg(style.codeBackground);
            }
            if (style.link)
                css << QStringLiteral("color:%1").arg(style.linkColour);
            html += css.isEmpty()
                        ? body
                        : QStringLiteral("<span style=\"%1\">%2</span>").arg(css.join(QLatin1Char(';')), body);
            continue;
        }
        // An item that is neither a link nor a text is looked through: only its nested content is
        // written, with the surrounding style unchanged.
        if (const auto* c = map.if_contains("content"))
            spans(*c, style, html);
    }
}

// Gives a reference into the block, or to one shared empty object when props is missing or not an
// object. Callers can look up keys without a null check, but must not keep the reference longer
// than the block.
const boost::json::object& propsOf(const NoteBlock& block) {
    static const boost::json::object empty;
    const auto* props = block.if_contains("props");
    return props && props->is_object() ? props->get_object() : empty;
}

// A block whose type is missing or has no text form counts as a paragraph.
QString typeOf(const NoteBlock& block) {
    return design::textForm(block.if_contains("type")).value_or(QStringLiteral("paragraph"));
}

// Missing content becomes a JSON null, which spans and plainTextOf both take as nothing to write.
const boost::json::value& contentOf(const NoteBlock& block) {
    static const boost::json::value none;
    const auto* content = block.if_contains("content");
    return content ? *content : none;
}

// 16 * 1024 * 1024 = 16777216 bytes, used as the size limit of one web picture in
// notePictureFetchOptions.
constexpr qint64 kMaxNotePictureBytes = 16 * 1024 * 1024;

// Loads a picture from the web; takes no space until it arrives, and none when it fails. Decoded off the
// window's thread at the width it is shown at (again, larger, when it is shown wider); one past the pixel
// bound fails like any other.
// Properties for tests: "settled" once the fetch and the decode ended either way, "decodedSize" the size of
// the image kept.
class NetworkPicture : public QWidget {
public:
    // The signal is connected before loading starts, so no change of the picture can be missed.
    // The coroutine runs detached from the widget and relies on guard_ to notice that the widget
    // has gone.
    NetworkPicture(const QUrl& url, const std::shared_ptr<LinkPreviewApi>& api, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("notePicture"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        QObject::connect(&picture_, &ScaledPicture::changed, this, [this] { settle(); });
        kit::startDetached("pages", load(url.toString(), api));
    }
    bool hasHeightForWidth() const override { return true; }
    // Scales the height with the width but never beyond the picture's own height. A picture of 800
    // x 400 gives 200 at width 400, and 400 rather than 800 at width 1600. The early return also
    // keeps the division from meeting a zero width, and the 64-bit product cannot overflow for
    // large pictures.
    int heightForWidth(int w) const override {
        const QSize own = picture_.size();
        if (!shows())
            return 0;
        return int(qMin<qint64>(own.height(), qint64(w) * own.height() / own.width()));
    }

protected:
    // Bytes that arrived while the widget was hidden were not decoded, because askPicture does
    // nothing then; this asks for them.
    void showEvent(QShowEvent*) override { askPicture(); }
    // The height is fixed, so it has to be set again for every new width. This does not loop: the
    // height depends on the width alone, so the resize it causes computes the same value.
    void resizeEvent(QResizeEvent*) override {
        if (shows())
            setFixedHeight(heightForWidth(width()));
        askPicture();
    }
    void paintEvent(QPaintEvent*) override {
        // An image let go for the decode budget comes back when the picture is painted again.
        if (picture_.image().isNull()) {
            askPicture();
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target comes from the picture's own size, not from that of the decoded image, which
        // may be smaller. It is anchored top left: an 800 x 400 picture in a widget of 1600 x 400
        // is drawn at 800 x 400 with the right half left empty.
        QSizeF size = picture_.size();
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        QPainterPath clip;
        clip.addRoundedRect(target, 8, 8);
        painter.setClipPath(clip);
        painter.drawImage(target, picture_.image());
    }

private:
    // The parameters are taken by value because the coroutine outlives the constructor call that
    // passes them. The token is taken before the first suspension, while the widget certainly
    // exists.
    QCoro::Task<void> load(QString address, std::shared_ptr<LinkPreviewApi> api) {
        const kit::LifeToken alive = guard_.token();
        std::optional<QByteArray> bytes;
        try {
            auto fetching = api->fetchImage(address);
            bytes = co_await std::move(fetching);
        } catch (const std::exception& e) {
            // Refused hosts, time-outs and failed answers alike: the picture takes no space.
            qInfo().noquote() << "[pages] note picture failure:" << e.what();
        }
        // The widget may have been destroyed during the wait. No member may be touched before this
        // check, which is why the handler above only logs.
        if (!alive)
            co_return;
        // A failed fetch and an empty answer end alike: without a picture settle gives height 0,
        // and "settled" is set so that a test does not wait forever.
        if (!bytes || bytes->isEmpty()) {
            settle();
            co_return;
        }
        picture_.setBytes(*bytes);
        askPicture();
    }
    // Fitted inside the width: the width is what the picture is decoded for.
    void askPicture() {
        // Asks in device pixels so that the picture stays sharp on scaled screens: a width of 300
        // at a ratio of 1.5 asks for 450. While the widget is hidden or has no width nothing is
        // asked; the show and resize events ask again.
        if (isVisible() && width() > 0)
            picture_.show(QSize(qRound(width() * devicePixelRatioF()), 0), Qt::KeepAspectRatio, this);
    }
    // Decoded once and not refused: its own size stays known while its image is let go for the budget.
    bool shows() const { return !picture_.refused() && !picture_.size().isEmpty(); }
    // Reached from a failed load and from each change of the picture, so it has to work with and
    // without an image. The height is worked out anew each time and is 0 when there is nothing to
    // show.
    void settle() {
        setFixedHeight(heightForWidth(width()));
        setProperty("decodedSize", picture_.image().size());
        setProperty("settled", true);
        update();
    }

    ScaledPicture picture_;
    kit::LifeGuard guard_;
};

// Holds a stored picture and opens the viewer. Sized by the picture inside: a push button's own hint is that
// of an empty caption, one line high, and its fixed height squeezed the picture into that line.
class NotePictureButton final : public QPushButton {
public:
    explicit NotePictureButton(QWidget* parent) : QPushButton(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    // Lets a layout make the button narrower than the picture, so a wide picture shrinks with the
    // note instead of forcing its width on it.
    QSize minimumSizeHint() const override { return {1, 1}; }
};

// Builds the widgets of one document for one theme. It keeps references to the container and the
// theme, so it must not outlive the call it is made for, and callbacks that stay with the widgets
// must not capture it.
class BlockBuilder {
public:
    BlockBuilder(kit::ProviderContainer& container, const kit::theme::ThemeData& theme,
                 std::shared_ptr<LinkPreviewApi> pictures)
        : container_(container), theme_(theme), pictures_(std::move(pictures)) {
        style_.linkColour = rgba(theme.colors.primary).name();
        // A surfaceContainerHigh of 0 counts as not set, and code marks then take the plain
        // surface colour.
        style_.codeBackground =
            rgba(theme.colors.surfaceContainerHigh ? theme.colors.surfaceContainerHigh : theme.colors.surface).name();
    }

    // Consecutive numbered items count up and any other type resets the count: two numbered items,
    // a paragraph and another numbered item show 1., 2. and then 1. again. Nested blocks come
    // through a call of their own, so they count from 1 without disturbing the outer list.
    void addSiblings(QVBoxLayout* layout, const QList<const NoteBlock*>& blocks, int level) {
        int number = 0;
        for (const NoteBlock* block : blocks) {
            const QString type = typeOf(*block);
            number = type == QLatin1String("numberedListItem") ? number + 1 : 0;
            addBlock(layout, *block, level, number);
        }
    }

private:
    // Expects HTML that is already escaped and wraps it in a block with the line height, struck
    // through on request. The label has no parent yet; the layout it is added to gives it one.
    QLabel* richLabel(const QString& html, int size, int weight, const QColor& colour, bool strike = false) {
        auto* label = new QLabel;
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // With this off, a click only emits linkActivated, so the handler below decides whether
        // the address may open. Turned on, Qt would open the address itself without asking
        // noteLinkTarget.
        label->setOpenExternalLinks(false);
        label->setText(QStringLiteral("<div style=\"line-height:155%;%1\">%2</div>")
                           .arg(strike ? QStringLiteral(" text-decoration: line-through;") : QString(), html));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                                 .arg(colour.name())
                                 .arg(size)
                                 .arg(weight));
        QObject::connect(label, &QLabel::linkActivated, label, [](const QString& href) {
            if (const auto url = noteLinkTarget(href))
                openExternal(*url);
        });
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        return label;
    }

    QString html(const boost::json::value& content) const {
        return noteSpansHtml(content, style_.linkColour, style_.codeBackground);
    }

    // Builds the view for the block's own content, adds it, and only then adds the children, so
    // they end up below it. A type without a branch of its own is drawn as a paragraph, so its
    // text is still shown.
    void addBlock(QVBoxLayout* layout, const NoteBlock& block, int level, int number) {
        const QString type = typeOf(block);
        const auto& props = propsOf(block);
        const auto& body = theme_.textStyle(kit::theme::TextRole::BodyMedium);
        const QColor text = rgba(theme_.colors.onSurface);
        const QColor secondary = rgba(theme_.colors.onSurfaceVariant);
        QWidget* view = nullptr;

        if (type == QLatin1String("image")) {
            const QString url = design::textForm(props.if_contains("url")).value_or(QString());
            if (url.isEmpty())
                return; // nothing, not even the children
            const QString caption = design::textForm(props.if_contains("caption")).value_or(QString());
            auto* box = new QWidget;
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(0, 4, 0, 4);
            l->setSpacing(4);
            // The prefix decides who loads the picture. Everything that does not start with one of
            // these two schemes, compared case-sensitively, is handed to AuthImage as a stored
            // file.
            if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
                l->addWidget(new NetworkPicture(QUrl(url), pictures_, box));
            } else {
                auto* button = new NotePictureButton(box);
                button->setObjectName(QStringLiteral("noteImage"));
                button->setStyleSheet(
                    QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
                button->setCursor(Qt::PointingHandCursor);
                // The picture covers the whole button, so the ring lies over it.
                new kit::ui::RingOverlay(button);
                // Named by its caption, else as a picture in the member's language.
                if (caption.isEmpty())
                    bindText(
                        button, [](const AppLocalizations& l) { return l.pageImage(); },
                        [button](const QString& name) { button->setAccessibleName(name); });
                else
                    button->setAccessibleName(caption);
                auto* inner = new QVBoxLayout(button);
                inner->setContentsMargins(0, 0, 0, 0);
                auto* image = new AuthImage(container_, url, ImageFit::Contain, button);
                // The image covers the button, so without this it would be the one to receive the
                // mouse events and clicks might not open the viewer.
                image->setAttribute(Qt::WA_TransparentForMouseEvents);
                inner->addWidget(image);
                // The click handler lives as long as the button, long after this builder is gone,
                // so it copies a pointer to the container instead of capturing the builder. The
                // container has to outlive the button.
                auto* container = &container_;
                QObject::connect(button, &QPushButton::clicked, button, [button, container, url] {
                    kit::startDetached("pages", showAuthImageViewer(button->window(), *container, url));
                });
                // As wide as the picture, up to the note's width; as high as the picture at that width.
                l->addWidget(button, 0, Qt::AlignLeft);
            }
            if (!caption.isEmpty()) {
                auto* c = kit::ui::makePlainLabel(caption, box);
                c->setProperty("textRole", "bodySmall");
                c->setWordWrap(true);
                l->addWidget(c);
            }
            view = box;
        } else if (type == QLatin1String("divider")) {
            auto* line = new QFrame;
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme_.colors.outlineVariant).name()));
            view = line;
        } else if (type == QLatin1String("codeBlock")) {
            auto* code = kit::ui::makePlainLabel(blockPlainText(block));
            code->setObjectName(QStringLiteral("noteCode"));
            code->setWordWrap(true);
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            code->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 12.5px; color: %1; background: %2; "
                                               "border-radius: 8px; padding: 10px;")
                                    .arg(text.name(), rgba(theme_.colors.surfaceContainerLow).name()));
            view = code;
        } else if (type == QLatin1String("table")) {
            view = table(contentOf(block), body.size, text);
        } else if (type == QLatin1String("heading")) {
            // Without a numeric level the heading counts as level 1. Fractions are cut off, so 2.7
            // is drawn as level 2.
            double level1 = 1;
            if (const auto* v = props.if_contains("level"); v && v->is_number())
                level1 = std::trunc(v->to_number<double>());
            // Levels of 1 and below share the largest style, and 3 and above share the smallest,
            // so a level 5 heading looks like a level 3 one.
            const auto role = level1 <= 1   ? kit::theme::TextRole::TitleLarge
                              : level1 == 2 ? kit::theme::TextRole::TitleMedium
                                            : kit::theme::TextRole::LabelLarge;
            const auto& ts = theme_.textStyle(role);
            auto* label = richLabel(html(contentOf(block)), ts.size, qMax(ts.weight, 600), text);
            label->setObjectName(QStringLiteral("noteHeading%1")
                                     .arg(role == kit::theme::TextRole::TitleLarge    ? 1
                                          : role == kit::theme::TextRole::TitleMedium ? 2
                                                                                      : 3));
            label->setContentsMargins(0, 8, 0, 2);
            view = label;
        } else if (type == QLatin1String("bulletListItem") || type == QLatin1String("numberedListItem") ||
                   type == QLatin1String("checkListItem")) {
            const bool checked = design::isOn(props, "checked");
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* marker = new QLabel(row);
            marker->setObjectName(QStringLiteral("noteMarker"));
            // The same width for bullets, numbers and check boxes keeps the texts of mixed list
            // items in line.
            marker->setFixedWidth(22);
            marker->setContentsMargins(0, 2, 0, 0);
            marker->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (type == QLatin1String("checkListItem")) {
                marker->setPixmap(kit::ui::IconFont::instance().pixmap(
                    checked ? QStringLiteral("square-check") : QStringLiteral("square"), 16,
                    rgba(theme_.colors.primary), marker->devicePixelRatioF()));
                // The box is only a pixmap, so its state is given to screen readers as a name,
                // bound to the language like the other texts.
                bindText(
                    marker,
                    [checked](const AppLocalizations& l) {
                        return checked ? l.pageNoteChecked() : l.pageNoteUnchecked();
                    },
                    [marker](const QString& name) { marker->setAccessibleName(name); });
            } else {
                // The number was counted by addSiblings; this block alone cannot know its place in
                // the list.
                marker->setText(type == QLatin1String("bulletListItem") ? QStringLiteral("•")
                                                                        : QString::number(number) + QLatin1Char('.'));
                marker->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(text.name()).arg(body.size));
            }
            auto* label =
                richLabel(html(contentOf(block)), body.size, body.weight, checked ? secondary : text, checked);
            label->setObjectName(checked ? QStringLiteral("noteItemChecked") : QStringLiteral("noteItem"));
            h->addWidget(marker, 0, Qt::AlignTop);
            h->addWidget(label, 1, Qt::AlignTop);
            view = row;
        } else if (type == QLatin1String("quote")) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto* bar = new QFrame(row);
            bar->setFixedWidth(3);
            bar->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme_.colors.outlineVariant).name()));
            h->addWidget(bar);
            h->addWidget(richLabel(html(contentOf(block)), body.size, body.weight, secondary), 1);
            view = row;
        } else {
            // The test uses the plain text because the HTML can hold markup with no visible text,
            // such as an empty bold span. Only a true paragraph becomes a blank line; one holding
            // just a space is not empty and still gets a label.
            QString plain;
            plainTextOf(contentOf(block), plain);
            if (type == QLatin1String("paragraph") && plain.isEmpty()) {
                auto* blank = new QWidget;
                blank->setObjectName(QStringLiteral("noteBlankLine"));
                blank->setFixedHeight(10);
                view = blank;
            } else {
                auto* label = richLabel(html(contentOf(block)), body.size, body.weight, text);
                label->setObjectName(QStringLiteral("noteParagraph"));
                view = label;
            }
        }
        layout->addWidget(view);

        // The pointers lead into this block's own JSON and are used only before this call returns.
        // Children that are not objects are dropped.
        QList<const NoteBlock*> children;
        if (const auto* list = block.if_contains("children"); list && list->is_array())
            for (const auto& child : list->get_array())
                if (child.is_object())
                    children.append(&child.get_object());
        if (!children.isEmpty()) {
            // Each level sits in a container inside its parent's, so the margins add up: children
            // start at 18 pixels and grandchildren at 36.
            auto* nested = new QWidget;
            auto* l = new QVBoxLayout(nested);
            l->setContentsMargins(18, 0, 0, 0);
            l->setSpacing(4);
            addSiblings(l, children, level + 1);
            layout->addWidget(nested);
        }
    }

    // Reads all rows first because the column count is that of the longest row. With rows of two
    // and three cells the grid has three columns, and the short row gets an empty bordered label
    // so that the frame stays complete. Rows without a cells array are left out.
    QWidget* table(const boost::json::value& content, int size, const QColor& text) {
        QList<QList<const boost::json::value*>> rows;
        int columns = 0;
        if (content.is_object())
            if (const auto* list = content.get_object().if_contains("rows"); list && list->is_array())
                for (const auto& row : list->get_array()) {
                    if (!row.is_object())
                        continue;
                    const auto* cells = row.get_object().if_contains("cells");
                    if (!cells || !cells->is_array())
                        continue;
                    QList<const boost::json::value*> cellList;
                    for (const auto& cell : cells->get_array())
                        cellList.append(&cell);
                    columns = qMax(columns, static_cast<int>(cellList.size()));
                    rows.append(cellList);
                }
        auto* grid = new QWidget;
        grid->setObjectName(QStringLiteral("noteTable"));
        auto* g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(0);
        const QString line = rgba(theme_.colors.outlineVariant).name();
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns; ++c) {
                QString cellHtml;
                if (c < rows[r].size()) {
                    const boost::json::value& cell = *rows[r][c];
                    // A cell is either inline content itself or an object that holds it under
                    // "content". For an object without that key the pointer becomes null and the
                    // cell stays empty.
                    const boost::json::value* inline_ = &cell;
                    if (cell.is_object())
                        inline_ = cell.get_object().if_contains("content");
                    if (inline_)
                        cellHtml = html(*inline_);
                }
                auto* label = richLabel(cellHtml, size, 400, text);
                // Caps the column so that long text wraps. A table still wider than the note is
                // scrolled sideways in the area below.
                label->setMaximumWidth(220);
                // Setting a style sheet replaces the old one, so the border is appended to what
                // richLabel set; otherwise colour, size and weight would be lost.
                label->setStyleSheet(label->styleSheet() +
                                     QStringLiteral(" border: 1px solid %1; padding: 6px;").arg(line));
                g->addWidget(label, r, c);
            }
        auto* scroll = new QScrollArea;
        scroll->setWidget(grid);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(false);
        // The scroll area does not resize its widget, so the grid has to take its full size here,
        // after the last label is in.
        grid->adjustSize();
        // There is no vertical scroll bar, so the area is made higher than the whole grid: a grid
        // of 100 pixels gets 114.
        scroll->setFixedHeight(grid->sizeHint().height() + 14);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        return scroll;
    }

    kit::ProviderContainer& container_;
    const kit::theme::ThemeData& theme_;
    std::shared_ptr<LinkPreviewApi> pictures_;
    SpanStyle style_;
};

} // namespace

// Accepts "content" either as an array of blocks or as a string holding that array as JSON; both
// forms give the same list. Anything else, including broken JSON and a blank string, gives an
// empty list. The blocks are copied out, so they do not depend on the parsed text.
QList<NoteBlock> noteBlocks(const QString& cellText) {
    QList<NoteBlock> blocks;
    const auto root = parseJson(cellText);
    if (!root || !root->is_object())
        return blocks;
    const auto* content = root->get_object().if_contains("content");
    if (!content)
        return blocks;
    // Declared outside the branch because content may point into it until the loop at the end has
    // finished.
    std::optional<boost::json::value> parsed;
    if (content->is_string()) {
        const QString text = str(content->get_string());
        if (text.trimmed().isEmpty())
            return blocks;
        parsed = parseJson(text);
        if (!parsed)
            return blocks;
        content = &*parsed;
    }
    if (!content->is_array())
        return blocks;
    for (const auto& item : content->get_array())
        if (item.is_object())
            blocks.append(item.get_object());
    return blocks;
}

// Covers the block's own content only; the text of nested children is not included.
QString blockPlainText(const NoteBlock& block) {
    QString out;
    if (const auto* content = block.if_contains("content"))
        plainTextOf(*content, out);
    return out;
}

// Starts outside any link, so the link colour is used only for the links found within the content.
QString noteSpansHtml(const boost::json::value& content, const QString& linkColour, const QString& codeBackground) {
    QString out;
    SpanStyle style;
    style.linkColour = linkColour;
    style.codeBackground = codeBackground;
    spans(content, style, out);
    return out;
}

// Decides which links of a note may open: only http and https with a host. A mailto address, a
// relative path or a script scheme gives nullopt, and the click then does nothing. Spaces around
// the address are ignored.
std::optional<QUrl> noteLinkTarget(const QString& href) {
    const QUrl url(href.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Returns a reference to one shared slot, so assigning to the result installs a factory and
// assigning an empty function removes it. The slot starts empty.
std::function<std::shared_ptr<LinkPreviewApi>()>& notePictureApiFactoryForTesting() {
    static std::function<std::shared_ptr<LinkPreviewApi>()> factory;
    return factory;
}

// The two time limits work side by side: up to 30 seconds of waiting for answer bytes, and 120
// seconds as the overall deadline. Configured origins that are invalid or have no host are left
// out of the list.
LinkPreviewApi::Options notePictureFetchOptions() {
    LinkPreviewApi::Options options;
    options.maxBytes = kMaxNotePictureBytes;
    options.receiveTimeoutMs = 30000; // as long as the kit's client waits for answer bytes
    options.deadlineMs = 120000;
    // The services this build talks to may sit on loopback or a private network, as the development ones do.
    for (const QString& origin : {apiBaseUrl(), webBaseUrl(), messengerBaseUrl(), torvelAiBaseUrl()})
        if (const QUrl url(origin, QUrl::StrictMode); url.isValid() && !url.host().isEmpty())
            options.trustedOrigins.append(url);
    return options;
}

NoteDocumentView::NoteDocumentView(kit::ProviderContainer& container, const QList<NoteBlock>& blocks, QWidget* parent)
    : NoteDocumentView(container, blocks, container.read(notePictureApiProvider), parent) {}

NoteDocumentView::NoteDocumentView(kit::ProviderContainer& container, const QList<NoteBlock>& blocks,
                                   std::shared_ptr<LinkPreviewApi> pictures, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("noteDocument"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* holder = new QWidget(this);
    layout->addWidget(holder);
    // The callback stays with the view, so it owns a copy of the blocks, while the container is
    // held by reference and has to outlive the view. It is mutable because holder changes with
    // each drawing.
    bindStyle(this, [this, &container, blocks, holder, layout, pictures](const kit::theme::ThemeData& theme) mutable {
        // Colours live in the rich text: a theme change draws the blocks anew.
        auto* fresh = new QWidget(this);
        auto* column = new QVBoxLayout(fresh);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // Points into the callback's own copy of the blocks, which outlasts the builder that reads
        // them.
        QList<const NoteBlock*> top;
        for (const auto& block : blocks)
            top.append(&block);
        BlockBuilder(container, theme, pictures).addSiblings(column, top, 0);
        layout->replaceWidget(holder, fresh);
        // The new column has already taken the old one's place in the layout, so the old one can
        // go. It is deleted later, from the event loop, and not while its own widgets may still be
        // handling an event.
        holder->deleteLater();
        // Without this the next theme change would try to replace a widget that is already
        // deleted.
        holder = fresh;
    });
}

} // namespace vl

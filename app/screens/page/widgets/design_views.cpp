/*
 * Builds four small page widgets from a widget's stored properties and style: a text that can
 * stand in for the page's name, a description card with tags, a shortcut button, and a card for a
 * web page. The configuration is read with fallbacks, so missing or unusable values still give a
 * widget. Colours and icons are set inside bindStyle() callbacks, apart from the building of the
 * children, so that a theme change redoes them alone. The text view also follows the page list.
 * Page links go to the host's open callback and web addresses to the ExternalOpener.
 */
#include "app/screens/page/widgets/design_views.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/page_list/page_controller.h"
#include "app/page_list/page_icons.h"
#include "app/screens/page/widget_card.h"
#include "app/theme/bind_style.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "app/widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

using kit::theme::rgba;

// Writes the alpha too, as #AARRGGBB: white at alpha 153 gives #99ffffff. The short form of name()
// would drop it, and the faded colours below would come out solid.
QString cssColor(const QColor& colour) { return colour.name(QColor::HexArgb); }

QString fontCss(double size, int weight) {
    return QStringLiteral("font-size: %1px; font-weight: %2;").arg(size).arg(weight);
}

// Centre is the fallback, both for a missing value and for one that is neither "left" nor "right".
Qt::Alignment alignmentOf(const std::optional<QString>& align) {
    if (align == QStringLiteral("left"))
        return Qt::AlignLeft;
    if (align == QStringLiteral("right"))
        return Qt::AlignRight;
    return Qt::AlignHCenter;
}

QLabel* makeIconLabel(QWidget* parent, int size) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The pixmap is drawn in one fixed colour at the label's pixel ratio, so callers run this again
// when the theme changes.
void setIcon(QLabel* label, const QString& name, int size, const QColor& colour) {
    label->setPixmap(kit::ui::IconFont::instance().pixmap(name, size, colour, label->devicePixelRatioF()));
}

} // namespace

// ---- text

TextDesignView::TextDesignView(const PageWidgetContext& context, QWidget* parent)
    : QWidget(parent), container_(context.host.container), widget_(context.widget), pageId_(context.pageId) {
    setObjectName(QStringLiteral("textDesign"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    // One setting places all three parts: the breadcrumb row as a whole in the layout, the text
    // and the description within their labels.
    const Qt::Alignment align = alignmentOf(design::text(widget_.style, "textAlign"));

    breadcrumbRow_ = new QWidget(this);
    auto* crumbs = new QHBoxLayout(breadcrumbRow_);
    crumbs->setContentsMargins(0, 0, 0, 0);
    crumbs->setSpacing(4);
    home_ = makeIconLabel(breadcrumbRow_, 14);
    breadcrumb_ = kit::ui::makePlainLabel({}, breadcrumbRow_);
    breadcrumb_->setObjectName(QStringLiteral("textDesignBreadcrumb"));
    breadcrumb_->setProperty("textRole", "bodySmall");
    crumbs->addWidget(home_);
    crumbs->addWidget(breadcrumb_);
    layout->addWidget(breadcrumbRow_, 0, align);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    icon_ = new QLabel(row);
    icon_->setObjectName(QStringLiteral("textDesignIcon"));
    text_ = kit::ui::makePlainLabel({}, row);
    text_->setObjectName(QStringLiteral("textDesignText"));
    text_->setWordWrap(true);
    text_->setAlignment(align);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rowLayout->addWidget(icon_, 0, Qt::AlignTop);
    rowLayout->addWidget(text_, 1);
    layout->addWidget(row);

    description_ = kit::ui::makePlainLabel({}, this);
    description_->setObjectName(QStringLiteral("textDesignDescription"));
    description_->setProperty("textRole", "bodyMedium");
    description_->setWordWrap(true);
    description_->setAlignment(align);
    layout->addWidget(description_);

    // The page's name, icon, description and breadcrumb come from this list, so a page that is
    // renamed or moved is redrawn here. Without a container the view shows just its own content.
    if (container_)
        pagesWatch_ = container_->watch(pageControllerProvider, [this](const auto&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { refresh(); });
}

// Reads the theme, the page list and the configuration anew each time, so the two callbacks that
// lead here may come in any order. While the list is loading or failed, `pages` is empty and no
// page is found, which hides breadcrumb, icon and description.
void TextDesignView::refresh() {
    const kit::theme::ThemeData& theme = kit::theme::ThemeManager::instance().current();
    QList<PageDto> pages;
    if (container_) {
        const auto state = container_->read(pageControllerProvider);
        if (!state.hasError() && state.valueOrNull())
            pages = *state.valueOrNull();
    }
    std::optional<PageDto> page;
    for (const auto& candidate : pages)
        if (candidate.id == pageId_)
            page = candidate;

    const auto content = design::text(widget_.properties, "content");
    // Content of blanks alone counts as none and gives way to the page's name, or to an empty text
    // when the page is unknown. Other content is shown as stored, with its outer spaces.
    const QString text = content && !content->trimmed().isEmpty() ? *content : (page ? page->name : QString());
    const QColor colour = designTextColor(design::find(widget_.style, "textColor"), rgba(theme.colors.onSurface));
    const double size = designFontSize(design::find(widget_.style, "fontSize")).value_or(16);
    const int weight = designFontWeight(design::find(widget_.style, "fontWeight"));
    // Takes 60 percent of the text's own alpha, so a colour that is already translucent fades
    // further: 255 becomes 153 and 200 becomes 120.
    const QColor faded(colour.red(), colour.green(), colour.blue(), qRound(colour.alpha() * 0.6));

    text_->setText(text);
    text_->setAccessibleName(text);
    text_->setStyleSheet(
        QStringLiteral("color: %1; %2 line-height: 135%;").arg(cssColor(colour), fontCss(size, weight)));

    // The switch alone is not enough: a trail needs the page to be in the list.
    const bool crumbs = page && design::isOn(widget_.properties, "showBreadcrumb");
    breadcrumbRow_->setVisible(crumbs);
    if (crumbs) {
        breadcrumb_->setText(pageBreadcrumbText(pages, pageId_));
        breadcrumb_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(faded)));
        setIcon(home_, QStringLiteral("house"), 14, faded);
    }

    const bool icon = page && design::isOn(widget_.properties, "showIcon");
    icon_->setVisible(icon);
    if (icon) {
        const int px = qRound(size);
        // Taller than wide, by the factor 1.35 that the text's style names as 135%: at size 16 the
        // box is 16 by 22, from 21.6 rounded. QLabel centres the pixmap vertically, which sets it
        // beside the first line.
        icon_->setFixedSize(px, qRound(size * 1.35));
        setIcon(icon_, pageIcon(*page, false, false), px, colour);
    }

    // The order of the tests matters: the page and its description are looked into only after each
    // is known to exist.
    const bool describe = page && design::isOn(widget_.properties, "showDescription") && page->description &&
                          !page->description->trimmed().isEmpty();
    description_->setVisible(describe);
    if (describe) {
        description_->setText(*page->description);
        description_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(faded)));
    }
}

// ---- description

namespace {

// One chip under the description. Without a url it cannot be clicked, and without a colour it
// takes the theme's primary colour.
struct Tag {
    QString label;
    std::optional<QUrl> url;
    std::optional<QColor> colour;
};

// Entries that are not objects or have no label are skipped, and a value that is not a list gives
// no tags. An address or colour that cannot be used leaves its field empty but keeps the tag. The
// stored order is kept, and so are duplicates.
QList<Tag> tagsOf(const boost::json::object& properties) {
    QList<Tag> tags;
    const auto* list = design::find(properties, "descriptionTagList");
    if (!list || !list->is_array())
        return tags;
    for (const auto& entry : list->get_array()) {
        if (!entry.is_object())
            continue;
        const auto& map = entry.get_object();
        const auto label = design::text(map, "label");
        if (!label || label->isEmpty())
            continue;
        tags.append(
            {*label, normalizeExternalUrl(design::text(map, "url")), parseHexColor(design::find(map, "color"))});
    }
    return tags;
}

// A missing text and one of blanks both come out empty, so callers need a single test.
QString trimmedText(const boost::json::object& map, const char* key) {
    return design::text(map, key).value_or(QString()).trimmed();
}

} // namespace

DescriptionDesignView::DescriptionDesignView(const WidgetConfigDto& widget, ExternalOpener opener, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("descriptionDesign"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QString title = trimmedText(widget.properties, "descriptionTitle");
    const QString content = trimmedText(widget.properties, "descriptionContent");
    const QList<Tag> tags = tagsOf(widget.properties);
    // With nothing to show the view shrinks to zero height and builds no card, so no empty frame
    // appears on the page. A single tag is enough to get past this.
    if (title.isEmpty() && content.isEmpty() && tags.isEmpty()) {
        setFixedHeight(0);
        return;
    }

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = makeIconLabel(body, 20);
    title_ = kit::ui::makePlainLabel({}, body);
    title_->setObjectName(QStringLiteral("descriptionTitle"));
    title_->setProperty("textRole", "titleMedium");
    title_->setWordWrap(true);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);
    if (title.isEmpty())
        bindText(title_, [](const AppLocalizations& l) { return l.widgetUntitled(); });
    else
        title_->setText(title);

    // Stays null without content; the style callback below tests it before use.
    QLabel* text = nullptr;
    if (!content.isEmpty()) {
        text = kit::ui::makePlainLabel(content, body);
        text->setObjectName(QStringLiteral("descriptionContent"));
        text->setProperty("textRole", "bodyMedium");
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }

    if (!tags.isEmpty()) {
        auto* strip = new QWidget(body);
        auto* flow = new FlowLayout(strip, 6);
        for (const Tag& tag : tags) {
            auto* chip = new QPushButton(tag.label, strip);
            chip->setObjectName(QStringLiteral("descriptionTag"));
            chip->setAccessibleName(tag.label);
            // Stored on the chip because the style callback runs again long after `tags` is gone.
            // An empty text means that the tag has no colour of its own.
            chip->setProperty("colour", tag.colour ? cssColor(*tag.colour) : QString());
            if (tag.url) {
                chip->setCursor(Qt::PointingHandCursor);
                chip->setToolTip(tag.url->toString());
                // Copied, since the click comes after this constructor has returned and its list
                // of tags no longer exists.
                const QUrl url = *tag.url;
                connect(chip, &QPushButton::clicked, chip, [opener, url] { opener(url); });
                kit::ui::drawFocusRing(chip, 10);
            } else {
                // A tag without an address is still a button but has no click handler, so Tab
                // passes over it instead of stopping where nothing can be done.
                chip->setFocusPolicy(Qt::NoFocus);
                chip->setProperty("inert", true);
            }
            flow->addWidget(chip);
            tags_.append(chip);
        }
        layout->addWidget(strip);
    }
    // The card gets no title of its own, because the title stands beside the icon inside the body.
    outer->addWidget(new WidgetCard(body));

    bindStyle(this, [this, icon, text](const kit::theme::ThemeData& theme) {
        setIcon(icon, QStringLiteral("file-text"), 20, rgba(theme.colors.primary));
        if (text)
            text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(rgba(theme.colors.onSurface))));
        for (auto* chip : tags_) {
            const QString own = chip->property("colour").toString();
            // A tag's own colour holds through theme changes; the others take the new primary
            // colour. The letters stay white on either.
            const QString fill = own.isEmpty() ? cssColor(rgba(theme.colors.primary)) : own;
            chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                               "border-radius: 10px; padding: 3px 10px; font-size: 12px; "
                                               "font-weight: 600; outline: none; min-height: 0; }")
                                    .arg(fill));
        }
    });
}

// ---- shortcut

ShortcutDesignView::ShortcutDesignView(const PageWidgetContext& context, ExternalOpener opener, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("shortcutDesign"));
    const auto& props = context.widget.properties;
    const auto& style = context.widget.style;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("shortcutButton"));
    button_->setMinimumHeight(48);
    auto* row = new QHBoxLayout(button_);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    // This stretch and its twin after the caption share the spare width and so keep icon and
    // caption in the middle.
    row->addStretch();
    auto* icon = makeIconLabel(button_, 18);
    // The icon and the caption lie on top of the button; letting the mouse through makes a press
    // on them reach it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    const QString caption = design::text(props, "text").value_or(QString());
    // Stays null without a caption, leaving the icon alone in the button.
    QLabel* label = nullptr;
    if (!caption.isEmpty()) {
        label = kit::ui::makePlainLabel(caption, button_);
        label->setObjectName(QStringLiteral("shortcutCaption"));
        label->setWordWrap(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
    row->addStretch();
    layout->addWidget(button_);
    // Empty when the properties name nothing to open. The accessible name, the enabled state and
    // the click handler below all depend on it.
    const auto target = shortcutAction(props);
    // Without a caption the name says what the button does, never the widget's internal type.
    bindText(
        button_,
        [caption, target](const AppLocalizations& l) {
            // The caption wins over any target, and it is not translated; the other names change
            // with the language.
            if (!caption.isEmpty())
                return caption;
            if (!target)
                return l.shortcutUnset();
            // An address is named by its host, which is short to hear. One without a host is given
            // in full, in the display form that leaves out a password.
            if (const auto* url = std::get_if<ShortcutUrl>(&*target))
                return l.shortcutOpenAddress(url->url.host().isEmpty() ? url->url.toDisplayString() : url->url.host());
            return l.shortcutOpenPage();
        },
        [this](const QString& name) { button_->setAccessibleName(name); });
    if (!target) {
        // With no target the button stays visible but disabled, and its focus ring and hand cursor
        // are not set up either.
        button_->setEnabled(false);
    } else {
        button_->setCursor(Qt::PointingHandCursor);
        kit::ui::drawFocusRing(button_, 12);
        // Copied out of the context, which is a reference that need not outlive this constructor.
        // The click handler holds its own copies of the target and both callbacks.
        const auto open = context.host.open;
        connect(button_, &QPushButton::clicked, button_, [target = *target, open, opener] {
            // A page goes to the host's callback as "/page/" and its id, and a click does nothing
            // when the host gave none. The other alternative is an address and goes to the opener.
            if (const auto* page = std::get_if<ShortcutPage>(&target)) {
                if (open)
                    open(QStringLiteral("/page/") + page->pageId);
            } else {
                opener(std::get<ShortcutUrl>(target).url);
            }
        });
    }

    const QString iconName = lucideIconByName(design::text(props, "icon")).value_or(QStringLiteral("external-link"));
    const auto background = parseHexColor(design::find(style, "bgColor")).value_or(QColor::fromRgba(0xFF0EA5E9));
    const auto foreground = parseHexColor(design::find(style, "textColor")).value_or(QColor(Qt::white));
    const auto border = parseHexColor(design::find(style, "borderColor"));
    // A width that is missing or not a number stays at 1, so the text "3" gives 1 as well.
    // Negative numbers become 0, which draws no border, and fractions such as 1.5 are kept.
    double borderWidth = 1;
    if (const auto* w = design::find(style, "borderWidth"); w && (w->is_number()))
        borderWidth = qMax(0.0, w->to_number<double>());
    const double size = designFontSize(design::find(style, "fontSize")).value_or(15);
    const int weight = designFontWeight(design::find(style, "fontWeight"));
    // Captures copies, since the locals are gone when the theme next changes. Fill and text colour
    // come from the configuration or its fixed fallbacks; the theme supplies just the edge, and
    // that only when no border colour is set.
    bindStyle(this, [=, this](const kit::theme::ThemeData& theme) {
        const QColor edge = border.value_or(rgba(theme.colors.outlineVariant));
        button_->setStyleSheet(QStringLiteral("QPushButton#shortcutButton { background: %1; border: %2px solid %3; "
                                              "border-radius: 12px; outline: none; }")
                                   .arg(cssColor(background))
                                   .arg(borderWidth)
                                   .arg(cssColor(edge)));
        setIcon(icon, iconName, 18, foreground);
        if (label)
            label->setStyleSheet(QStringLiteral("color: %1; background: transparent; %2")
                                     .arg(cssColor(foreground), fontCss(size, weight)));
    });
}

// ---- web page

WebPageDesignView::WebPageDesignView(const WidgetConfigDto& widget, ExternalOpener opener, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("webPageDesign"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = makeIconLabel(body, 22);
    row->addWidget(icon);
    outer->addWidget(new WidgetCard(body));

    // A page stored as a file has no address to show, so the card says so in a bound text and
    // returns before the host label and the open button are made.
    if (design::text(widget.properties, "sourceType") == QStringLiteral("file")) {
        auto* notice = kit::ui::makePlainLabel({}, body);
        notice->setObjectName(QStringLiteral("webPageFileNotice"));
        notice->setWordWrap(true);
        bindText(notice, [](const AppLocalizations& l) { return l.widgetHtmlFileOnWeb(); });
        row->addWidget(notice, 1);
        bindStyle(this, [icon, notice](const kit::theme::ThemeData& theme) {
            const QColor outline = rgba(theme.colors.outline);
            setIcon(icon, QStringLiteral("file-code"), 22, outline);
            notice->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(outline)));
        });
        return;
    }

    // Empty when there is no usable address. The card then shows a dash and gets no open button.
    const auto url = normalizeExternalUrl(design::text(widget.properties, "url"));
    // Shows the host alone to keep the line short; the full address is in the tooltip.
    host_ = kit::ui::makePlainLabel(url ? url->host() : QStringLiteral("—"), body);
    host_->setObjectName(QStringLiteral("webPageHost"));
    host_->setProperty("textRole", "titleMedium");
    host_->setMinimumWidth(0);
    // The host's text may be cut short instead of widening the card, which leaves the button
    // beside it its room.
    host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(host_, 1);
    if (url) {
        host_->setToolTip(url->toString());
        open_ = new QPushButton(body);
        open_->setObjectName(QStringLiteral("web-page-open"));
        open_->setProperty("variant", "text");
        open_->setCursor(Qt::PointingHandCursor);
        bindText(open_, [](const AppLocalizations& l) { return l.widgetOpenWebPage(); });
        kit::ui::drawFocusRing(open_);
        // Copied for the click handler, as `url` ends with this constructor.
        const QUrl target = *url;
        connect(open_, &QPushButton::clicked, open_, [opener, target] { opener(target); });
        row->addWidget(open_);
    }
    // Only the icon needs drawing again here, since no other part of this card takes a colour from
    // this code.
    bindStyle(this, [icon](const kit::theme::ThemeData& theme) {
        setIcon(icon, QStringLiteral("globe"), 22, rgba(theme.colors.primary));
    });
}

} // namespace vl

/*
 * Reads the tab list out of a widget's JSON properties and shows it as a scrolling row of chips
 * above one body area. Choosing a chip records the position as selected and opened, and a single
 * refresh step then restyles the chips, builds the body if it does not exist yet and hides the
 * others. The chips, the bodies and the parsed tabs are parallel lists, so one index means the
 * same tab in all three. A tab that holds a page starts loading on its first show event and swaps
 * between loading, error, empty and widget faces according to its stored error and widget list.
 */
#include "app/screens/page/widgets/tab_design_view.h"

#include "app/api/error_messages.h"
#include "app/board/page_content_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/native_page_screen.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/widgets/widget_style.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/accessible_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

using kit::theme::rgba;

// A rounded, thinly outlined card holding one outline-coloured text.
QWidget* plainCard(std::function<QString(const AppLocalizations&)> text, const QString& name) {
    // The card is created without a parent, so the caller has to put it in a layout that adopts
    // it.
    auto* card = new QFrame;
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = kit::ui::makePlainLabel({}, card);
    label->setWordWrap(true);
    layout->addWidget(label);
    bindText(label, std::move(text), [label, card](const QString& shown) {
        label->setText(shown);
        card->setAccessibleName(shown);
    });
    bindStyle(card, [card, label, name](const kit::theme::ThemeData& theme) {
        // The selector names the card by its object name, so the border and background stay on the
        // card and do not spread to child widgets. The name must therefore be valid as a style
        // sheet id.
        card->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                .arg(name, rgba(theme.colors.surface).name(), rgba(theme.colors.outlineVariant).name()));
        label->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(rgba(theme.colors.outline).name()));
    });
    return card;
}

// The row of chips, scrolled sideways when it is wider than the page. The chips keep their height at every
// width: when they do not fit, a thin bar shows under them and the strip grows by its height, rather than
// the bar taking the chips' room.
class TabChipScroller final : public QScrollArea {
public:
    // QScrollArea takes ownership of the strip and installs itself as its event filter, which is
    // why eventFilter below sees the strip's layout requests without any further setup.
    explicit TabChipScroller(QWidget* strip) {
        setWidget(strip);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        fit();
    }

    // Sets the height the chips and, when they overflow, the bar need.
    void fit() {
        QWidget* strip = widget();
        if (!strip)
            return;
        // The strip is resizable, so it is stretched to the viewport but never squeezed below its
        // minimum hint. With a minimum of 420 in a scroller 300 wide the bar shows and its height
        // is added; at 500 wide it is not.
        const bool overflows = strip->minimumSizeHint().width() > width();
        const int wanted = strip->sizeHint().height() + 2 + (overflows ? kThinBarHeight : 0);
        // Setting the height causes another resize event, which calls fit again; skipping the call
        // when nothing changed ends that loop. The minimum is compared too, because the height can
        // happen to match before it has been fixed.
        if (height() != wanted || minimumHeight() != wanted)
            setFixedHeight(wanted);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // A new width can change whether the chips overflow, and with it the height needed.
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A chip's font or label changed the strip's size.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

QList<TabDesignTab> parseTabDesignTabs(const boost::json::object& properties) {
    QList<TabDesignTab> tabs;
    const auto* list = design::find(properties, "tabs");
    if (!list || !list->is_array())
        return tabs;
    for (const auto& entry : list->get_array()) {
        if (!entry.is_object())
            continue;
        const auto& map = entry.get_object();
        const auto id = design::text(map, "id");
        // The id names the chip and the body, so an entry without one is dropped. Problems further
        // down only leave the widget or page id unset: the tab keeps its chip and opens on the "no
        // content" card.
        if (!id || id->isEmpty())
            continue;
        TabDesignTab tab;
        tab.id = *id;
        tab.kind = design::text(map, "kind").value_or(QString());
        tab.name = design::text(map, "name").value_or(QString());
        const auto* nested = design::find(map, "widget");
        if (tab.kind == QLatin1String("widget") && nested && nested->is_object()) {
            const auto& w = nested->get_object();
            // The subtype becomes the widget's type and is the one required field; properties and
            // style keep their defaults when they are missing or not objects.
            if (const auto subtype = design::text(w, "subtype")) {
                WidgetConfigDto dto;
                dto.type = *subtype;
                if (const auto* p = design::find(w, "properties"); p && p->is_object())
                    dto.properties = p->get_object();
                if (const auto* s = design::find(w, "style"); s && s->is_object())
                    dto.style = s->get_object();
                dto.dataTableId = design::wholeNumber(design::find(w, "dataTableId"));
                tab.widget = std::move(dto);
            }
        }
        // Read whatever the kind is, but used only when the kind is "page". An empty id stays
        // unset, so that testing the optional is enough later on.
        const auto page = design::idText(design::find(map, "pageId"));
        if (page && !page->isEmpty())
            tab.pageId = page;
        tabs.append(std::move(tab));
    }
    return tabs;
}

// ---- tab widget

TabDesignView::TabDesignView(const PageWidgetContext& context, QWidget* parent)
    : QWidget(parent), context_(context), tabs_(parseTabDesignTabs(context.widget.properties)) {
    setObjectName(QStringLiteral("tabDesign"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (tabs_.isEmpty()) {
        layout->addWidget(
            plainCard([](const AppLocalizations& l) { return l.widgetNoTabs(); }, QStringLiteral("tabDesignEmpty")));
        // Leaves the chips empty and bodyLayout_ null, so code that runs later must cope with
        // having no tabs, as select does by returning at once.
        return;
    }

    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    for (int i = 0; i < tabs_.size(); ++i) {
        const TabDesignTab& tab = tabs_[i];
        auto* chip = new QPushButton(strip);
        chip->setObjectName(QStringLiteral("tab-") + tab.id);
        chip->setProperty("tabChip", true);
        chip->setCheckable(true);
        kit::ui::announceAsTab(chip);
        chip->setCursor(Qt::PointingHandCursor);
        // Trimming serves only this test: a name of blanks gets the translated fallback, while " A
        // " is shown with its spaces.
        if (tab.name.trimmed().isEmpty()) {
            bindText(
                chip, [](const AppLocalizations& l) { return l.widgetTab(); },
                [chip](const QString& text) {
                    chip->setText(text);
                    chip->setAccessibleName(text);
                });
        } else {
            chip->setText(tab.name);
            chip->setAccessibleName(tab.name);
        }
        kit::ui::drawFocusRing(chip, 12);
        connect(chip, &QPushButton::clicked, this, [this, i] { select(i); });
        row->addWidget(chip);
        chips_.append(chip);
    }
    row->addStretch();
    // The chosen chip's description follows the language.
    bindTexts(this, [this](const AppLocalizations& l) {
        // Covers a change of language; a change of selection updates the same descriptions in
        // showSelected.
        for (int i = 0; i < chips_.size(); ++i)
            chips_[i]->setAccessibleDescription(i == selected_ ? l.widgetTabSelected() : QString());
    });
    auto* scroller = new TabChipScroller(strip);
    scroller->setObjectName(QStringLiteral("tabDesignChips"));
    scroller->setFocusPolicy(Qt::NoFocus); // Tab reaches the chips themselves
    layout->addWidget(scroller);

    auto* bodies = new QWidget;
    bodyLayout_ = new QVBoxLayout(bodies);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    layout->addWidget(bodies);
    // A null entry marks a body that has not been built. The list needs its full size before
    // showSelected runs, since that indexes it by tab position.
    bodies_.resize(tabs_.size(), nullptr);

    // Nothing else in the constructor calls showSelected, so this callback also builds the first
    // tab's body, position 0 being in opened_ from the start. It has to come after the chips,
    // bodyLayout_ and bodies_ are ready.
    bindStyle(this, [this, scroller, strip](const kit::theme::ThemeData& theme) {
        scroller->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
            thinHorizontalBarStyle(theme.colors));
        strip->setAutoFillBackground(false);
        showSelected();
        // Comes after showSelected because the chips' style sheets set padding and font size,
        // which decide the height measured here.
        scroller->fit();
    });
}

void TabDesignView::select(int position) {
    if (tabs_.isEmpty())
        return;
    // With three tabs, 7 becomes 2 and -1 becomes 0. The check for no tabs must come first, as the
    // upper bound would otherwise be -1, below the lower one.
    selected_ = std::clamp(position, 0, static_cast<int>(tabs_.size()) - 1);
    // Must precede showSelected, which skips unopened positions and would show no body for this
    // one.
    opened_.insert(selected_);
    showSelected();
}

void TabDesignView::showSelected() {
    const auto& theme = kit::theme::ThemeManager::instance().current();
    for (int i = 0; i < chips_.size(); ++i) {
        const bool on = i == selected_;
        // A click on a checkable button toggles it before the clicked signal, so clicking the
        // selected chip unchecks it; this sets it back.
        chips_[i]->setChecked(on);
        chips_[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                           "padding: 6px 14px; font-size: 13px; font-weight: 600; outline: none; min-height: 0; }")
                .arg(rgba(on ? theme.colors.onSurface : theme.colors.surface).name(),
                     rgba(on ? theme.colors.surface : theme.colors.onSurfaceVariant).name(),
                     rgba(on ? theme.colors.onSurface : theme.colors.outlineVariant).name()));
        chips_[i]->setAccessibleDescription(on ? currentLocalizations().widgetTabSelected() : QString());
    }
    for (int i = 0; i < tabs_.size(); ++i) {
        if (!opened_.contains(i))
            continue;
        // Built at most once per tab, so a body keeps its state while other tabs are shown. The
        // access level and title passed on are those of this moment.
        if (!bodies_[i]) {
            const TabDesignTab& tab = tabs_[i];
            QWidget* content = nullptr;
            if (tab.kind == QLatin1String("widget") && tab.widget)
                content = buildPageWidget(context_.host, *tab.widget, context_.currentAccessLevel(), context_.pageId,
                                          context_.currentPageTitle(), context_.depth);
            else if (tab.kind == QLatin1String("page") && tab.pageId)
                content = new TabPageContent(context_.host, *tab.pageId, context_.depth);
            else
                content = plainCard([](const AppLocalizations& l) { return l.widgetPageNoContent(); },
                                    QStringLiteral("tabDesignNoContent"));
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("tab-body-") + tab.id);
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            holderLayout->addWidget(content);
            bodies_[i] = holder;
            // Adding the holder to the layout gives it a parent before setVisible below; shown
            // without one, it would open as a separate window.
            bodyLayout_->addWidget(holder);
        }
        bodies_[i]->setVisible(i == selected_);
    }
}

// ---- page inside a tab

TabPageContent::TabPageContent(const PageWidgetHost& host, QString pageId, int depth, QWidget* parent)
    : QWidget(parent), host_(host), pageId_(std::move(pageId)), depth_(depth) {
    setObjectName(QStringLiteral("tabPageContent"));
    // The widgets here belong to the other page: they show its title and access level, as they change.
    if (host_.container) {
        // host_ is this object's own copy, so replacing its facts leaves the surrounding page's
        // host untouched.
        auto* facts = new PageFacts(this);
        pagesWatch_ = followPageFacts(*host_.container, pageId_, facts);
        host_.facts = facts;
    } else {
        // Clears the pointer copied from the outer page, so its title and access level are not
        // taken for this page's.
        host_.facts = nullptr;
    }
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    present();
}

TabPageContent::Face TabPageContent::face() const {
    // The error is tested first because a failed load leaves widgets_ unset, which would otherwise
    // read as still loading.
    if (error_)
        return Face::Failed;
    if (!widgets_)
        return Face::Loading;
    return widgets_->isEmpty() ? Face::Empty : Face::Widgets;
}

void TabPageContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again each time the user returns to the tab; the flag limits the automatic
    // load to the first.
    if (!started_) {
        started_ = true;
        reload();
    }
}

void TabPageContent::reload() {
    // Both results are cleared before present, so the face goes back to Loading, also on a retry
    // after a failure.
    error_ = nullptr;
    widgets_.reset();
    present();
    kit::startDetached("pages", load());
}

QCoro::Task<void> TabPageContent::load() {
    // Taken before the first suspension. The widget may be destroyed while the request runs, so
    // the token is checked after it, before any member is touched.
    const auto alive = guard_.token();
    if (!host_.container)
        co_return;
    auto& controller = host_.container->notifier(pageContentControllerProvider);
    try {
        // A local copy lives in the coroutine's frame, so the id outlasts the widget if that goes
        // away during the request.
        QString id = pageId_;
        auto loading = controller.loadLayout(id);
        const PageLayoutContentDto layout = co_await std::move(loading);
        if (!alive)
            co_return;
        widgets_ = orderedPageWidgets(layout.widgets);
    } catch (...) {
        if (!alive)
            co_return;
        // Kept as an exception rather than as text, so the message can be worded again when the
        // language changes.
        error_ = std::current_exception();
    }
    present();
}

void TabPageContent::present() {
    if (content_) {
        // Deletion is deferred because the Retry button's click leads here while the button sits
        // inside this content. Hiding it keeps the old face from showing beside the new one until
        // then.
        content_->deleteLater();
        content_->hide();
        content_ = nullptr;
    }
    switch (face()) {
    case Face::Loading: {
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        auto* ring = new ProgressRing(24, 2.5, box);
        l->addWidget(ring, 0, Qt::AlignCenter);
        box->setMinimumHeight(80);
        content_ = box;
        break;
    }
    case Face::Failed: {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("tabPageError"));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(8, 8, 8, 8);
        auto* title = kit::ui::makePlainLabel({}, box);
        title->setProperty("textRole", "titleMedium");
        bindText(title, [](const AppLocalizations& l10n) { return l10n.widgetPageLoadFailed(); });
        auto* detail = kit::ui::makePlainLabel({}, box);
        detail->setObjectName(QStringLiteral("tabPageErrorText"));
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The binding holds its own copy: reload clears error_, while this label lives on until
        // its deferred deletion.
        const std::exception_ptr error = error_;
        bindText(detail, [error](const AppLocalizations& l10n) { return errorMessage(l10n, error); });
        auto* retry = new QPushButton(box);
        retry->setObjectName(QStringLiteral("tabPageRetry"));
        retry->setProperty("variant", "text");
        bindText(retry, [](const AppLocalizations& l10n) { return l10n.widgetRetry(); });
        kit::ui::drawFocusRing(retry);
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        l->addWidget(title);
        l->addWidget(detail);
        l->addWidget(retry, 0, Qt::AlignLeft);
        content_ = box;
        break;
    }
    case Face::Empty:
        content_ = plainCard([](const AppLocalizations& l) { return l.widgetPageNoContent(); },
                             QStringLiteral("tabPageEmpty"));
        break;
    case Face::Widgets: {
        auto* column = new QWidget;
        auto* l = new QVBoxLayout(column);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        // The fallback title, with no access level, stands when there are no facts, which is the
        // case without a container.
        QString title = currentLocalizations().pageFallbackTitle();
        std::optional<QString> access;
        if (host_.facts) {
            title = host_.facts->title();
            access = host_.facts->accessLevel();
        }
        for (const WidgetConfigDto& widget : *widgets_) {
            QWidget* view = buildPageWidget(host_, widget, access, pageId_, title, depth_);
            auto* holder = new QWidget;
            // Page "7" with widget "a" gives "tab-page-7-a".
            holder->setObjectName(QStringLiteral("tab-page-") + pageId_ + QLatin1Char('-') + widget.id);
            auto* hl = new QVBoxLayout(holder);
            hl->setContentsMargins(0, 0, 0, 0);
            hl->addWidget(view);
            l->addWidget(holder);
        }
        content_ = column;
        break;
    }
    }
    // Each case above must set content_, since it was reset to null at the top when an older face
    // was dropped.
    layout_->addWidget(content_);
}

} // namespace vl

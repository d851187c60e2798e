/*
 * Builds the small parts that the messenger pages share: icon labels and buttons, the title bar,
 * the snack message and the way back. Colours, fonts and catalogue texts are set inside callbacks
 * given to bindStyle and bindText, which hold the bare widget pointer. The bar's back button comes
 * without a click handler, so the page that asks for the bar has to connect it. Navigation goes
 * through dmRouter, which gives null when there is no router.
 */
#include "app/screens/dm/dm_widgets.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace vl {

QLabel* dmIconLabel(const QString& icon, int size, std::function<QRgb(const kit::theme::ThemeData&)> color,
                    QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    bindStyle(label, [label, icon, size, color](const kit::theme::ThemeData& t) {
        // The pixel ratio is read when the callback runs, so the glyph is drawn for the screen the
        // label is on then.
        label->setPixmap(
            kit::ui::IconFont::instance().pixmap(icon, size, QColor::fromRgba(color(t)), label->devicePixelRatioF()));
    });
    return label;
}

QToolButton* dmIconButton(const QString& icon, const QString& objectName,
                          std::function<QString(const AppLocalizations&)> label, QWidget* parent, bool tooltip,
                          int size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(size, size));
    button->setMinimumSize(36, 36);
    kit::ui::drawFocusRing(button);
    bindText(button, std::move(label), [button, tooltip](const QString& text) {
        // Set even without a tooltip, because a button that shows just an icon has no text for a
        // screen reader.
        button->setAccessibleName(text);
        if (tooltip)
            button->setToolTip(text);
    });
    bindStyle(button, [button, icon, size](const kit::theme::ThemeData& t) {
        button->setIcon(kit::ui::IconFont::instance().icon(icon, QColor::fromRgba(t.colors.onSurface), size));
    });
    return button;
}

// The cast relies on makeDmAppBar giving the bar a QHBoxLayout. The title takes the spare width,
// so actions land at the right end in the order they are added.
void DmAppBar::addAction(QWidget* action) { static_cast<QHBoxLayout*>(bar->layout())->addWidget(action); }

DmAppBar makeDmAppBar(QWidget* parent, bool withBack) {
    DmAppBar result;
    result.bar = new QWidget(parent);
    result.bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(result.bar);
    row->setContentsMargins(withBack ? 4 : 16, 0, 8, 0);
    row->setSpacing(4);
    if (withBack) {
        result.back = dmIconButton(
            QStringLiteral("arrow-left"), QStringLiteral("dmBack"),
            [](const AppLocalizations& l) { return l.dmBack(); }, result.bar);
        row->addWidget(result.back);
    }
    result.title = new QLabel(result.bar);
    result.title->setObjectName(QStringLiteral("dmTitle"));
    // Names can hold characters such as < and >; with QLabel's automatic format a title like
    // "<b>x</b>" would be shown as markup.
    result.title->setTextFormat(Qt::PlainText);
    QLabel* title = result.title;
    bindStyle(title,
              [title](const kit::theme::ThemeData& t) { title->setFont(t.font(kit::theme::TextRole::TitleLarge)); });
    row->addWidget(result.title, 1);
    return result;
}

// Both the slot and the router it points to can be empty; either case gives null, so callers need
// one check.
kit::router::Router* dmRouter(const RouterSlot& router) { return router && *router ? router->data() : nullptr; }

void dmSnack(QWidget* context, const QString& text) {
    kit::ui::showSnackBar(QPointer<QWidget>(context), kit::ui::SnackBarOptions{text, 4000});
}

void dmPopOr(const RouterSlot& router, const QString& location) {
    kit::router::Router* r = dmRouter(router);
    if (!r)
        return;
    if (r->canPop())
        r->pop();
    else
        r->go(location);
}

} // namespace vl

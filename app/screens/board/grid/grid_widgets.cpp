/*
 * Builds small themed widgets and hands them back as raw pointers owned by the Qt parent passed
 * in. Colours are not fixed at construction: a bindStyle callback reads them from the ThemeData it
 * is given, and captions go through bindText in a similar way. The callbacks capture the widget as
 * a plain pointer and are registered on that same widget. Larger builders reuse smaller ones, as
 * the read-denied card does with outlineIcon, roleLabel and setOutlineColour.
 */
#include "app/screens/board/grid/grid_widgets.h"

#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl::grid {

QToolButton* iconButton(const QString& objectName, const QString& icon, int size, QRgb kit::theme::ColorScheme::*color,
                        LocalizedText accessibleName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(size, size));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 3px; outline: none; }"));
    // `color` points to a member of ColorScheme and is not itself a colour, so the lookup happens
    // inside the callback, against whichever theme is passed in.
    bindStyle(b, [b, icon, size, color](const kit::theme::ThemeData& t) {
        b->setIcon(kit::ui::IconFont::instance().icon(icon, QColor::fromRgba(t.colors.*color), size));
    });
    if (accessibleName) {
        bindText(b, std::move(accessibleName), [b](const QString& text) {
            b->setAccessibleName(text);
            b->setToolTip(text);
        });
    }
    kit::ui::drawFocusRing(b, 12);
    return b;
}

QLabel* roleLabel(const char* role, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel's default AutoText would render text that looks like HTML as markup; plain text shows
    // it literally.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textRole", role);
    return label;
}

QPushButton* button(const char* objectName, const char* variant, LocalizedText text, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    // An empty `text` leaves the caption to the caller, as the sub-grid's load-more button does
    // because its caption holds a changing count.
    if (text)
        bindText(b, std::move(text));
    kit::ui::drawFocusRing(b);
    return b;
}

QWidget* centred(QWidget* child, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    // The layout reparents the child to the holder, so the child may be created without a parent.
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    bindStyle(line, [line](const kit::theme::ThemeData& t) {
        // HexArgb keeps the alpha: 0x80112233 becomes "#80112233", where plain name() would give
        // "#112233".
        line->setStyleSheet(
            QStringLiteral("background: %1;").arg(QColor::fromRgba(t.colors.outlineVariant).name(QColor::HexArgb)));
    });
    return line;
}

void setErrorColour(QLabel* label) {
    bindStyle(label, [label](const kit::theme::ThemeData& t) {
        // This replaces the label's whole style sheet, so any sheet set on the label earlier is
        // lost.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.error).name()));
    });
}

void setOutlineColour(QLabel* label) {
    bindStyle(label, [label](const kit::theme::ThemeData& t) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.outline).name()));
    });
}

QLabel* outlineIcon(const QString& name, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    bindStyle(icon, [icon, name, size](const kit::theme::ThemeData& t) {
        icon->setPixmap(kit::ui::IconFont::instance().pixmap(name, size, QColor::fromRgba(t.colors.outline),
                                                             icon->devicePixelRatioF()));
    });
    return icon;
}

void bindRingColour(ProgressRing* ring) {
    // Callers may pass the result of findChild directly, which is null when no ring is found.
    if (!ring)
        return;
    bindStyle(ring, [ring](const kit::theme::ThemeData& t) { ring->setColor(QColor::fromRgba(t.colors.primary)); });
}

QWidget* makeReadDeniedCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("table-read-denied-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    bindStyle(card, [card](const kit::theme::ThemeData& t) {
        // The selector must match the object name set above. A bare rule would also reach the
        // child labels and draw the border around each of them.
        card->setStyleSheet(
            QStringLiteral("QFrame#table-read-denied-card { background: %1; border: 1px solid %2; "
                           "border-radius: 12px; }")
                .arg(QColor::fromRgba(t.colors.surface).name(), QColor::fromRgba(t.colors.outlineVariant).name()));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    auto* icon = outlineIcon(QStringLiteral("lock"), 20, card);
    auto* text = roleLabel("bodyMedium", card);
    text->setWordWrap(true);
    setOutlineColour(text);
    bindText(text, [](const AppLocalizations& l) { return l.gridReadDenied(); });
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return card;
}

} // namespace vl::grid

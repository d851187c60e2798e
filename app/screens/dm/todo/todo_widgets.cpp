/*
 * Builds the small labels, divider lines and button icons the to-do views are made of. The new
 * widgets belong to the given parent. Where a theme colour is involved, the work sits in a
 * callback given to bindStyle, which reads the colour from the theme data it receives instead of
 * keeping one from construction.
 */
#include "app/screens/dm/todo/todo_widgets.h"

#include "app/theme/bind_style.h"
#include "kit/ui/icon_font.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QResizeEvent>

namespace vl::todo_ui {

vl::ElidedLabel* elidedLabel(QWidget* parent) {
    auto* label = new vl::ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the text's own width, so the label takes just the room
    // the row leaves it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel* roleLabel(const char* role, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textRole", role);
    return label;
}

QLabel* iconLabel(const QString& name, int size, ColorRole colorRole, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    // The colour is baked into the pixmap, so a new theme needs a new pixmap; colorRole is a
    // member pointer that picks the field out of t.colors.
    bindStyle(label, [label, name, size, colorRole](const kit::theme::ThemeData& t) {
        label->setPixmap(kit::ui::IconFont::instance().pixmap(name, size, QColor::fromRgba(t.colors.*colorRole),
                                                              label->devicePixelRatioF()));
    });
    return label;
}

QFrame* thinDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    bindStyle(line, [line](const kit::theme::ThemeData& t) {
        // HexArgb keeps the alpha channel, which the default name() would drop.
        line->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                .arg(QColor::fromRgba(t.colors.outlineVariant).name(QColor::HexArgb)));
    });
    return line;
}

void bindButtonIcon(QPushButton* button, const QString& name, ColorRole colorRole, int size) {
    button->setIconSize(QSize(size, size));
    bindStyle(button, [button, name, size, colorRole](const kit::theme::ThemeData& t) {
        button->setIcon(kit::ui::IconFont::instance().icon(name, QColor::fromRgba(t.colors.*colorRole), size));
    });
}

} // namespace vl::todo_ui

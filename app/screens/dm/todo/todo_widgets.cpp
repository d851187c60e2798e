#include "app/screens/dm/todo/todo_widgets.h"

#include "app/theme/bind_style.h"
#include "kit/ui/icon_font.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QResizeEvent>

namespace vl::todo_ui {

namespace {

QColor colorOf(const kit::theme::ThemeData& t, const char* role) {
    const QByteArray name(role);
    if (name == "primary")
        return QColor::fromRgba(t.colors.primary);
    if (name == "error")
        return QColor::fromRgba(t.colors.error);
    if (name == "onSurface")
        return QColor::fromRgba(t.colors.onSurface);
    return QColor::fromRgba(t.colors.onSurfaceVariant);
}

} // namespace

vl::ElidedLabel* elidedLabel(QWidget* parent) {
    auto* label = new vl::ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel* roleLabel(const char* role, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textRole", role);
    return label;
}

QLabel* iconLabel(const QString& name, int size, const char* colorRole, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    bindStyle(label, [label, name, size, colorRole](const kit::theme::ThemeData& t) {
        label->setPixmap(
            kit::ui::IconFont::instance().pixmap(name, size, colorOf(t, colorRole), label->devicePixelRatioF()));
    });
    return label;
}

QFrame* thinDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    bindStyle(line, [line](const kit::theme::ThemeData& t) {
        line->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                .arg(QColor::fromRgba(t.colors.outlineVariant).name(QColor::HexArgb)));
    });
    return line;
}

void bindButtonIcon(QPushButton* button, const QString& name, const char* colorRole, int size) {
    button->setIconSize(QSize(size, size));
    bindStyle(button, [button, name, size, colorRole](const kit::theme::ThemeData& t) {
        button->setIcon(kit::ui::IconFont::instance().icon(name, colorOf(t, colorRole), size));
    });
}

} // namespace vl::todo_ui

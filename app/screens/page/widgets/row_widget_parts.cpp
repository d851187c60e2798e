#include "app/screens/page/widgets/row_widget_parts.h"

#include "app/l10n/app_localizations.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl::rowparts {
namespace {

QColor rgba(QRgb value) { return QColor::fromRgba(value); }

void makeTransparent(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

QLabel* outlinedText(std::function<QString(const AppLocalizations&)> text, const QString& name, QWidget* parent) {
    QLabel* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    bindText(label, std::move(text));
    setOutline(label);
    return label;
}

QWidget* spinnerBand(QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setObjectName(QStringLiteral("spinnerBand"));
    band->setFixedHeight(80);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ring = new ProgressRing(20, 2, band);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return band;
}

QPushButton* textButton(const QString& name, std::function<QString(const AppLocalizations&)> text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setProperty("variant", "text");
    bindText(button, std::move(text));
    kit::ui::drawFocusRing(button);
    return button;
}

void setOutline(QLabel* label) {
    bindStyle(label, [label](const kit::theme::ThemeData& theme) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(theme.colors.outline).name()));
    });
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("rowDivider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    bindStyle(line, [line](const kit::theme::ThemeData& theme) {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme.colors.outlineVariant).name()));
    });
    return line;
}

QLabel* outlineIcon(const QString& name, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    bindStyle(label, [label, name, size](const kit::theme::ThemeData& theme) {
        label->setPixmap(
            kit::ui::IconFont::instance().pixmap(name, size, rgba(theme.colors.outline), label->devicePixelRatioF()));
    });
    return label;
}

TapArea::TapArea(QWidget* content, const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    makeTransparent(content);
    setAccessibleName(content->accessibleName());
    kit::ui::drawFocusRing(this, 8);
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        emit activated();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vl::rowparts

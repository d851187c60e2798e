/*
 * Builds the parts that page screens share: a top bar, and functions that return a finished widget
 * for loading, failure and a plain notice. Fixed texts go in through bindText and theme colours
 * through bindStyle, each as a function instead of a value set once. The title is the exception:
 * its owner passes the full string to setTitle(), the bar keeps it, and elide() cuts it again for
 * each new width.
 */
#include "app/screens/page/page_chrome.h"

#include "app/api/error_messages.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_page.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

PageTopBar::PageTopBar(std::function<void()> back, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageTopBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(56);
    auto* layout = new QHBoxLayout(this);
    // With a back button the margin is 4, because the button brings 12 pixels of its own around
    // the icon: 4 + (48 - 24) / 2 = 16, so the arrow starts where a title without a button does.
    layout->setContentsMargins(back ? 4 : 16, 0, 16, 0);
    layout->setSpacing(4);
    if (back) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("pageBackButton"));
        button->setAutoRaise(true);
        button->setFixedSize(48, 48);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; outline: none; }"));
        bindText(
            button, [](const AppLocalizations& l) { return l.pageBack(); },
            [button](const QString& text) {
                button->setAccessibleName(text);
                button->setToolTip(text);
            });
        kit::ui::drawFocusRing(button, 24);
        // The button exists only when `back` holds a function, so this call cannot meet an empty
        // one.
        connect(button, &QToolButton::clicked, this, [back] { back(); });
        // Stored before bindStyle() below, whose callback draws the arrow only when back_ is set.
        back_ = button;
        layout->addWidget(button);
    }
    titleLabel_ = kit::ui::makePlainLabel({}, this);
    titleLabel_->setObjectName(QStringLiteral("pageTitle"));
    titleLabel_->setProperty("textRole", "titleLarge");
    // The text's own width is ignored, so a long title cannot widen the bar and a cut one does not
    // shrink the label; the stretch alone decides the room.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel_->setMinimumWidth(0);
    layout->addWidget(titleLabel_, 1);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        // An app bar background of 0 counts as unset and gives way to the scaffold's. name()
        // writes the colour without its alpha.
        setStyleSheet(
            QStringLiteral("QWidget#pageTopBar { background: %1; border-bottom: 1px solid %2; }")
                .arg(QColor::fromRgba(theme.appBar.background ? theme.appBar.background : theme.scaffoldBackground)
                         .name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
        if (back_)
            static_cast<QToolButton*>(back_)->setIcon(kit::ui::IconFont::instance().icon(
                QStringLiteral("arrow-left"), QColor::fromRgba(theme.colors.onSurface), 24));
    });
}

void PageTopBar::setTitle(const QString& title) {
    title_ = title;
    // The label itself may hold only a cut title, so the tooltip and the accessible name carry the
    // whole one.
    titleLabel_->setToolTip(title);
    titleLabel_->setAccessibleName(title);
    elide();
}

void PageTopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void PageTopBar::elide() {
    // A label without a width yet would cut the title to nothing, so the bar's width stands in
    // until a resize cuts it again.
    const int room = titleLabel_->width() > 0 ? titleLabel_->width() : width();
    titleLabel_->setText(titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, room));
}

QWidget* makePageLoadingFace(QWidget* parent) { return makeBusyPage(QStringLiteral("pageLoading"), 32, parent); }

QWidget* makePageErrorFace(LocalizedText heading, std::exception_ptr error, std::function<void()> retry,
                           QWidget* parent) {
    auto* face = new QWidget(parent);
    face->setObjectName(QStringLiteral("pageError"));
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* icon = new QLabel(face);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = kit::ui::makePlainLabel({}, face);
    title->setObjectName(QStringLiteral("pageErrorTitle"));
    title->setProperty("textRole", "titleMedium");
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    bindText(title, std::move(heading));
    layout->addWidget(title);
    auto* text = kit::ui::makePlainLabel({}, face);
    text->setObjectName(QStringLiteral("pageErrorText"));
    text->setProperty("textRole", "bodyMedium");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The binding holds the exception itself and makes the sentence from it, so the wording can
    // follow the localizations it is given.
    bindText(text, [error](const AppLocalizations& l) { return errorMessage(l, error); });
    layout->addWidget(text);
    auto* button = new QPushButton(face);
    button->setObjectName(QStringLiteral("pageRetry"));
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    bindText(button, [](const AppLocalizations& l) { return l.pageRetry(); });
    kit::ui::drawFocusRing(button);
    // With `face` as the context the connection ends when the face is destroyed.
    QObject::connect(button, &QPushButton::clicked, face, [retry] { retry(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    bindStyle(face, [icon, text](const kit::theme::ThemeData& theme) {
        // The icon is a picture in one fixed colour, so a theme change has to draw it anew.
        icon->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("circle-alert"), 40, QColor::fromRgba(theme.colors.error), icon->devicePixelRatioF()));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
    });
    return face;
}

// Returns the label itself, not a wrapper, so a caller can size it directly, as PageScreen does
// for its empty card.
QWidget* makePageNotice(const QString& objectName, LocalizedText text, QWidget* parent) {
    auto* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setProperty("textRole", "bodyLarge");
    bindText(label, std::move(text));
    bindStyle(label, [label](const kit::theme::ThemeData& theme) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
    });
    return label;
}

} // namespace vl

/*
 * Draws the outlined cards that page widgets sit in: one frames a child under an optional title,
 * the other shows an icon beside a text. Both take their look from styleCard(), which follows the
 * theme. The title is shortened again at each resize from the full text kept beside it, and the
 * notice's text follows the language.
 */
#include "app/screens/page/widget_card.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vl {

namespace {

// Matched by a property, not the object name: callers rename cards to their keys.
void styleCard(QFrame* card) {
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The property must be on the card before the style sheet that selects by it. A plain QFrame
    // selector would also match the labels inside, since QLabel is a QFrame, and give each its own
    // border.
    card->setProperty("pageCard", true);
    bindStyle(card, [card](const kit::theme::ThemeData& theme) {
        card->setStyleSheet(QStringLiteral("QFrame[pageCard=\"true\"] { background: %1; border: 1px solid %2; "
                                           "border-radius: 12px; }")
                                .arg(QColor::fromRgba(theme.colors.surface).name(),
                                     QColor::fromRgba(theme.colors.outlineVariant).name()));
    });
}

} // namespace

WidgetCard::WidgetCard(QWidget* child, const QString& title, QWidget* parent)
    : QFrame(parent), child_(child), fullTitle_(title) {
    setObjectName(QStringLiteral("widgetCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        title_ = kit::ui::makePlainLabel(title, this);
        title_->setObjectName(QStringLiteral("widgetCardTitle"));
        title_->setProperty("textRole", "titleMedium");
        title_->setWordWrap(false);
        title_->setToolTip(title);
        // With no minimum and an ignored size hint, a long title cannot force the card wider;
        // elideTitle() cuts it to the width it gets.
        title_->setMinimumWidth(0);
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(title_);
        setAccessibleName(title);
    }
    if (child_)
        layout->addWidget(child_);
    styleCard(this);
}

// A card made without a title gets no label here: the new text then serves only as the accessible
// name.
void WidgetCard::setTitle(const QString& title) {
    fullTitle_ = title;
    setAccessibleName(title);
    if (title_)
        title_->setToolTip(title);
    elideTitle();
}

void WidgetCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elideTitle();
}

// Starts from fullTitle_, not from the text shown, so that a card made wider again gets back the
// letters it had lost.
void WidgetCard::elideTitle() {
    if (!title_)
        return;
    title_->setText(title_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, qMax(0, title_->width())));
}

NoticeCard::NoticeCard(QString iconName, std::function<QString(const AppLocalizations&)> text, QString key,
                       QWidget* parent)
    : QFrame(parent) {
    // The key replaces the object name, which is why styleCard() cannot select by name.
    setObjectName(key.isEmpty() ? QStringLiteral("noticeCard") : key);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    text_ = kit::ui::makePlainLabel({}, this);
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setWordWrap(true);
    text_->setProperty("textRole", "bodyMedium");
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    // Screen readers get the same text as the label, and both change together with the language.
    bindText(text_, std::move(text), [this](const QString& shown) {
        text_->setText(shown);
        setAccessibleName(shown);
    });
    styleCard(this);
    bindStyle(this, [this, iconName](const kit::theme::ThemeData& theme) {
        const QColor outline = QColor::fromRgba(theme.colors.outline);
        // The icon's colour is part of its pixmap, so each theme change has to draw it again.
        icon_->setPixmap(kit::ui::IconFont::instance().pixmap(iconName, 22, outline, devicePixelRatioF()));
        text_->setStyleSheet(QStringLiteral("color: %1;").arg(outline.name()));
    });
}

TableReadDeniedCard::TableReadDeniedCard(QWidget* parent)
    : NoticeCard(
          QStringLiteral("lock"), [](const AppLocalizations& l) { return l.pageTableReadDenied(); },
          QStringLiteral("table-read-denied-card"), parent) {}

TableInactiveCard::TableInactiveCard(QWidget* parent)
    : NoticeCard(
          QStringLiteral("power-off"), [](const AppLocalizations& l) { return l.pageTableInactive(); },
          QStringLiteral("group-inactive-card"), parent) {}

} // namespace vl

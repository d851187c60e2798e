/*
 * Shows the channel's notice as a bar that is cut to two lines while collapsed and whole when
 * open, and lets the notice be edited in a modal dialog. The bar keeps the text and the collapsed
 * flag, and refresh() derives the label, chevron and accessible names from them, so a change to
 * either, to the language or to the size ends there. Clicks and keys just emit toggled(); the bar
 * stays as it is until its owner answers with setCollapsed(). The dialog is a coroutine that
 * builds its widgets, waits on the overlay and hands back the text its buttons finish with.
 */
#include "app/screens/dm/message_list/channel_notice.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/accessible_role.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notice_banner"));
    // The bar is one tab stop that acts as a button, which is why the chevron inside takes no
    // focus of its own.
    setFocusPolicy(Qt::StrongFocus);
    kit::ui::announceAs(this, QAccessible::Button);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    auto* icon = new QLabel(QStringLiteral("📣"), this);
    icon->setAlignment(Qt::AlignTop);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("notice_text"));
    // The notice is text typed by a member, so markup in it is shown as characters and not
    // rendered.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    // Ignored makes the layout disregard the text's own width, so a long notice cannot push the
    // bar wider; the label takes what the icon and chevron leave.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    chevron_ = new QToolButton(this);
    chevron_->setObjectName(QStringLiteral("notice_chevron"));
    chevron_->setAutoRaise(true);
    chevron_->setFocusPolicy(Qt::NoFocus);
    connect(chevron_, &QToolButton::clicked, this, &NoticeBanner::toggled);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
    row->addWidget(chevron_, 0, Qt::AlignTop);
    kit::ui::drawFocusRing(this, 0);
    // The sheet's selectors rest on the object name set above; renaming the bar would drop its
    // colours.
    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        // The dark theme's container is the bright brand colour itself: there the bar takes a deep tint of it.
        QColor fill = QColor::fromRgba(t.colors.secondaryContainer);
        QColor ink = QColor::fromRgba(t.colors.onSecondaryContainer);
        if (t.isDark()) {
            const QColor surface = QColor::fromRgba(t.colors.surface);
            const QColor tint = QColor::fromRgba(t.colors.primary);
            // Four parts surface to one part primary, channel by channel: a surface red of 0.1 and
            // a primary red of 0.9 give 0.08 + 0.18 = 0.26.
            fill = QColor::fromRgbF(surface.redF() * 0.8f + tint.redF() * 0.2f,
                                    surface.greenF() * 0.8f + tint.greenF() * 0.2f,
                                    surface.blueF() * 0.8f + tint.blueF() * 0.2f);
            ink = QColor::fromRgba(t.colors.onSurface);
        }
        // QColor::name() writes #rrggbb, so an alpha in the theme colours does not reach the
        // sheet.
        setStyleSheet(QStringLiteral("#notice_banner{background:%1;} #notice_banner QLabel{color:%2;}")
                          .arg(fill.name(), ink.name()));
    });
    // Its names and the chevron's tip are in the member's language, renewed when it changes.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

void NoticeBanner::setNotice(const QString& text) {
    text_ = text;
    refresh();
}

void NoticeBanner::setCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    refresh();
}

// Rebuilds what is shown from text_ and collapsed_ alone, so it may be called at any time and any
// number of times once the constructor has made the label and chevron.
void NoticeBanner::refresh() {
    const AppLocalizations& l = currentLocalizations();
    // The accessible name carries the whole notice, also while the label shows a cut one.
    setAccessibleName(l.mlNotice() + QStringLiteral(": ") + text_);
    chevron_->setText(collapsed_ ? QStringLiteral("⌄") : QStringLiteral("⌃"));
    chevron_->setToolTip(collapsed_ ? l.mlExpand() : l.mlCollapse());
    chevron_->setAccessibleName(chevron_->toolTip());
    // The cut needs a width to measure against; without one the whole text goes in, and the next
    // resize measures again.
    if (!collapsed_ || label_->width() <= 0) {
        label_->setText(text_);
        return;
    }
    // Two lines at most, the rest cut with an ellipsis.
    const QFontMetrics fm(label_->font());
    const int w = label_->width();
    QString shown;
    QString rest = text_;
    for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        int fit = 0;
        // Counts the characters that fit, up to a line break. The cut falls between characters,
        // not words.
        while (fit < rest.size() && rest[fit] != QLatin1Char('\n') && fm.horizontalAdvance(rest.left(fit + 1)) <= w)
            ++fit;
        // The second line is the last one, so it is elided instead of split; the same way out is
        // taken when nothing fits, as the loop would otherwise make no progress.
        if (line == 1 || fit == 0) {
            const QString firstLine = rest.section(QLatin1Char('\n'), 0, 0);
            // A line that fits gets no ellipsis from elidedText, though more lines may follow it.
            // For "a\nb\nc" the second line is "b" with "c" left over, so the label reads "a" and
            // then "b  …".
            const bool more = rest.size() > firstLine.size();
            QString cut = fm.elidedText(firstLine, Qt::ElideRight, w);
            if (more && !cut.endsWith(QChar(0x2026)))
                cut = fm.elidedText(firstLine + QStringLiteral("  …"), Qt::ElideRight, w);
            shown += cut;
            break;
        }
        shown += rest.left(fit) + QLatin1Char('\n');
        rest = rest.mid(fit);
        // The break added to `shown` already stands for this one. Left in, it would make the
        // second line empty, with just the ellipsis.
        if (rest.startsWith(QLatin1Char('\n')))
            rest = rest.mid(1);
    }
    // Trimming removes the break left behind when the text ends on the first line.
    label_->setText(shown.trimmed());
}

void NoticeBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void NoticeBanner::mouseReleaseEvent(QMouseEvent*) { emit toggled(); }

// Handled keys stop here; others go to the base class, which leaves them to the parent widget.
void NoticeBanner::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit toggled();
        return;
    }
    QWidget::keyPressEvent(event);
}

// `context` is used just to find the window, before the coroutine first waits, so it need not
// outlive the dialog.
QCoro::Task<std::optional<QString>> showNoticeEditDialog(QWidget* context, QString current) {
    const AppLocalizations& l = currentLocalizations();
    auto* overlay = new kit::ui::ModalOverlay(context->window());
    QWidget* panel = overlay->panel();
    panel->setObjectName(QStringLiteral("notice_dialog"));
    panel->setMaximumWidth(400);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 16);
    auto* title = new QLabel(QStringLiteral("📣 ") + l.mlEditNotice(), panel);
    title->setProperty("textRole", "titleMedium");
    column->addWidget(title);
    auto* field = new QPlainTextEdit(panel);
    field->setObjectName(QStringLiteral("notice_field"));
    field->setPlainText(current);
    field->setPlaceholderText(l.mlNoticeHint());
    field->setAccessibleName(l.mlNoticeHint());
    // Tab moves on to the buttons instead of typing a tab, which keeps them reachable by keyboard.
    field->setTabChangesFocus(true);
    const int line = QFontMetrics(field->font()).lineSpacing();
    // Between three and six lines high: with a line spacing of 20 that is 76 to 136 pixels, and
    // longer text scrolls.
    field->setMinimumHeight(line * 3 + 16);
    field->setMaximumHeight(line * 6 + 16);
    column->addWidget(field);
    auto* submit = new QPushButton(l.mlReannounce(), panel);
    submit->setObjectName(QStringLiteral("notice_submit"));
    submit->setProperty("variant", "filled");
    kit::ui::drawFocusRing(submit);
    auto* cancel = new QPushButton(l.mlCancel(), panel);
    cancel->setObjectName(QStringLiteral("notice_cancel"));
    cancel->setFlat(true);
    kit::ui::drawFocusRing(cancel);
    column->addWidget(submit);
    column->addWidget(cancel);
    QObject::connect(submit, &QPushButton::clicked, overlay, [overlay, field] {
        const QString text = field->toPlainText().trimmed();
        // Text of nothing but spaces leaves the dialog open.
        if (!text.isEmpty())
            overlay->finish(text);
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    // Waits for the event loop, so that the focus is set after execFor() below has been called;
    // with the field as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    co_return co_await overlay->execFor<QString>();
}

} // namespace vl

/*
 * Builds a row of three checkable buttons, one per notification filter, in a scroll area with both
 * bars hidden. The constructor creates the buttons once and stores them in chips_; present() then
 * updates their visibility, text and check mark from the list state it is given. A click only
 * emits filterChosen, so the choice takes hold when the receiver changes the state and calls
 * present() again. The buttons share no exclusive group: present() is what leaves one of them
 * checked.
 */
#include "app/screens/home/inbox/filter_chip_bar.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/ui/accessible_tab.h"
#include "kit/ui/focus_ring.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vl {

namespace {

QString chipFilterName(NotificationFilter filter) {
    switch (filter) {
    case NotificationFilter::approval:
        return QStringLiteral("approval");
    case NotificationFilter::data:
        return QStringLiteral("data");
    case NotificationFilter::all:
        break;
    }
    return QStringLiteral("all");
}

} // namespace

FilterChipBar::FilterChipBar(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("inboxChips"));
    setFixedHeight(36);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    for (NotificationFilter f : {NotificationFilter::all, NotificationFilter::approval, NotificationFilter::data}) {
        auto* chip = new QPushButton(row);
        chip->setObjectName(QStringLiteral("inboxChip-") + chipFilterName(f));
        chip->setProperty("chip", true);
        chip->setCheckable(true);
        // One filter of three is shown at a time: announced as tabs, not as check boxes.
        kit::ui::announceAsTab(chip);
        chip->setFixedHeight(32);
        chip->setCursor(Qt::PointingHandCursor);
        kit::ui::drawFocusRing(chip, 16);
        // f is captured by value because the loop variable is gone by the time a click arrives.
        connect(chip, &QPushButton::clicked, this, [this, f] { emit filterChosen(f); });
        layout->addWidget(chip);
        chips_[f] = chip;
    }
    // The stretch takes up spare width, so the chips keep their natural size at the left.
    layout->addStretch();
    setWidget(row);
    bindStyle(this, [this, row](const kit::theme::ThemeData& t) {
        const QString surface = QColor::fromRgba(t.colors.surface).name();
        const QString onSurface = QColor::fromRgba(t.colors.onSurface).name();
        const QString outline = QColor::fromRgba(t.colors.outlineVariant).name();
        // The 16px radius is half of the chip's fixed height of 32, which gives round ends; the
        // focus ring is drawn with the same 16.
        row->setStyleSheet(QStringLiteral("QPushButton[chip=\"true\"] { border: 1px solid %3; border-radius: 16px;"
                                          " padding: 0 12px; background: transparent; color: %2; outline: none; }"
                                          "QPushButton[chip=\"true\"]:checked { background: %2; color: %1;"
                                          " border-color: %2; }")
                               .arg(surface, onSurface, outline));
    });
}

// Hidden chips are updated too, so each has current text when it is shown again.
void FilterChipBar::present(const QList<NotificationFilter>& shown, const NotificationListState& state) {
    const AppLocalizations& l = currentLocalizations();
    for (auto& [f, chip] : chips_) {
        chip->setVisible(shown.contains(f));
        chip->setText(QStringLiteral("%1  %2").arg(labelForFilter(l, f)).arg(state.countFor(f)));
        chip->setAccessibleName(chip->text());
        chip->setChecked(f == state.filter);
    }
}

} // namespace vl

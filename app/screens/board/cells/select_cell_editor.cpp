/*
 * Shows a select cell's options in a bottom sheet and waits for the labels picked. A single select
 * finishes on the first tap and has an extra entry for no value; a multiple select lets taps
 * toggle the entries and collects them when the done button is pressed. The sheet is filled first,
 * then given its content, then run, and the focus is set once it is running. selectCellText()
 * turns the picked labels into the text to store.
 */
#include "app/screens/board/cells/select_cell_editor.h"

#include "app/board/cells/cell_codecs.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

namespace {

constexpr int kEntryHeight = 48;
constexpr int kEntryPadX = 20;
constexpr int kMarkSize = 20;

using kit::theme::currentTheme;

// Asks for the whole list's height, so the sheet grows with its entries up to its limit and scrolls past it.
class FittingScrollArea : public QScrollArea {
public:
    // QScrollArea limits its own hint to a size tied to the font, so the height is taken from the
    // list itself, or is 0 while no list is set.
    QSize sizeHint() const override {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), content + 2 * frameWidth()};
    }
    // A list of one entry can't be squeezed below its 48 pixels, while a longer one may shrink to
    // two entries, 96 pixels, and scroll.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), kEntryHeight * 2)}; }
};

} // namespace

// `checkBox` picks the mark, a box or a bare tick; `muted` gives the dimmer text and the object
// name of the "no value" entry. Both kinds are checkable, so isChecked() holds the choice in
// either case.
SelectEntry::SelectEntry(const QString& label, bool checkBox, bool muted, QWidget* parent)
    : QAbstractButton(parent), label_(label), checkBox_(checkBox), muted_(muted), ring_(new kit::ui::FocusRing(this)) {
    setObjectName(muted ? QStringLiteral("selectNone") : QStringLiteral("selectEntry"));
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
}

// The painted label, the button text and the accessible name are separate copies, so they are
// changed together.
void SelectEntry::setLabel(const QString& label) {
    label_ = label;
    setText(label);
    setAccessibleName(label);
    update();
}

// Room for the label, padding on both sides, the mark and the 12 pixel gap before it: a label of
// 100 asks for 172. The space for the mark is counted even when the entry is unchecked.
QSize SelectEntry::sizeHint() const {
    const QFontMetrics metrics(currentTheme().font(kit::theme::TextRole::BodyLarge, font()));
    return {metrics.horizontalAdvance(label_) + 2 * kEntryPadX + kMarkSize + 12, kEntryHeight};
}

void SelectEntry::paintEvent(QPaintEvent*) {
    const auto& colors = currentTheme().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown()) {
        QColor wash = QColor::fromRgba(colors.onSurface);
        wash.setAlphaF(isDown() ? 0.12 : 0.06);
        painter.fillRect(rect(), wash);
    }
    const QRect markRect(width() - kEntryPadX - kMarkSize, (height() - kMarkSize) / 2, kMarkSize, kMarkSize);
    const QColor primary = QColor::fromRgba(colors.primary);
    // With check boxes the unchecked state is drawn too, as an outline; without them an unchecked
    // entry has no mark.
    if (checkBox_) {
        const QRectF box = QRectF(markRect).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawRoundedRect(box, 3, 3);
            painter.drawPixmap(
                markRect.adjusted(2, 2, -2, -2),
                kit::ui::IconFont::instance().pixmap(QStringLiteral("check"), kMarkSize - 4,
                                                     QColor::fromRgba(colors.onPrimary), devicePixelRatioF()));
        } else {
            painter.setPen(QPen(QColor::fromRgba(colors.outline), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        }
    } else if (isChecked()) {
        painter.drawPixmap(markRect, kit::ui::IconFont::instance().pixmap(QStringLiteral("check"), kMarkSize, primary,
                                                                          devicePixelRatioF()));
    }
    const QFont font = currentTheme().font(kit::theme::TextRole::BodyLarge, this->font());
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(muted_ ? colors.outline : colors.onSurface));
    // The text stops 12 pixels before the mark's place, drawn or not, so a label doesn't move when
    // it is checked. At a width of 300 the mark starts at 240 and the text runs from 20 to 228.
    const QRect textRect(kEntryPadX, 0, markRect.left() - kEntryPadX - 12, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(label_, Qt::ElideRight, textRect.width()));
    // ring_ is asked only for its visibility here; the outline is drawn last, so that it lies over
    // the hover wash.
    if (ring_->isVisible()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

void SelectEntry::keyPressEvent(QKeyEvent* event) {
    // Arrows walk the list like Tab does.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        QWidget* next = event->key() == Qt::Key_Down ? nextInFocusChain() : previousInFocusChain();
        // The focus chain is a circle through the whole window, so other widgets are skipped and
        // the walk wraps from the last entry to the first. Coming back to this entry ends the loop
        // when there is no other.
        while (next && next != this && !qobject_cast<SelectEntry*>(next))
            next = event->key() == Qt::Key_Down ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next && next != this) {
            next->setFocus(Qt::TabFocusReason);
            if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
                area->ensureWidgetVisible(next);
        }
        // Returning here keeps QAbstractButton's own arrow handling from moving the focus a second
        // time. Other keys, such as Space, still reach it below.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SelectEntry::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SelectEntry::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The lists and the title are taken by value, so they stay valid while the coroutine waits for the
// sheet. An empty list as the result is a real answer, meaning no value; none means that nothing
// was picked.
QCoro::Task<std::optional<QStringList>> showSelectCellEditor(QWidget* context, bool multiple, QStringList options,
                                                             QStringList chosen, QString title) {
    // A label the column no longer offers still shows, so the member sees (and can drop) it.
    QStringList labels = options;
    // Such labels go after the column's own, each once: options A and B with C chosen list as A,
    // B, C.
    for (const QString& label : chosen) {
        if (!labels.contains(label))
            labels.append(label);
    }

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("selectSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);
    QLabel* heading = kit::ui::makePlainLabel(title);
    heading->setObjectName(QStringLiteral("selectSheetTitle"));
    heading->setProperty("textRole", "titleMedium");
    heading->setContentsMargins(kEntryPadX, 0, kEntryPadX, 0);
    column->addWidget(heading);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* scroll = new FittingScrollArea;
    scroll->setObjectName(QStringLiteral("selectSheetList"));
    scroll->setWidgetResizable(true);
    // The focus goes to the entries, so Tab has no extra stop on the scroll area itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // Just the list scrolls and takes the spare height; the title and the done button stay in
    // view.
    column->addWidget(scroll, 1);

    // The content goes in once it is complete, so the sheet measures the filled list.
    auto* sheet = new kit::ui::BottomSheet(context);
    sheet->setAccessibleName(title);

    QList<SelectEntry*> entries;
    QWidget* first = nullptr;
    if (!multiple) {
        auto* none = new SelectEntry(QString(), false, true);
        // The label is set through the binding so that it follows a language change, which is why
        // the entry is created with an empty one.
        bindTexts(none, [none](const AppLocalizations& l) {
            const QString text = l.cellSelectNone();
            none->setLabel(text);
        });
        none->setChecked(chosen.isEmpty());
        // Finishes with an empty list, not with none, so the caller clears the cell instead of
        // leaving it as it was.
        QObject::connect(none, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(QStringList()); });
        rows->addWidget(none);
        first = none;
    }
    for (const QString& label : labels) {
        auto* entry = new SelectEntry(label, multiple, false);
        entry->setChecked(chosen.contains(label));
        // In a multiple select no handler is attached: a click just toggles the checkable button,
        // and the sheet stays open.
        if (!multiple) {
            // A tap picks this one value, even the one already chosen.
            QObject::connect(entry, &QAbstractButton::clicked, sheet,
                             [sheet, label] { sheet->finish(QStringList{label}); });
        }
        rows->addWidget(entry);
        entries.append(entry);
        if (!first)
            first = entry;
    }
    // Takes up leftover height, so a short list keeps its entries together at the top.
    rows->addStretch(1);

    if (multiple) {
        auto* done = new QPushButton;
        done->setObjectName(QStringLiteral("selectSheetDone"));
        done->setProperty("variant", "filled");
        bindText(done, [](const AppLocalizations& l) { return l.cellSelectDone(); });
        kit::ui::drawFocusRing(done);
        // The checks are read at the press, in list order and not in the order of tapping: tapping
        // C and then A gives A, C. With nothing checked the result is an empty list.
        QObject::connect(done, &QPushButton::clicked, sheet, [sheet, entries] {
            QStringList picked;
            for (SelectEntry* entry : entries) {
                if (entry->isChecked())
                    picked.append(entry->label());
            }
            sheet->finish(picked);
        });
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(kEntryPadX, 0, kEntryPadX, 0);
        bar->addWidget(done);
        column->addLayout(bar);
    }

    sheet->setMaxHeightFraction(0.7);
    sheet->setContent(content);

    // `first` is null for a multiple select without labels. The guarded pointer also turns null
    // should the entry be deleted while the sheet starts, so the test below covers both cases.
    QPointer<QWidget> focusTarget = first;
    auto running = sheet->execFor<QStringList>();
    if (focusTarget)
        focusTarget->setFocus(Qt::TabFocusReason);
    // The sheet was started before the focus was set, and only now is its answer awaited; waiting
    // earlier would leave the focus unset until the sheet had closed.
    auto result = co_await std::move(running);
    co_return result;
}

// A single select stores the bare label, or an empty text for no value; a multiple select leaves
// the encoding, also of an empty list, to writeMultiSelect().
QString selectCellText(bool multiple, const QStringList& chosen) {
    if (multiple)
        return writeMultiSelect(chosen);
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace vl

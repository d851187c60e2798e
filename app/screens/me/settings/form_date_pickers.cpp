/*
 * Shows modal calendars for picking one date or a date range and hands the choice back through a
 * coroutine. Each pick function builds an overlay, awaits execFor, and resumes when a button or
 * calendar signal calls finish, with a value for a choice and without one for Cancel. The single
 * picker reads its date straight from the calendar. The range picker keeps its own start_ and
 * end_: mark changes them, and refresh then brings the labels, the OK button and the tinted days
 * into line.
 */
#include "app/screens/me/settings/form_date_pickers.h"

#include "app/l10n/bind_text.h"
#include "app/screens/me/settings/form_codecs.h"
#include "app/theme/bind_style.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace vl {

namespace {

// Days outside the picker's limits move to the nearest limit. The order of two days survives this,
// though both may end up on the same day.
QDate clampToRange(const QDate& day) {
    return day < kFormPickerFirstDay ? kFormPickerFirstDay : (day > kFormPickerLastDay ? kFormPickerLastDay : day);
}

// Shared by both pickers, so the selectable days match the limits used by clampToRange.
QCalendarWidget* makeCalendar(QWidget* parent, const QString& objectName) {
    auto* calendar = new QCalendarWidget(parent);
    calendar->setObjectName(objectName);
    calendar->setMinimumDate(kFormPickerFirstDay);
    calendar->setMaximumDate(kFormPickerLastDay);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setFocusPolicy(Qt::StrongFocus);
    bindText(
        calendar, [](const AppLocalizations& l) { return l.cfgSelectDate(); },
        [calendar](const QString& text) { calendar->setAccessibleName(text); });
    return calendar;
}

// Adds Cancel and OK, right-aligned, and returns them through the reference parameters. No click
// is connected here; the caller has to do that. The prefix "formDate" gives the object names
// "formDateCancel" and "formDateOk".
void addButtons(QVBoxLayout* layout, QWidget* panel, QPushButton*& ok, QPushButton*& cancel, const QString& prefix) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel = new QPushButton(panel);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    cancel->setProperty("variant", "text");
    bindText(cancel, [](const AppLocalizations& l) { return l.cfgPickerCancel(); });
    kit::ui::drawFocusRing(cancel);
    ok = new QPushButton(panel);
    ok->setObjectName(prefix + QStringLiteral("Ok"));
    ok->setProperty("variant", "filled");
    bindText(ok, [](const AppLocalizations& l) { return l.cfgPickerOk(); });
    kit::ui::drawFocusRing(ok);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
}

} // namespace

QCoro::Task<std::optional<QDate>> pickFormDate(QWidget* context, std::optional<QDate> initial) {
    if (!context)
        co_return std::nullopt;
    auto* overlay = new kit::ui::ModalOverlay(context);
    overlay->panel()->setObjectName(QStringLiteral("formDatePicker"));
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(overlay);
    auto* calendar = makeCalendar(overlay->panel(), QStringLiteral("formDateCalendar"));
    // Without a valid initial date the calendar keeps its own default selection.
    if (initial && initial->isValid())
        calendar->setSelectedDate(clampToRange(*initial));
    layout->addWidget(calendar);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    addButtons(layout, overlay->panel(), ok, cancel, QStringLiteral("formDate"));
    overlay->setDefaultButton(ok);
    QObject::connect(ok, &QPushButton::clicked, overlay,
                     [overlay, calendar] { overlay->finish(calendar->selectedDate()); });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    // QCalendarWidget emits activated on Enter or a double-click, so either one picks the day
    // without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, overlay, [overlay](QDate day) { overlay->finish(day); });
    calendar->setFocus();
    const std::optional<QDate> picked = co_await overlay->execFor<QDate>();
    co_return picked;
}

DateRangePicker::DateRangePicker(QWidget* context, std::optional<std::pair<QDate, QDate>> initial)
    : kit::ui::ModalOverlay(context) {
    panel()->setObjectName(QStringLiteral("formDateRangePicker"));
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(this);
    auto* hint = kit::ui::makePlainLabel({}, panel());
    hint->setWordWrap(true);
    hint->setProperty("textRole", "bodySmall");
    bindText(hint, [](const AppLocalizations& l) { return l.cfgRangeHint(); });
    layout->addWidget(hint);
    calendar_ = makeCalendar(panel(), QStringLiteral("formDateRangeCalendar"));
    bindText(
        calendar_, [](const AppLocalizations& l) { return l.cfgSelectDateRange(); },
        [this](const QString& text) { calendar_->setAccessibleName(text); });
    layout->addWidget(calendar_);
    auto* ends = new QHBoxLayout;
    startLabel_ = kit::ui::makePlainLabel({}, panel());
    startLabel_->setObjectName(QStringLiteral("formDateRangeStart"));
    endLabel_ = kit::ui::makePlainLabel({}, panel());
    endLabel_->setObjectName(QStringLiteral("formDateRangeEnd"));
    ends->addWidget(startLabel_, 1);
    ends->addWidget(endLabel_, 1);
    layout->addLayout(ends);
    QPushButton* cancel = nullptr;
    addButtons(layout, panel(), ok_, cancel, QStringLiteral("formDateRange"));
    setDefaultButton(ok_);
    // refresh() disables the button until both ends are set; the check here also guards the two
    // dereferences.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (start_ && end_)
            finish(std::make_pair(*start_, *end_));
    });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    // clicked comes from the mouse alone, which is why the keyboard needs the event filter below.
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate day) { mark(day); });
    // Space on the day grid marks the day under the cursor.
    if (auto* grid = calendar_->findChild<QTableView*>())
        grid->installEventFilter(this);
    // The two dates may come in either order. Sorting and clamping them sets up what mark()
    // maintains: start_ is not after end_, and both lie within the calendar's limits.
    if (initial && initial->first.isValid() && initial->second.isValid()) {
        start_ = clampToRange(std::min(initial->first, initial->second));
        end_ = clampToRange(std::max(initial->first, initial->second));
        calendar_->setSelectedDate(*start_);
    }
    // refresh() uses the labels, ok_ and the calendar, so these bindings come after all of them
    // exist and the initial range is set. The style binding repaints the tint, whose colour comes
    // from the palette.
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { refresh(); });
    calendar_->setFocus();
}

bool DateRangePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        mark(calendar_->selectedDate());
        // Returning true consumes the key, so the grid does not handle Space as well.
        return true;
    }
    return kit::ui::ModalOverlay::eventFilter(watched, event);
}

// Advances the choice by one day. A day starts a new range when there is no start yet, when the
// range is complete, or when it lies before the start; otherwise it becomes the end. Marking 10,
// 15 and 12 gives 10 alone, then 10 to 15, then 12 alone. Marking the same day twice gives a
// one-day range. end_ is therefore never set without start_.
void DateRangePicker::mark(const QDate& day) {
    if (!day.isValid())
        return;
    if (!start_ || end_ || day < *start_) {
        start_ = day;
        end_.reset();
    } else {
        end_ = day;
    }
    refresh();
}

void DateRangePicker::refresh() {
    const auto& l = currentLocalizations();
    startLabel_->setText(l.cfgRangeStart() + QStringLiteral(": ") +
                         (start_ ? formatFormDate(*start_) : QStringLiteral("-")));
    endLabel_->setText(l.cfgRangeEnd() + QStringLiteral(": ") + (end_ ? formatFormDate(*end_) : QStringLiteral("-")));
    ok_->setEnabled(start_ && end_);
    // Repaint the marked days: clear the last range, tint the new one.
    if (painted_[0] && painted_[1])
        for (QDate d = *painted_[0]; d <= *painted_[1]; d = d.addDays(1))
            calendar_->setDateTextFormat(d, QTextCharFormat());
    // The calendar keeps its day formats until they are overwritten, so painted_ remembers which
    // days to clear next time and must change only after the clearing loop. While the end is open,
    // the start stands in for it and one day is tinted: going from 10 to 15 to 12 alone clears six
    // days and tints one.
    painted_[0] = start_;
    painted_[1] = end_ ? end_ : start_;
    if (painted_[0] && painted_[1]) {
        QTextCharFormat format;
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.25);
        format.setBackground(tint);
        for (QDate d = *painted_[0]; d <= *painted_[1]; d = d.addDays(1))
            calendar_->setDateTextFormat(d, format);
    }
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickFormDateRange(QWidget* context,
                                                                      std::optional<std::pair<QDate, QDate>> initial) {
    // Without a context widget no picker is created, and the result is the same empty optional
    // that stands for no choice.
    if (!context)
        co_return std::nullopt;
    auto* picker = new DateRangePicker(context, initial);
    const auto picked = co_await picker->execFor<std::pair<QDate, QDate>>();
    co_return picked;
}

} // namespace vl

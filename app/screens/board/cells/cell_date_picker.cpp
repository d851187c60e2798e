/*
 * Asks the user for a day and, when wanted, a time of day, in modal dialogs shown one after the
 * other. pickCellDate drives this: it works out the starting values, awaits pickDate and then
 * pickTime, and joins the results into a local date and time. Both steps put their picker into the
 * frame made by pickerDialog and connect OK themselves, since each finishes with its own type.
 * Cancelling either step gives no value at all, even if a day was already picked.
 */
#include "app/screens/board/cells/cell_date_picker.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/async/clock.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/plain_label.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// A dialog with a title, one picker and Cancel / OK; OK is the default, so Enter confirms.
kit::ui::ModalOverlay* pickerDialog(QWidget* context, const char* name, LocalizedText title, QWidget* picker,
                                    QPushButton** okOut) {
    auto* overlay = new kit::ui::ModalOverlay(context);
    overlay->panel()->setObjectName(QString::fromLatin1(name));
    overlay->panel()->setProperty("variant", "dialog");
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(overlay);
    QLabel* heading = kit::ui::makePlainLabel();
    heading->setProperty("textRole", "titleMedium");
    bindText(heading, std::move(title));
    layout->addWidget(heading);
    layout->addWidget(picker);

    auto* cancel = new QPushButton;
    cancel->setObjectName(QStringLiteral("cellPickCancel"));
    cancel->setProperty("variant", "text");
    bindText(cancel, [](const AppLocalizations& l) { return l.cellPickCancel(); });
    auto* ok = new QPushButton;
    ok->setObjectName(QStringLiteral("cellPickOk"));
    ok->setProperty("variant", "filled");
    bindText(ok, [](const AppLocalizations& l) { return l.cellPickOk(); });
    kit::ui::drawFocusRing(cancel);
    kit::ui::drawFocusRing(ok);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    overlay->setDefaultButton(ok);
    // Only Cancel is connected here. OK goes back through okOut, because the caller alone knows
    // how to read its picker's value.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->requestDismiss(); });
    *okOut = ok;
    return overlay;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate start) {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("cellDateCalendar"));
    // The start date passed in has already been clamped to this same range by cellPickerStartDate.
    calendar->setDateRange(kCellPickerFirstDate, kCellPickerLastDate);
    calendar->setLocale(QLocale(currentLocalizations().localeName));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(start);
    calendar->setAccessibleName(currentLocalizations().cellPickDateTitle());
    // The month arrows in the app's own icons and colours.
    bindStyle(calendar, [calendar](const kit::theme::ThemeData& theme) {
        const QColor color = QColor::fromRgba(theme.colors.onPrimary);
        const std::pair<const char*, const char*> arrows[] = {{"qt_calendar_prevmonth", "chevron-left"},
                                                              {"qt_calendar_nextmonth", "chevron-right"}};
        for (const auto& [name, icon] : arrows) {
            // These are object names QCalendarWidget gives its own month buttons, not public API,
            // so a button that isn't found is skipped.
            if (auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(name)))
                button->setIcon(kit::ui::IconFont::instance().icon(QString::fromLatin1(icon), color, 20));
        }
    });
    QPushButton* ok = nullptr;
    auto* dialog = pickerDialog(
        context, "cellDatePicker", [](const AppLocalizations& l) { return l.cellPickDateTitle(); }, calendar, &ok);
    // The date is read at the click, so it is the latest selection. Its type has to match the
    // execFor<QDate> below.
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, calendar] { dialog->finish(calendar->selectedDate()); });
    // A double click or Enter on a day picks it at once.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog](QDate date) { dialog->finish(date); });
    // Started first and awaited last, which leaves room to move the focus into the calendar once
    // the dialog is running and before the user answers.
    auto running = dialog->execFor<QDate>();
    calendar->setFocus(Qt::OtherFocusReason);
    auto picked = co_await std::move(running);
    co_return picked;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime start) {
    auto* edit = new QTimeEdit;
    edit->setObjectName(QStringLiteral("cellTimeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // Stepping up from hour 23 goes on to 00 instead of stopping.
    edit->setWrapping(true);
    // Arrow keys, the wheel or typing change the selected part; the tiny step buttons only crowd it.
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setAlignment(Qt::AlignCenter);
    // Seconds are cut off because the field doesn't show them: 14:35:50 starts as 14:35.
    edit->setTime(QTime(start.hour(), start.minute()));
    edit->setAccessibleName(currentLocalizations().cellPickTimeTitle());
    kit::ui::drawFocusRing(edit);
    QPushButton* ok = nullptr;
    auto* dialog = pickerDialog(
        context, "cellTimePicker", [](const AppLocalizations& l) { return l.cellPickTimeTitle(); }, edit, &ok);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit] { dialog->finish(edit->time()); });
    auto running = dialog->execFor<QTime>();
    edit->setFocus(Qt::TabFocusReason);
    auto picked = co_await std::move(running);
    co_return picked;
}

} // namespace

// A missing or invalid current date falls back to today. The clamp then applies to both, so a
// stored date before kCellPickerFirstDate opens on kCellPickerFirstDate.
QDate cellPickerStartDate(const std::optional<QDateTime>& current, const QDate& today) {
    const QDate start = current && current->date().isValid() ? current->date() : today;
    return std::clamp(start, kCellPickerFirstDate, kCellPickerLastDate);
}

QCoro::Task<std::optional<QDateTime>> pickCellDate(QWidget* context, std::optional<QDateTime> current, bool withTime) {
    // Converted to local time before the date is taken, since the day can differ: 20:00 UTC is
    // already 05:00 the next day at UTC+9.
    const QDateTime now = kit::defaultClock().now().toLocalTime();
    // The widget may be destroyed while the date dialog is awaited; the QPointer then turns null,
    // where the plain pointer would dangle.
    QPointer<QWidget> screen = context;
    const QDate start = cellPickerStartDate(current, now.date());
    const std::optional<QDate> date = co_await pickDate(context, start);
    if (!date)
        co_return std::nullopt;
    // Midnight stands for a day without a time. The same value is returned if the screen has gone,
    // as the time dialog would have no widget to open on.
    if (!withTime || !screen)
        co_return QDateTime(*date, QTime(0, 0), Qt::LocalTime);
    // The fallback is the time read before the date dialog opened, not the time at which this
    // second dialog appears.
    const QTime startTime = current && current->time().isValid() ? current->time() : now.time();
    QWidget* target = screen.data();
    const std::optional<QTime> time = co_await pickTime(target, startTime);
    if (!time)
        co_return std::nullopt;
    co_return QDateTime(*date, QTime(time->hour(), time->minute()), Qt::LocalTime);
}

} // namespace vl

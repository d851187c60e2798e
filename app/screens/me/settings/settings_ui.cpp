/*
 * Builds the widgets that the settings pages share: the page frame, the loading, error and data
 * stack, small styled pieces, painting helpers for list delegates and a stack of pages. Colours
 * are applied in callbacks handed to bindStyle, which write a fresh style sheet from the theme
 * they receive. Object names are set before those callbacks are bound, because several sheets
 * select by name. Painted rows go through paintRowCard and rowFont instead, so that they look like
 * the widget cards. Pages are pushed on a PageStack, which a nested widget finds by walking up its
 * parents.
 */
#include "app/screens/me/settings/settings_ui.h"

#include "app/screens/me/me_ui.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_page.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl::settings {

namespace {

// Maps the role name given to makeText to a theme colour. A name not listed here, "onSurface"
// included, gets the plain text colour from the last line, so a misspelt role shows up only as a
// wrong colour.
QRgb colorRole(const kit::theme::ColorScheme& c, const QByteArray& role) {
    if (role == "error")
        return c.error;
    if (role == "primary")
        return c.primary;
    if (role == "outline")
        return c.outline;
    if (role == "onSurfaceVariant")
        return c.onSurfaceVariant;
    return c.onSurface;
}

} // namespace

// Lays out a bar over a body that takes the remaining height. The prefix names the parts: "record"
// gives "recordPage", "recordAppBar", "recordBack" and "recordTitle". Content is added by the
// caller through body().
SettingsPage::SettingsPage(const QString& prefix, LocalizedText title, std::function<void()> back, QWidget* parent)
    : QWidget(parent) {
    setObjectName(prefix + QStringLiteral("Page"));
    // A QWidget subclass paints no style sheet background of its own without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        // Selecting by object name keeps the background on the page itself; a bare rule would
        // cascade to its children as well.
        setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                          .arg(objectName(), QColor::fromRgba(theme.scaffoldBackground).name()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(prefix + QStringLiteral("AppBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    // Holds the bytes that constData() points to while the button is made.
    const QByteArray backName = (prefix + QStringLiteral("Back")).toLatin1();
    back_ = me::makeIconButton(
        backName.constData(), "arrow-left", [](const AppLocalizations& l) { return l.cfgBack(); }, bar);
    // An empty callback is allowed; the button then does nothing.
    connect(back_, &QToolButton::clicked, this, [back = std::move(back)] {
        if (back)
            back();
    });
    barLayout->addWidget(back_);
    title_ = kit::ui::makePlainLabel({}, bar);
    title_->setObjectName(prefix + QStringLiteral("Title"));
    title_->setProperty("textRole", "titleLarge");
    // Without a title the label stays blank for the caller to fill through titleLabel(), as the
    // records page does with a form's own name.
    if (title)
        bindText(title_, std::move(title));
    // The stretch gives the title the spare width, which keeps the actions at the far edge.
    barLayout->addWidget(title_, 1);
    actions_ = new QWidget(bar);
    auto* actionsLayout = new QHBoxLayout(actions_);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(4);
    barLayout->addWidget(actions_);
    layout->addWidget(bar);
    auto* bodyHost = new QWidget(this);
    body_ = new QVBoxLayout(bodyHost);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    layout->addWidget(bodyHost, 1);
}

// The layout takes the action as a child of the bar, and actions appear in the order they are
// added.
void SettingsPage::addAction(QWidget* action) { actions_->layout()->addWidget(action); }

// Holds three pages of which one shows at a time. The loading page is added first and
// QStackedWidget makes its first page current, so a new stack starts out loading. Adding `data`
// makes the stack its parent, and an empty `retry` leaves the button without effect.
StatusStack::StatusStack(const QString& prefix, QWidget* data, std::function<void()> retry, QWidget* parent)
    : QStackedWidget(parent), data_(data) {
    loading_ = makeBusyPage(prefix + QStringLiteral("Loading"), 28, this);
    addWidget(loading_);

    error_ = new QWidget(this);
    error_->setObjectName(prefix + QStringLiteral("Error"));
    auto* errorLayout = new QVBoxLayout(error_);
    // Equal stretches above and below hold the text and the button in the middle of the page.
    errorLayout->addStretch(1);
    errorText_ = makeText(prefix + QStringLiteral("ErrorText"), "bodyMedium", "error", error_);
    errorText_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorText_);
    const QByteArray retryName = (prefix + QStringLiteral("Retry")).toLatin1();
    auto* retryButton = me::makeButton(
        retryName.constData(), "text", [](const AppLocalizations& l) { return l.cfgRetry(); }, error_);
    connect(retryButton, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    errorLayout->addWidget(retryButton, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    addWidget(error_);
    addWidget(data_);
}

void StatusStack::showLoading() { setCurrentWidget(loading_); }

// The text is set before the page is switched, so an older message is not shown first.
void StatusStack::showError(const QString& text) {
    errorText_->setText(text);
    setCurrentWidget(error_);
}

void StatusStack::showData() { setCurrentWidget(data_); }

// The label keeps its last text after the stack moves on, hence the check: an old error is not
// reported while loading or data shows.
QString StatusStack::errorText() const { return isErrorShown() ? errorText_->text() : QString(); }

// Returns an empty card; the caller adds its content to the frame's layout.
QFrame* makeCard(const QString& objectName, QWidget* parent, int radius, QMargins margins) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(4);
    bindStyle(frame, [frame, radius](const kit::theme::ThemeData& theme) {
        // QLabel derives from QFrame, so without the name in the selector the labels inside would
        // get a border too. The first arg call fills %1 to %3 in one pass, and the radius then
        // takes the lowest marker left, %4.
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                                 .arg(frame->objectName(), QColor::fromRgba(theme.colors.surface).name(),
                                      QColor::fromRgba(theme.colors.outlineVariant).name())
                                 .arg(radius));
    });
    return frame;
}

QFrame* makeNotice(const QString& objectName, LocalizedText text, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    auto* icon = new QLabel(frame);
    icon->setFixedSize(16, 16);
    // Top alignment keeps the icon beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = makeText(objectName + QStringLiteral("Text"), "bodySmall", "onSurfaceVariant", frame);
    bindText(label, std::move(text));
    layout->addWidget(label, 1);
    bindStyle(frame, [frame, icon](const kit::theme::ThemeData& theme) {
        QColor tint = QColor::fromRgba(theme.colors.primary);
        // The alpha survives only because the sheet asks for HexArgb below: 0.08 becomes 14 in
        // hex, so #336699 is written as #14336699. The default name() would drop it and give a
        // solid box.
        tint.setAlphaF(0.08);
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                                 .arg(frame->objectName(), tint.name(QColor::HexArgb)));
        icon->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("info"), 16, QColor::fromRgba(theme.colors.primary), icon->devicePixelRatioF()));
    });
    return frame;
}

// The text role goes into a property, while colour, size and weight go into the label's own sheet.
// A size or weight of 0 is left out, so nothing here overrides the role: "error" with 14 and 0
// gives a colour and "font-size: 14px;" and no weight.
QLabel* makeText(const QString& objectName, const char* textRole, const char* colorRole_, QWidget* parent, int pixels,
                 int weight) {
    auto* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(objectName);
    label->setProperty("textRole", textRole);
    label->setWordWrap(true);
    // Copies the characters, since the style callback may run after the caller's pointer is gone.
    const QByteArray role(colorRole_);
    bindStyle(label, [label, role, pixels, weight](const kit::theme::ThemeData& theme) {
        QString sheet = QStringLiteral("color: %1;").arg(QColor::fromRgba(colorRole(theme.colors, role)).name());
        if (pixels > 0)
            sheet += QStringLiteral(" font-size: %1px;").arg(pixels);
        if (weight > 0)
            sheet += QStringLiteral(" font-weight: %1;").arg(weight);
        label->setStyleSheet(sheet);
    });
    return label;
}

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("settingsDivider"));
    line->setFixedHeight(1);
    bindStyle(line, [line](const kit::theme::ThemeData& theme) {
        line->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(theme.colors.outlineVariant).name()));
    });
    return line;
}

// The marks keep one outer size in both states, so a choice does not shift its text. An unchecked
// mark is 14 + 2 * 2 = 18 px and a checked radio mark 8 + 2 * 5 = 18 px; its thick border leaves
// the dot in the middle. The radius of 9 is half of 18, which makes the ring round.
void styleChoiceMarks(QWidget* widget) {
    bindStyle(widget, [widget](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        const QString outline = QColor::fromRgba(c.outline).name();
        const QString primary = QColor::fromRgba(c.primary).name();
        const QString surface = QColor::fromRgba(c.surface).name();
        widget->setStyleSheet(
            QStringLiteral("QRadioButton::indicator, QCheckBox::indicator { width: 14px; height: 14px;"
                           " border: 2px solid %1; background: %3; }"
                           "QRadioButton::indicator { border-radius: 9px; }"
                           "QCheckBox::indicator { border-radius: 4px; }"
                           "QRadioButton::indicator:checked { border: 5px solid %2; width: 8px; height: 8px; }"
                           "QCheckBox::indicator:checked { background: %2; border-color: %2; }"
                           "QRadioButton::indicator:disabled, QCheckBox::indicator:disabled { border-color: %4; }")
                .arg(outline, primary, surface, QColor::fromRgba(c.outlineVariant).name()));
    });
}

// The popup list gets its own rule because it is a separate item view. Markers such as %2 and %3
// occur several times, and arg replaces each occurrence.
void styleDropDown(QWidget* combo) {
    bindStyle(combo, [combo](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        combo->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 8px 12px;"
                                            " background: %2; color: %3; }"
                                            "QComboBox:focus { border-color: %4; }"
                                            "QComboBox QAbstractItemView { background: %2; color: %3;"
                                            " selection-background-color: %5; selection-color: %3; }")
                                 .arg(QColor::fromRgba(c.outline).name(), QColor::fromRgba(c.surface).name(),
                                      QColor::fromRgba(c.onSurface).name(), QColor::fromRgba(c.primary).name(),
                                      QColor::fromRgba(c.secondaryContainer).name()));
    });
}

QLabel* makeChip(const QString& objectName, QWidget* parent) {
    auto* chip = kit::ui::makePlainLabel({}, parent);
    chip->setObjectName(objectName);
    bindStyle(chip, [chip](const kit::theme::ThemeData& theme) {
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px;"
                                           " font-size: 11px; }")
                                .arg(QColor::fromRgba(theme.colors.secondaryContainer).name(),
                                     QColor::fromRgba(theme.colors.onSecondaryContainer).name()));
    });
    return chip;
}

// Draws under a row's content and leaves the painter as it found it, since the caller goes on with
// its own pen and brush.
void paintRowCard(QPainter& painter, const QRect& card, const kit::theme::ThemeData& theme,
                  const QStyleOptionViewItem& option, bool clickable) {
    const auto& c = theme.colors;
    constexpr int radius = 12;
    const bool hover = clickable && (option.state & QStyle::State_MouseOver);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(c.outlineVariant), 1));
    painter.setBrush(QColor::fromRgba(hover ? c.surfaceContainerLow : c.surface));
    // The half pixel inset centres the 1 px pen on whole pixels: on a card starting at x = 0 the
    // border covers 0 to 1 and is not cut off at the edge.
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (option.state & QStyle::State_HasFocus) {
        // With a 2 px pen the inset is 1, so the ring covers 0 to 2 and lies over the border
        // without leaving the card.
        painter.setPen(QPen(QColor::fromRgba(c.primary), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), radius, radius);
    }
    painter.restore();
}

QFont rowFont(const kit::theme::ThemeData& theme, kit::theme::TextRole role, int pixels, int weight) {
    QFont font = theme.font(role);
    if (pixels > 0)
        font.setPixelSize(pixels);
    if (weight > 0)
        font.setWeight(QFont::Weight(weight));
    return font;
}

PageStack::PageStack(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("settingsPageStack"));
    addWidget(root);
}

// Adding the page makes the stack its parent. Focus moves along, so that keys do not go on to the
// page now covered.
void PageStack::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
}

// With three pages, index 2 is removed and index 1 shown. At a count of one it returns, which
// keeps the root.
void PageStack::pop() {
    if (count() <= 1)
        return;
    QWidget* page = widget(count() - 1);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    // Deletion waits for the event loop because pop() can run inside a signal of the page itself,
    // such as its back button's click.
    page->deleteLater();
}

// The search starts with `widget` itself and returns the nearest stack, or null when none of its
// ancestors is one.
PageStack* PageStack::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<PageStack*>(w))
            return stack;
    return nullptr;
}

} // namespace vl::settings

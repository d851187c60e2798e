/*
 * Renders a theme into the two forms Qt widgets read, a QPalette and a style sheet. Both are built
 * afresh from the same colour scheme and component styles on each call. The style sheet is one
 * string to which rules are appended group by group, and their order matters because a later rule
 * wins over an earlier one of equal specificity. Small helpers write colours as style sheet text,
 * blend state layers and produce the rules of a button variant. Widgets opt in to many of the
 * rules through dynamic properties such as textRole and variant, or through object names.
 */
#include "kit/theme/theme_data.h"

#include <QColor>

#include <utility>

namespace vl::kit::theme {
namespace {

QColor withAlpha(QRgb rgb, double alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

// Alpha is written on the 0..255 scale, so an opaque colour dimmed to 0.38 shows up as 97.
QString css(QRgb rgb) {
    if (qAlpha(rgb) == 255)
        return QColor::fromRgb(rgb).name(QColor::HexRgb);
    if (qAlpha(rgb) == 0)
        return QStringLiteral("transparent");
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)).arg(qAlpha(rgb));
}

QString css(const QColor& c) { return css(c.rgba()); }

// A state layer: the overlay colour laid over a background at the given opacity.
QRgb overlay(QRgb background, QRgb layer, double opacity) {
    // With a fully transparent background there is nothing to mix with, so the layer itself is
    // returned at the given opacity.
    if (qAlpha(background) == 0)
        return withAlpha(layer, opacity).rgba();
    // A channel of 100 under a layer of 200 at 0.08 becomes 108. The 0.5 rounds to the nearest
    // value, which relies on an opacity within 0..1 so that the sum is not negative. The
    // background keeps its alpha, and the layer's own alpha plays no part.
    auto mix = [opacity](int b, int l) { return static_cast<int>(b + (l - b) * opacity + 0.5); };
    return qRgba(mix(qRed(background), qRed(layer)), mix(qGreen(background), qGreen(layer)),
                 mix(qBlue(background), qBlue(layer)), qAlpha(background));
}

// Style sheets only take whole pixels; a half pixel rounds up so a thicker line stays visibly thicker.
int px(double width) { return static_cast<int>(width + 0.5); }

QString fontCss(int size, int weight) {
    return QStringLiteral("font-size: %1px; font-weight: %2;").arg(size).arg(weight);
}

// Writes the rules of one button variant: resting, hover, pressed, focus and disabled. The four
// state rules have equal specificity, so their order decides: a focused button under the mouse
// shows the focus colour, and disabled stays last to win over the others.
QString buttonCss(const QString& selector, const ButtonStyle& b, QRgb stateLayer, QRgb disabledFg) {
    // A border colour with no alpha counts as no border, so it takes nothing off the height below.
    const int border = qAlpha(b.border) ? px(b.borderWidth) : 0;
    const QString borderCss = border ? QStringLiteral("border: %1px solid %2;").arg(border).arg(css(b.border))
                                     : QStringLiteral("border: none;");
    QString s;
    // In a style sheet min-height covers the content without the border, so both edges are
    // subtracted: a height of 40 with a 1px border is written as 38. The first arg() call fills %1
    // to %4 at once, and each later call fills the lowest number left.
    s += QStringLiteral(
             "%1 { background-color: %2; color: %3; %4 border-radius: %5px; min-height: %6px; "
             "padding: 0px 16px; %7 }\n")
             .arg(selector, css(b.background), css(b.foreground), borderCss)
             .arg(b.radius)
             .arg(b.minHeight - 2 * border)
             .arg(fontCss(b.fontSize, b.fontWeight));
    s += QStringLiteral("%1:hover { background-color: %2; }\n")
             .arg(selector, css(overlay(b.background, stateLayer, 0.08)));
    s += QStringLiteral("%1:pressed { background-color: %2; }\n")
             .arg(selector, css(overlay(b.background, stateLayer, 0.12)));
    s += QStringLiteral("%1:focus { background-color: %2; }\n")
             .arg(selector, css(overlay(b.background, stateLayer, 0.12)));
    // A button without a fill stays without one when disabled; others get disabledFg at 12
    // percent.
    const QString disabledBg = qAlpha(b.background) ? css(withAlpha(disabledFg, 0.12)) : QStringLiteral("transparent");
    s += QStringLiteral("%1:disabled { background-color: %2; color: %3; }\n")
             .arg(selector, disabledBg, css(withAlpha(disabledFg, 0.38)));
    return s;
}

} // namespace

// The enum value is the index, so this table must keep the order of TextRole. The index is not
// checked, so role has to be below kTextRoleCount. styleSheet() puts these names into its
// selectors, and a widget's textRole property must match them exactly.
const char* textRoleName(TextRole role) {
    static constexpr const char* names[kTextRoleCount] = {
        "displaySmall", "headlineMedium", "titleLarge", "titleMedium", "bodyLarge",
        "bodyMedium",   "bodySmall",      "labelLarge", "labelMedium", "labelSmall",
    };
    return names[static_cast<int>(role)];
}

// Starts from a copy of base, so the family and other traits carry over. The size is set in
// pixels, as in the style sheet. A style without letterSpacing leaves the spacing of base as it
// was.
QFont TextStyle::font(const QFont& base) const {
    QFont f = base;
    f.setPixelSize(size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return f;
}

QPalette ThemeData::palette() const {
    const ColorScheme& c = colors;
    QPalette p;
    // QPalette::All writes the Active, Inactive and Disabled groups alike, so the Disabled colours
    // at the end must come after these calls or they would be overwritten.
    auto setAll = [&p](QPalette::ColorRole role, const QColor& color) { p.setColor(QPalette::All, role, color); };
    setAll(QPalette::Window, QColor::fromRgba(scaffoldBackground));
    setAll(QPalette::WindowText, QColor::fromRgba(c.onSurface));
    setAll(QPalette::Base, QColor::fromRgba(c.surface));
    setAll(QPalette::AlternateBase, QColor::fromRgba(c.surfaceContainerLow));
    setAll(QPalette::Text, QColor::fromRgba(c.onSurface));
    // Taken from the field style and not from the colour scheme, so a theme that changes the hint
    // colour changes placeholders with it.
    setAll(QPalette::PlaceholderText, QColor::fromRgba(field.hint.color));
    setAll(QPalette::Button, QColor::fromRgba(c.surface));
    setAll(QPalette::ButtonText, QColor::fromRgba(c.onSurface));
    setAll(QPalette::BrightText, QColor::fromRgba(c.onError));
    setAll(QPalette::Highlight, QColor::fromRgba(c.primary));
    setAll(QPalette::HighlightedText, QColor::fromRgba(c.onPrimary));
    setAll(QPalette::Link, QColor::fromRgba(c.primary));
    setAll(QPalette::LinkVisited, QColor::fromRgba(c.primary));
    setAll(QPalette::ToolTipBase, QColor::fromRgba(c.inverseSurface));
    setAll(QPalette::ToolTipText, QColor::fromRgba(c.inverseOnSurface));
    setAll(QPalette::Light, QColor::fromRgba(c.surfaceContainerLowest));
    setAll(QPalette::Midlight, QColor::fromRgba(c.outlineVariant));
    setAll(QPalette::Mid, QColor::fromRgba(c.outline));
    setAll(QPalette::Dark, QColor::fromRgba(c.outline));
    setAll(QPalette::Shadow, QColor::fromRgba(c.shadow));
    // The same 38 percent that the style sheet uses for disabled text, so widgets drawn from the
    // palette and from the sheet fade alike.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(c.onSurface, 0.12));
    return p;
}

// Builds the whole sheet in one pass. Selectors on a property, such as error or variant, are
// matched when Qt works out a widget's style, so code that changes such a property on a visible
// widget may have to unpolish and polish it before the new look appears.
QString ThemeData::styleSheet() const {
    const ColorScheme& c = colors;
    const FieldStyle& f = field;
    QString s;
    // Only saves regrowth while appending; a longer sheet still works.
    s.reserve(8192);

    // Text roles on labels: setProperty("textRole", "titleLarge").
    for (int i = 0; i < kTextRoleCount; ++i) {
        // The text array is indexed by the TextRole value, just like the table in textRoleName.
        const TextStyle& t = text[i];
        s += QStringLiteral("QLabel[textRole=\"%1\"] { %2 color: %3; }\n")
                 .arg(QLatin1String(textRoleName(static_cast<TextRole>(i))), fontCss(t.size, t.weight), css(t.color));
    }

    // Text fields: the outline is drawn inside the padding, so a thicker outline never moves the text.
    const QString fields = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox");
    // Writes the outline for one field state. The suffix is added to each selector in turn,
    // because appended to the joined list it would apply to the last one only. Padding gives up
    // what the border takes: with a padding of 12, a 1px outline leaves 11 and a 2px one leaves
    // 10, so the text stays 12px from the edge. An outline wider than the padding stops at 0 and
    // does shift the text.
    auto fieldState = [&](const QString& suffix, QRgb color, double width) {
        QStringList selectors;
        for (const QString& sel : fields.split(QStringLiteral(", ")))
            selectors << sel + suffix;
        const int w = px(width);
        s += QStringLiteral("%1 { border: %2px solid %3; padding: %4px; }\n")
                 .arg(selectors.join(QStringLiteral(", ")))
                 .arg(w)
                 .arg(css(color))
                 .arg(qMax(0, f.padding - w));
    };
    // Sets neither border nor padding; the fieldState calls below supply both. Typed text takes
    // the size of the hint, so it does not jump when it replaces the placeholder.
    s += QStringLiteral(
             "%1 { background-color: %2; color: %3; border-radius: %4px; %5 "
             "selection-background-color: %6; selection-color: %7; }\n")
             .arg(fields, css(f.fill), css(c.onSurface))
             .arg(f.radius)
             .arg(fontCss(f.hint.size, 400), css(c.primary), css(c.onPrimary));
    fieldState(QString(), f.outline, f.outlineWidth);
    fieldState(QStringLiteral(":focus"), f.focusedOutline, f.focusedWidth);
    // Error wins over focus: these come later and are more specific.
    fieldState(QStringLiteral("[error=\"true\"]"), f.errorOutline, f.errorWidth);
    // An attribute together with a pseudo-state outweighs either alone, so a focused field with an
    // error gets this width and not the plain focus width.
    fieldState(QStringLiteral("[error=\"true\"]:focus"), f.errorOutline, f.focusedErrorWidth);
    // The editor inside a spin box or combo box belongs to its owner's outline.
    for (const QString& suffix : {QString(), QStringLiteral(":focus"), QStringLiteral("[error=\"true\"]"),
                                  QStringLiteral("[error=\"true\"]:focus")})
        s += QStringLiteral(
                 "QAbstractSpinBox QLineEdit%1, QComboBox QLineEdit%1 { border: none; padding: 0px; "
                 "background: transparent; }\n")
                 .arg(suffix);
    // Only the text fades; the rule leaves the fill and outline as they are.
    s += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %1; }\n")
             .arg(css(withAlpha(c.onSurface, 0.38)));
    // fieldLabel and fieldError are not names from textRoleName, so the loop at the top writes no
    // rule for them and their look is set here.
    s += QStringLiteral("QLabel[textRole=\"fieldLabel\"] { %1 color: %2; margin-bottom: %3px; }\n")
             .arg(fontCss(f.label.size, f.label.weight), css(f.label.color))
             .arg(f.labelGap);
    // The second attribute makes the label selector more specific than the plain fieldLabel rule,
    // so the error colour wins.
    s += QStringLiteral(
             "QLabel[textRole=\"fieldLabel\"][error=\"true\"], QLabel[textRole=\"fieldError\"] { color: %1; }\n")
             .arg(css(f.errorOutline));
    s += QStringLiteral("QLabel[textRole=\"fieldError\"] { font-size: 12px; }\n");

    // Buttons: setProperty("variant", "filled" | "outlined" | "text" | "danger").
    s += buttonCss(QStringLiteral("QPushButton[variant=\"filled\"]"), filledButton, c.onPrimary, c.onSurface);
    // The layer is the colour of the content and not of the fill. On a transparent background
    // overlay() returns primary at 8 or 12 percent.
    s += buttonCss(QStringLiteral("QPushButton[variant=\"outlined\"]"), outlinedButton, c.primary, c.onSurface);
    s += buttonCss(QStringLiteral("QPushButton[variant=\"text\"]"), textButton, c.primary, c.onSurface);
    // Shape, font and border come from the filled style; only the two colours differ, so a change
    // to filledButton reaches this variant too.
    ButtonStyle danger = filledButton;
    danger.background = c.error;
    danger.foreground = c.onError;
    s += buttonCss(QStringLiteral("QPushButton[variant=\"danger\"]"), danger, c.onError, c.onSurface);
    // A compact button sits inside a row instead of filling the width.
    s += QStringLiteral("QPushButton#compactButton { min-height: 34px; padding: 0px 14px; font-size: 13px; }\n");

    // App bar: a container with variant="appBar"; its title label has textRole="appBarTitle".
    s += QStringLiteral("*[variant=\"appBar\"] { background-color: %1; color: %2; border: none; }\n")
             .arg(css(appBar.background), css(appBar.foreground));
    // Equal in specificity to the textRole rules at the top and placed after them, so a label with
    // one of those roles still takes the app bar's foreground here.
    s +=
        QStringLiteral(
            "*[variant=\"appBar\"] QLabel, *[variant=\"appBar\"] QToolButton { color: %1; background: transparent; }\n")
            .arg(css(appBar.foreground));
    s += QStringLiteral("QLabel[textRole=\"appBarTitle\"] { %1 color: %2; }\n")
             .arg(fontCss(appBar.title.size, appBar.title.weight), css(appBar.foreground));

    // Dividers: horizontal and vertical line frames, or anything with variant="divider".
    s += QStringLiteral(
             "QFrame[frameShape=\"HLine\"], QFrame[frameShape=\"4\"], *[variant=\"divider\"] { border: none; "
             "background-color: %1; min-height: %2px; max-height: %2px; margin: %3px 0px; }\n")
             .arg(css(divider.color))
             .arg(divider.thickness)
             .arg(divider.space / 2);
    // The upright twin of the rule above, with the width fixed instead of the height.
    // QFrame::VLine has the value 5, so the selector covers the property as a name and as a
    // number. A space of 16 puts 8px on each side.
    s += QStringLiteral(
             "QFrame[frameShape=\"VLine\"], QFrame[frameShape=\"5\"] { border: none; background-color: %1; "
             "min-width: %2px; max-width: %2px; margin: 0px %3px; }\n")
             .arg(css(divider.color))
             .arg(divider.thickness)
             .arg(divider.space / 2);

    // A scroll area's viewport and content take the surface they sit on (a page, a dialog panel, a
    // sheet): QScrollArea::setWidget turns the content's fill on, which would paint the page colour there.
    s += QStringLiteral(
        "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, "
        "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }\n");

    // Navigation: the side rail on the low container, the bottom bar on the surface. A selected rail icon
    // takes the on-container colour: in the dark theme the container is the primary colour itself.
    s += QStringLiteral(
             "vl--kit--ui--NavRail { background-color: %1; }\n"
             "vl--kit--ui--RailButton { qproperty-selectedFill: %2; qproperty-selectedIconColor: %3; "
             "qproperty-iconColor: %4; qproperty-badgeColor: %5; qproperty-badgeTextColor: %6; "
             "qproperty-badgeBorderColor: %1; }\n")
             .arg(css(c.surfaceContainerLow), css(c.primaryContainer), css(c.onPrimaryContainer),
                  css(c.onSurfaceVariant), css(c.error), css(c.onError));
    // Double dashes stand for :: in a class name, and a qproperty- entry sets the Qt property of
    // that name on the widget. Renaming a class, its namespace or a property therefore breaks the
    // styling without a compile error.
    s += QStringLiteral(
             "vl--kit--ui--BottomNavBar { background-color: %1; qproperty-topBorderColor: %2; }\n"
             "vl--kit--ui--BottomNavItem { qproperty-activeColor: %3; qproperty-inactiveColor: %4; "
             "qproperty-badgeColor: %5; qproperty-badgeTextColor: %6; }\n")
             .arg(css(c.surface), css(c.outlineVariant), css(c.primary), css(c.outline), css(c.error), css(c.onError));

    // Raised surfaces carry no tint: their colour is the container role itself.
    s += QStringLiteral(
             "QFrame#modalPanel, QFrame#confirmDialog, QFrame#noticeDialog, *[variant=\"dialog\"] { "
             "background-color: %1; border: none; border-radius: 28px; }\n")
             .arg(css(c.surfaceContainerHigh));
    // Only the top corners are rounded. The handle is its own frame, drawn in a colour at 40
    // percent so that the sheet shows through.
    s += QStringLiteral(
             "QFrame#bottomSheet, *[variant=\"sheet\"] { background-color: %1; border: none; "
             "border-top-left-radius: 28px; border-top-right-radius: 28px; }\n"
             "QFrame#sheetHandle { background-color: %2; border: none; border-radius: 2px; }\n")
             .arg(css(c.surfaceContainerLow), css(withAlpha(c.onSurfaceVariant, 0.4)));
    // The rules with tone="error" carry one more attribute than the plain ones and so override
    // them. The button has to be listed there as well, or it would keep inversePrimary on the
    // error colour.
    s += QStringLiteral(
             "QFrame#snackBar { background-color: %1; border: none; border-radius: 4px; }\n"
             "QFrame#snackBar QLabel { color: %2; }\n"
             "QFrame#snackBar QPushButton { color: %3; background: transparent; border: none; }\n"
             "QFrame#snackBar[tone=\"error\"] { background-color: %4; }\n"
             "QFrame#snackBar[tone=\"error\"] QLabel, QFrame#snackBar[tone=\"error\"] QPushButton { color: %5; }\n")
             .arg(css(c.inverseSurface), css(c.inverseOnSurface), css(c.inversePrimary), css(c.error), css(c.onError));
    s += QStringLiteral("QFrame#settingsGroup { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(css(c.surfaceContainerLow), css(c.outlineVariant));
    // Named labels of the kit components take their text roles.
    const std::pair<const char*, TextRole> namedLabels[] = {
        {"dialogTitle", TextRole::TitleLarge},           {"dialogMessage", TextRole::BodyMedium},
        {"settingsPaneTitle", TextRole::HeadlineMedium}, {"settingsSectionTitle", TextRole::LabelMedium},
        {"settingsRowTitle", TextRole::BodyLarge},       {"settingsRowSubtitle", TextRole::BodySmall},
        {"asyncErrorText", TextRole::BodyMedium},
    };
    // These labels are matched by object name, which outweighs a property selector: a label that
    // also has a textRole takes its size, weight and colour from here.
    for (const auto& [name, role] : namedLabels) {
        const TextStyle& t = textStyle(role);
        // A section title sits on the page's lowest container, where the muted label ink falls short.
        const QRgb ink = QLatin1String(name) == QLatin1String("settingsSectionTitle") ? c.onSurfaceVariant : t.color;
        s += QStringLiteral("QLabel#%1 { %2 color: %3; }\n")
                 .arg(QLatin1String(name), fontCss(t.size, t.weight), css(ink));
    }
    // Items are transparent so that the menu's fill shows through. The selected item gets a
    // finished blend, surfaceContainer with 8 percent of onSurface, and not a see-through layer.
    s += QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 8px 0px; }\n"
             "QMenu::item { padding: 10px 24px 10px 12px; background: transparent; }\n"
             "QMenu::item:selected { background-color: %4; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %6; margin: 8px 0px; }\n")
             .arg(css(c.surfaceContainer), css(c.onSurface), css(c.outlineVariant),
                  css(overlay(c.surfaceContainer, c.onSurface, 0.08)), css(withAlpha(c.onSurface, 0.38)),
                  css(divider.color));
    // Uses the same inverse pair that palette() gives to ToolTipBase and ToolTipText, so a tooltip
    // looks the same from either source.
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(c.inverseSurface), css(c.inverseOnSurface));

    // Switches paint the on track with Highlight and the on thumb with HighlightedText, which the selection
    // colours set; the colour properties serve switches that expose them.
    s += QStringLiteral(
             "vl--kit--ui--ToggleSwitch, *[variant=\"switch\"] { selection-background-color: %3; "
             "selection-color: %1; qproperty-thumbOnColor: %1; qproperty-thumbOffColor: %2; "
             "qproperty-trackOnColor: %3; qproperty-trackOffColor: %4; }\n")
             .arg(css(switchStyle.thumbOn), css(switchStyle.thumbOff), css(switchStyle.trackOn),
                  css(switchStyle.trackOff));
    // Nothing is cached, so a changed theme needs a new call and the new string set on the widgets
    // again.
    return s;
}

} // namespace vl::kit::theme

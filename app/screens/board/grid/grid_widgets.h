#pragma once
// Small controls the grid screens share: themed icon buttons, text-role labels, push buttons and the
// card shown for a table the member may not read.

#include "app/l10n/bind_text.h"
#include "app/widgets/elided_label.h"
#include "kit/theme/color_scheme.h"

#include <QLabel>
#include <QRgb>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace vl {

class ProgressRing;

namespace grid {

using vl::ElidedLabel;

// A flat icon button drawn in one colour role of the theme, with a focus ring and an accessible name.
QToolButton* iconButton(const QString& objectName, const QString& icon, int size, QRgb kit::theme::ColorScheme::*color,
                        LocalizedText accessibleName, QWidget* parent);
// A plain-text label in a text role of the theme ("bodySmall", "titleMedium", ...).
QLabel* roleLabel(const char* role, QWidget* parent);
// A push button of the theme's variant ("filled", "outlined", "text"); no text binding when `text` is empty.
QPushButton* button(const char* objectName, const char* variant, LocalizedText text, QWidget* parent);
// `child` centred in a new widget.
QWidget* centred(QWidget* child, QWidget* parent);
// A one-pixel line in the outline-variant colour.
QWidget* divider(QWidget* parent);
void setErrorColour(QLabel* label);
void setOutlineColour(QLabel* label);
// The icon font's `name` at `size`, in the theme's outline colour.
QLabel* outlineIcon(const QString& name, int size, QWidget* parent);
void bindRingColour(ProgressRing* ring);
// The outlined card with a lock and "Inaccessible data: ask an admin for read access", keyed
// "table-read-denied-card".
QWidget* makeReadDeniedCard(QWidget* parent);

} // namespace grid
} // namespace vl

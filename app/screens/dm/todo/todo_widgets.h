#pragma once
// Small pieces shared by the to-do views.

#include "app/theme/theme_colors.h"
#include "app/widgets/elided_label.h"

#include <QFrame>
#include <QLabel>
#include <QString>

class QPushButton;

namespace vl::todo_ui {

// The shared elided label as the to-do views show it: plain text that never widens its row.
vl::ElidedLabel* elidedLabel(QWidget* parent);

// A label in one of the theme's text roles, plain text only.
QLabel* roleLabel(const char* role, QWidget* parent);
// A Lucide glyph of the given name and size in the colour of a theme role.
QLabel* iconLabel(const QString& name, int size, ColorRole colorRole, QWidget* parent);
// A one-pixel line in the outline-variant colour.
QFrame* thinDivider(QWidget* parent);
// Re-applies a Lucide icon to a button on every theme change.
void bindButtonIcon(QPushButton* button, const QString& name, ColorRole colorRole, int size = 18);

} // namespace vl::todo_ui

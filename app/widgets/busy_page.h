#pragma once

#include <QString>

class QWidget;

namespace vl {

// A page with the busy ring, `diameter` wide in the theme's primary colour, at its centre.
QWidget* makeBusyPage(const QString& objectName, int diameter, QWidget* parent);

} // namespace vl

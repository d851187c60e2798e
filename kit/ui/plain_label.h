#pragma once

#include <QLabel>

namespace vl::kit::ui {

// A label for text that came from outside (server, user, files): never read as markup.
QLabel* makePlainLabel(const QString& text = {}, QWidget* parent = nullptr);

} // namespace vl::kit::ui

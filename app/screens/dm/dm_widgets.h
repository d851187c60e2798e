#pragma once

#include "app/util/route_context.h"
#include "kit/theme/theme_data.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QToolButton;
class QPushButton;
class QWidget;

namespace vl {

class AppLocalizations;

// An icon-font glyph as a label, coloured by `color` of the theme.
QLabel* dmIconLabel(const QString& icon, int size, std::function<QRgb(const kit::theme::ThemeData&)> color,
                    QWidget* parent);
// A flat icon button with a tooltip and accessible name from the catalogue (no tooltip when `tooltip` is false).
QToolButton* dmIconButton(const QString& icon, const QString& objectName,
                          std::function<QString(const AppLocalizations&)> label, QWidget* parent, bool tooltip = true,
                          int size = 22);
// A one-line title bar: optional back button, the title label and room for actions.
struct DmAppBar {
    QWidget* bar = nullptr;
    QToolButton* back = nullptr;
    QLabel* title = nullptr;
    void addAction(QWidget* action);
};
DmAppBar makeDmAppBar(QWidget* parent, bool withBack);

kit::router::Router* dmRouter(const RouterSlot& router);
void dmSnack(QWidget* context, const QString& text);
// Pops when something can be popped, else goes to the location.
void dmPopOr(const RouterSlot& router, const QString& location);

} // namespace vl

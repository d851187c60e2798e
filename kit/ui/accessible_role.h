#pragma once

#include <QAccessible>
#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QListView;
class QModelIndex;
class QRect;
class QWidget;

namespace vl::kit::ui {

// What an announced widget adds to the state Qt gives it (expandable and expanded, selectable and
// selected...), asked each time a tool reads the state.
using AnnouncedState = std::function<void(QAccessible::State&)>;

// Puts the kit's accessible faces in place; call once the application exists and before a window shows, as
// Qt keeps the faces it made earlier. Among them: a scroll area's viewport, which has the area as its focus
// proxy, leaves the focus to the area, so a tool does not read a nameless filler as a second focus; and a
// scroll area asked for a child it no longer has (a scroll bar hidden since the tool counted) answers nothing.
void installAccessibleFaces();

// What an announced widget reads out as its name and description, asked each time a tool reads them, so they
// follow a text that changes (a dialog's title from step to step, the language). An empty function, or one
// that answers nothing, leaves the widget's own.
struct AnnouncedTexts {
    std::function<QString()> name;
    std::function<QString()> description;
};

// Announces a widget drawn by hand with the role it plays (a card that acts as a button, a painted field, a
// notice), so assistive tools do not list it as a plain frame or filler. A button's press action sends it
// the Space key, the same press a keyboard member makes. `state` adds what the role needs to read right.
void announceAs(QWidget* widget, QAccessible::Role role, AnnouncedState state = {}, AnnouncedTexts texts = {});

// Whether `widget` was announced with `role`.
bool isAnnouncedAs(const QWidget* widget, QAccessible::Role role);

// Tells listening tools that the `changed` flags of an announced widget's state now read otherwise.
void announceStateChange(QWidget* widget, QAccessible::State changed);

// Sets a widget's tooltip, which tools read as its description when it has no other, and tells them when it
// changed: a tool keeps the description it read until told (a label in the language left behind).
void setToolTipTold(QWidget* widget, const QString& toolTip);

// The state of an item painted inside `view` (a row, a card), at `inViewport` in the view's viewport: hidden
// while the view is hidden, off screen while outside the viewport, focused only while the view holds the
// focus and the item is its current one.
QAccessible::State paintedItemState(const QAbstractScrollArea* view, const QRect& inViewport, bool current);

// An action a painted row offers assistive tools: its name (asked each time, so it follows the language),
// the key that does the same on the row, and what it does to the row.
struct RowAction {
    std::function<QString()> name;
    QKeySequence key;
    std::function<void(const QModelIndex&)> run;
};

// Announces a list view's rows as list items whose state follows paintedItemState: Qt's own cells call the
// current row focused while the view lacks focus, and keep the rows of a hidden view showing. Each row reads
// its name from Qt::AccessibleTextRole (else Qt::DisplayRole). Without `actions` a row's press action makes
// it current and activates it, and its set-focus action moves the focus to it; rows that do more (open,
// remove) give their own actions, which replace those two.
void announceRows(QListView* view, std::vector<RowAction> actions = {});

} // namespace vl::kit::ui

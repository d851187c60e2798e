#pragma once

class QAbstractButton;
class QTabBar;

namespace vl::kit::ui {

// Announces a checkable button as a tab: the page-tab role, selected while checked, activated by a press.
// Without it assistive tools list such buttons as check boxes.
void announceAsTab(QAbstractButton* button);

// Announces a tab bar's tabs so that exactly one element reads as focused: the current tab while the bar
// holds the keyboard focus, and nothing of the bar otherwise. Qt's own tabs call the current one focused
// whatever has the focus, next to the control that really has it.
void announceTabBar(QTabBar* bar);

} // namespace vl::kit::ui

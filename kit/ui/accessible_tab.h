#pragma once

class QAbstractButton;

namespace vl::kit::ui {

// Announces a checkable button as a tab: the page-tab role, selected while checked, activated by a press.
// Without it assistive tools list such buttons as check boxes.
void announceAsTab(QAbstractButton* button);

} // namespace vl::kit::ui

#pragma once

#include "app/l10n/app_localizations.h"
#include "kit/ui/text_binding.h"

#include <functional>

class QAbstractButton;
class QLabel;

namespace vl {

// A text read from the current catalogue, e.g. [](const AppLocalizations& l) { return l.signinTitle(); }.
using LocalizedText = std::function<QString(const AppLocalizations&)>;

// The catalogue bindings read: the current scope's, or Korean (the start language) when there is none.
const AppLocalizations& currentLocalizations();

// Shows `text` now and again after every language switch, for as long as the widget lives:
//   bindText(title_, [](const AppLocalizations& l) { return l.signinTitle(); });
kit::ui::Binding* bindText(QLabel* label, LocalizedText text);
kit::ui::Binding* bindText(QAbstractButton* button, LocalizedText text);
// Any other setter (a field's label, a placeholder); the binding lives as long as `owner`.
kit::ui::Binding* bindText(QObject* owner, LocalizedText text, kit::ui::TextSetter set);
// Several texts in one step, where one setter takes them together.
kit::ui::Binding* bindTexts(QObject* owner, std::function<void(const AppLocalizations&)> apply);

} // namespace vl

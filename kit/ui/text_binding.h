#pragma once

#include "kit/ui/binding.h"

#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;

namespace vl::kit::ui {

using TextSource = std::function<QString()>;
using TextSetter = std::function<void(const QString&)>;

// A text re-read on every change of `changes` (e.g. the application's language signal): `text` produces it,
// `set` shows it. The binding lives as long as `owner`.
template <class Source, class Signal>
Binding* bindText(QObject* owner, const Source* changes, Signal changed, TextSource text, TextSetter set) {
    auto* binding = new Binding(owner, [text = std::move(text), set = std::move(set)] { set(text()); });
    return binding->rerunOn(changes, changed);
}

// The same for a label's or a button's own text.
TextSetter labelTextSetter(QLabel* label);
TextSetter buttonTextSetter(QAbstractButton* button);

} // namespace vl::kit::ui

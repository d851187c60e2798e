/*
 * Ties widget texts to the current catalogue. A binding holds a getter that looks the catalogue up
 * when it runs, and LanguageSignal::changed makes it run again, so no binding keeps a catalogue of
 * its own. The label and button overloads pick a setter and hand over to the QObject overload.
 */
#include "app/l10n/bind_text.h"

#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QLabel>

namespace vl {

const AppLocalizations& currentLocalizations() {
    // Built on the first call and then kept, so the returned reference outlives the call even
    // without a scope.
    static const auto fallback = lookupAppLocalizations(QLocale(QLocale::Korean));
    // A reference from the scope is good only until its next setLocale replaces the catalogue.
    if (auto* scope = LocalizationScope::current())
        return scope->localizations();
    return *fallback;
}

kit::ui::Binding* bindText(QObject* owner, LocalizedText text, kit::ui::TextSetter set) {
    return kit::ui::bindText(
        owner, &LanguageSignal::instance(), &LanguageSignal::changed,
        [text = std::move(text)] { return text(currentLocalizations()); }, std::move(set));
}

kit::ui::Binding* bindText(QLabel* label, LocalizedText text) {
    return bindText(label, std::move(text), kit::ui::labelTextSetter(label));
}

kit::ui::Binding* bindText(QAbstractButton* button, LocalizedText text) {
    return bindText(button, std::move(text), kit::ui::buttonTextSetter(button));
}

kit::ui::Binding* bindTexts(QObject* owner, std::function<void(const AppLocalizations&)> apply) {
    auto* binding = new kit::ui::Binding(owner, [apply = std::move(apply)] { apply(currentLocalizations()); });
    return binding->rerunOn(&LanguageSignal::instance(), &LanguageSignal::changed);
}

} // namespace vl

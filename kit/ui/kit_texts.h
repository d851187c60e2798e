#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vl::kit::ui {

// The texts the kit's own controls show or announce. The application hands over its catalogue's; until it
// does (the kit's own tests) they are English.
struct KitTexts {
    QString sheetHandle = QStringLiteral("Sheet handle");
    QString sheetHeight = QStringLiteral("Sheet height");
    QString dismiss = QStringLiteral("Dismiss");
    QString retry = QStringLiteral("Retry");
};

// Where the texts come from, asked at every use, so one call covers every later language switch. An empty
// function brings the English ones back.
void setKitTexts(std::function<KitTexts()> source);
KitTexts kitTexts();

// Runs `apply` now and again whenever `widget` hears of a language switch (QEvent::LanguageChange, which
// the application passes to every widget); ends with the widget.
void applyKitTexts(QWidget* widget, std::function<void(const KitTexts&)> apply);

} // namespace vl::kit::ui

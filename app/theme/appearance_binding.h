#pragma once

#include "kit/async/subscription.h"

#include <QObject>
#include <QPointer>

namespace vl::kit {
class ProviderContainer;
} // namespace vl::kit
namespace vl::kit::theme {
class ThemeManager;
} // namespace vl::kit::theme

namespace vl {

class LocalizationScope;
class SystemAppearance;
struct AppPrefsState;

// Hands the theme-and-language controller's choices to the whole application as they change: both themes
// and the mode to the theme manager (with the system's dark setting for "system"), the language to the
// localization scope. While the controller has no value the mode is "system" and the language "ko".
class AppearanceBinding : public QObject {
    Q_OBJECT
public:
    AppearanceBinding(kit::ProviderContainer& container, SystemAppearance& system, LocalizationScope& scope,
                      kit::theme::ThemeManager& themes, QObject* parent = nullptr);

private:
    void apply(const AppPrefsState* prefs);

    QPointer<LocalizationScope> scope_;
    kit::theme::ThemeManager& themes_;
    kit::Subscription subscription_;
};

} // namespace vl

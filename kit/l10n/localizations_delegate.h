#pragma once

#include <QLocale>

#include <memory>

namespace vl::kit::l10n {

// The loader a localization scope asks for the catalogue of a language.
template <class Catalogue>
class LocalizationsDelegate {
public:
    virtual ~LocalizationsDelegate() = default;
    virtual bool isSupported(const QLocale& locale) const = 0;
    // Loading never waits: the catalogue is ready when this returns.
    virtual std::shared_ptr<const Catalogue> load(const QLocale& locale) const = 0;
    virtual bool shouldReload(const LocalizationsDelegate& previous) const = 0;
};

} // namespace vl::kit::l10n

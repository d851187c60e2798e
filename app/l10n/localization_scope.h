#pragma once

#include "app/l10n/app_localizations.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <memory>

class QTranslator;

namespace vl {

// The supported interface languages, in this order.
const QStringList& supportedAppLocales();

// The catalogue of a supported language; any other language is a programming error.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// Fires after every language switch of whichever localization scope is current. Text bindings listen here
// rather than to one scope, so they keep working when a scope is replaced (each test makes its own).
class LanguageSignal : public QObject {
    Q_OBJECT
public:
    static LanguageSignal& instance();

signals:
    void changed();

private:
    LanguageSignal() = default;
};

// The application's localization scope: it holds the catalogue of the chosen language, switches Qt's own
// component texts with it, and tells every widget (QEvent::LanguageChange) and listener (localeChanged) when
// the language changes, so screens re-read their texts without a restart. One per application root.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // Starts in Korean until the root hands over the chosen language.
    explicit LocalizationScope(QObject* parent = nullptr);
    ~LocalizationScope() override;

    static LocalizationScope* current();

    // A language code such as "en" or a locale name such as "ko_KR"; an unsupported one is ignored.
    void setLocale(const QString& code);
    QString localeCode() const { return catalogue_->localeName; }
    const AppLocalizations& localizations() const { return *catalogue_; }

signals:
    void localeChanged(const QString& code);

private:
    void loadQtTranslations(const QString& code);

    std::shared_ptr<const AppLocalizations> catalogue_;
    std::unique_ptr<QTranslator> qtTranslator_;
};

} // namespace vl

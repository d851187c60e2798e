/*
 * Picks the text catalogue for a locale and keeps the current one for the application. A switch
 * goes through setLocale, which checks support, replaces the catalogue, swaps Qt's own translator
 * and only then notifies widgets, bindings and listeners. A file-level pointer to the newest scope
 * serves currentLocalizations and AppLocalizations::of. The supported list and
 * lookupAppLocalizations must name the same languages, because the lookup ends the process for any
 * other.
 */
#include "app/l10n/localization_scope.h"

#include "app/l10n/bind_text.h"
#include "kit/ui/kit_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtGlobal>

namespace vl {
namespace {

// Not owning: the constructor sets it, and the destructor clears it.
LocalizationScope* g_currentScope = nullptr;

// "zh_CN" gives "zh"; "C" has no underscore, so it comes back whole as "c", which matches no
// catalogue.
QString languageOf(const QLocale& locale) {
    const QString name = locale.name(); // "ko_KR", "zh_CN", "C"
    return name.section(QLatin1Char('_'), 0, 0).toLower();
}

class AppLocalizationsDelegate final : public kit::l10n::LocalizationsDelegate<AppLocalizations> {
public:
    bool isSupported(const QLocale& locale) const override {
        return supportedAppLocales().contains(languageOf(locale));
    }
    std::shared_ptr<const AppLocalizations> load(const QLocale& locale) const override {
        return lookupAppLocalizations(locale);
    }
    // The delegate has no fields, so a replaced instance would load nothing different.
    bool shouldReload(const LocalizationsDelegate&) const override { return false; }
};

} // namespace

const QStringList& supportedAppLocales() {
    static const QStringList locales{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"),
                                     QStringLiteral("zh")};
    return locales;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    const QString language = languageOf(locale);
    if (language == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("ja"))
        return std::make_unique<AppLocalizationsJa>();
    if (language == QLatin1String("ko"))
        return std::make_unique<AppLocalizationsKo>();
    if (language == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    // qFatal does not return, so a caller never gets null. setLocale asks isSupported first to
    // keep a bad code away from here.
    qFatal("[l10n] lookupAppLocalizations failure: unsupported locale %s", qPrintable(locale.name()));
}

const kit::l10n::LocalizationsDelegate<AppLocalizations>& AppLocalizations::delegate() {
    static const AppLocalizationsDelegate instance;
    return instance;
}

const AppLocalizations& AppLocalizations::of(const QWidget* context) {
    // The widget is not searched for an enclosing scope: the answer is the current scope,
    // whichever widget asks.
    Q_UNUSED(context);
    if (!g_currentScope)
        qFatal("[l10n] AppLocalizations::of failure: no localization scope encloses the widget");
    return g_currentScope->localizations();
}

LocalizationScope::LocalizationScope(QObject* parent) : QObject(parent) {
    // The catalogue comes before the pointer is set, since localizations() dereferences it for
    // whoever finds this scope.
    catalogue_ = AppLocalizations::delegate().load(QLocale(QLocale::Korean));
    g_currentScope = this;
    // The kit's own controls read the current catalogue too, at every language switch.
    kit::ui::setKitTexts([] {
        const AppLocalizations& l = currentLocalizations();
        return kit::ui::KitTexts{l.kitSheetHandle(), l.kitSheetHeight(), l.kitDismiss(), l.kitRetry()};
    });
    loadQtTranslations(catalogue_->localeName);
}

LocalizationScope::~LocalizationScope() {
    // If a newer scope has already taken over, the pointer names that one and has to stay.
    if (g_currentScope == this)
        g_currentScope = nullptr;
    // The application keeps a plain pointer to the translator, so it is taken out before the
    // unique_ptr deletes it.
    if (qtTranslator_)
        QCoreApplication::removeTranslator(qtTranslator_.get());
}

LocalizationScope* LocalizationScope::current() { return g_currentScope; }

LanguageSignal& LanguageSignal::instance() {
    static LanguageSignal* signal = new LanguageSignal(); // lives as long as the process
    return *signal;
}

void LocalizationScope::setLocale(const QString& code) {
    const QLocale locale(code);
    const auto& delegate = AppLocalizations::delegate();
    // QLocale turns a code it cannot parse into the C locale, so such a code ends here too, with
    // the old catalogue still in place.
    if (!delegate.isSupported(locale)) {
        qWarning("[l10n] setLocale failure: unsupported language %s", qPrintable(code));
        return;
    }
    // Only the language part counts: while localeName is "en", a request for "en_US" changes
    // nothing and notifies nobody.
    if (languageOf(locale) == catalogue_->localeName)
        return;
    // Replaced before anything is sent, because bindings read the catalogue again as soon as the
    // signal reaches them.
    catalogue_ = delegate.load(locale);
    loadQtTranslations(catalogue_->localeName);
    // Every widget re-reads its texts on LanguageChange, also when Qt has no translation of its own to swap.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    emit LanguageSignal::instance().changed();
    emit localeChanged(catalogue_->localeName);
}

void LocalizationScope::loadQtTranslations(const QString& code) {
    // Translators need an application object; without one Qt's texts stay as they are until a
    // later switch.
    if (!QCoreApplication::instance())
        return;
    // The old translator goes first, so if the new file fails to load, Qt falls back to its
    // built-in texts and not to the previous language.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_.get());
        qtTranslator_.reset();
    }
    // Qt ships Simplified Chinese under the region name.
    const QString qtName = code == QLatin1String("zh") ? QStringLiteral("zh_CN") : code;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_") + qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Moving the unique_ptr afterwards leaves the translator at the same address, so the
        // installed pointer stays valid.
        QCoreApplication::installTranslator(translator.get());
        qtTranslator_ = std::move(translator);
    }
}

} // namespace vl

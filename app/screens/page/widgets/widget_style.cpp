/*
 * Turns loosely typed JSON settings of page widgets into Qt values: colours, font sizes and
 * weights, links, shortcut targets and breadcrumb text. The readers in `design` come first and
 * most of the rest builds on JSON values in the same way: a missing key comes back from `find` as
 * a null pointer, which the value readers accept, so lookups can be chained without checks.
 * Unusable input ends in an empty optional or a default. Apart from constant lookup tables the
 * functions keep no state.
 */
#include "app/screens/page/widgets/widget_style.h"

#include "app/config/app_config.h"
#include "app/config/platform_services.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"

#include <velmora/services/url_launcher.h>

#include <boost/json/serialize.hpp>

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace vl {

namespace design {

const boost::json::value* find(const boost::json::object& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->value();
}

std::optional<QString> text(const boost::json::object& map, const char* key) {
    const auto* value = find(map, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return kit::toQString(value->get_string());
}

bool isOn(const boost::json::object& map, const char* key) {
    const auto* value = find(map, key);
    return value && value->is_bool() && value->get_bool();
}

namespace {
// boost::json keeps a number as one of three kinds, and a parsed 12 and 12.0 land in different
// ones, so each is tried.
std::optional<double> number(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_double())
        return value->get_double();
    if (value->is_int64())
        return static_cast<double>(value->get_int64());
    if (value->is_uint64())
        return static_cast<double>(value->get_uint64());
    return std::nullopt;
}

// Truncates toward zero, so 2.9 gives "2" and -2.9 gives "-2". Callers pass finite values, since
// casting NaN or infinity to an integer is undefined.
QString integerText(double n) { return QString::number(static_cast<qint64>(std::trunc(n))); }
} // namespace

std::optional<QString> idText(const boost::json::value* value) {
    if (value && value->is_string())
        return kit::toQString(value->get_string());
    if (const auto n = number(value); n && std::isfinite(*n))
        return integerText(*n);
    return std::nullopt;
}

std::optional<QString> textForm(const boost::json::value* value) {
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string() || value->is_int64() || value->is_uint64())
        return idText(value);
    if (value->is_double()) {
        const double d = value->get_double();
        return std::isfinite(d) && d == std::trunc(d) ? integerText(d) : QString::number(d);
    }
    if (value->is_bool())
        return value->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects come out as compact JSON, such as [1,2].
    return QString::fromStdString(boost::json::serialize(*value));
}

std::optional<std::int64_t> wholeNumber(const boost::json::value* value, bool fromText) {
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    if (value->is_uint64())
        return static_cast<std::int64_t>(value->get_uint64());
    if (value->is_double()) {
        const double d = value->get_double();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    // Text must hold a whole integer: " 42 " gives 42 but "4.5" gives none, although the number
    // 4.5 gives 4 above.
    if (fromText && value->is_string()) {
        bool ok = false;
        const std::int64_t n = kit::toQString(value->get_string()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace design

QColor designTextColor(const boost::json::value* value, const QColor& fallback) {
    // Tested before parsing, because an explicit black would otherwise be taken as an ordinary
    // colour and replace the theme's.
    if (value && value->is_string() &&
        kit::toQString(value->get_string()).trimmed().toLower() == QLatin1String("#000000"))
        return fallback;
    return parseHexColor(value).value_or(fallback);
}

std::optional<double> designFontSize(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        QString t = kit::toQString(value->get_string());
        // Trimming follows the removal, so the space left by "16 px" goes too and 16 is read.
        t.remove(QStringLiteral("px"));
        bool ok = false;
        const double size = t.trimmed().toDouble(&ok);
        // A text of 0 or below would draw nothing: it falls back like the numeric form.
        if (!ok || !std::isfinite(size) || size <= 0)
            return std::nullopt;
        return size;
    }
    if (value->is_double() || value->is_int64() || value->is_uint64()) {
        const double size = value->to_number<double>();
        if (!std::isfinite(size) || size <= 0)
            return std::nullopt;
        return size;
    }
    return std::nullopt;
}

int designFontWeight(const boost::json::value* value) {
    static const QHash<QString, int> weights = {
        {QStringLiteral("normal"), 400},
        {QStringLiteral("medium"), 500},
        {QStringLiteral("semibold"), 600},
        {QStringLiteral("bold"), 700},
    };
    if (!value || !value->is_string())
        return 600;
    // The lookup is case-sensitive: "Bold" misses the table and gives 600, not 700.
    return weights.value(kit::toQString(value->get_string()), 600);
}

std::optional<QUrl> normalizeExternalUrl(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    if (!scheme.match(trimmed).hasMatch())
        trimmed.prepend(QStringLiteral("https://"));
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString s = url.scheme().toLower();
    if ((s != QLatin1String("http") && s != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void openExternal(const QUrl& url) {
    // Checked here too because a caller may pass an address that did not go through
    // normalizeExternalUrl, such as the form address built in shortcutAction.
    const QString s = url.scheme().toLower();
    if (s != QLatin1String("http") && s != QLatin1String("https"))
        return;
    if (auto* launcher = PlatformServices::urlLauncher())
        kit::startDetached("pages", launcher->launch(url));
}

// `action` just has to be a non-empty string; which target results depends on targetKind, then on
// targetId and targetType.
std::optional<ShortcutTarget> shortcutAction(const boost::json::object& properties) {
    const auto action = design::text(properties, "action");
    if (!action || action->isEmpty())
        return std::nullopt;
    if (design::text(properties, "targetKind") == QStringLiteral("url")) {
        const auto url = normalizeExternalUrl(design::text(properties, "url"));
        // A bad link ends here and does not fall back to targetId.
        if (!url)
            return std::nullopt;
        return ShortcutUrl{*url};
    }
    const auto id = design::idText(design::find(properties, "targetId"));
    if (!id || id->isEmpty())
        return std::nullopt;
    if (design::text(properties, "targetType") == QStringLiteral("form")) {
        // A form opens as a web address: id "f1" gives webBaseUrl() followed by "/f1".
        const QUrl url(webBaseUrl() + QLatin1Char('/') + *id, QUrl::TolerantMode);
        if (!url.isValid())
            return std::nullopt;
        return ShortcutUrl{url};
    }
    return ShortcutPage{*id};
}

QString pageBreadcrumbText(const QList<PageDto>& pages, const QString& pageId) {
    auto byId = [&pages](const QString& id) -> const PageDto* {
        for (const auto& page : pages)
            if (page.id == id)
                return &page;
        return nullptr;
    };
    QStringList names;
    const PageDto* page = byId(pageId);
    // The cap of ten also ends the walk when parents form a cycle. In deeper trees the names
    // nearest the page stay and the upper ones are left out. A parent absent from the list stops
    // the walk too, with the names gathered so far.
    while (page && names.size() < 10) {
        names.prepend(page->name);
        if (!page->parentId || page->parentId->isEmpty())
            break;
        page = byId(*page->parentId);
    }
    return names.join(QStringLiteral(" > "));
}

} // namespace vl

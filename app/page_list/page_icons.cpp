/*
 * Chooses the icon name for a page row. Stored names are normalised before they are looked up in
 * an index built from the icon table, so "File-Text" and "file_text" find the same entry; pageIcon
 * falls back on the row's place in the tree.
 */
#include "app/page_list/page_icons.h"

#include <QHash>

namespace vl {

namespace {

const QHash<QString, QString>& iconIndex() {
    // Built once, on first use. If a key occurred twice in the table, the later row would win.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> built;
        for (const auto& [key, icon] : lucideIconTable())
            built.insert(QString::fromLatin1(key), QString::fromLatin1(icon));
        return built;
    }();
    return index;
}

} // namespace

QString normaliseIconName(const QString& name) {
    QString out = name.trimmed().toLower();
    out.remove(QLatin1Char('-'));
    out.remove(QLatin1Char('_'));
    out.remove(QLatin1Char(' '));
    return out;
}

std::optional<QString> lucideIconByName(const std::optional<QString>& name) {
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    const auto found = iconIndex().constFind(normaliseIconName(*name));
    if (found == iconIndex().constEnd())
        return std::nullopt;
    return *found;
}

QString pageIcon(const PageDto& page, bool hasChildren, bool expanded) {
    if (auto own = lucideIconByName(page.icon))
        return *own;
    // The order of the checks decides: a page with a parent gets the chevron even if it is a
    // selector box, and hasChildren matters only for a top-level page that is not one.
    if (page.parentId && !page.parentId->isEmpty())
        return QStringLiteral("chevron-right"); // U+E06F, the tree's own expand chevron
    if (page.isSelectorBox)
        return expanded ? QStringLiteral("folder-open") : QStringLiteral("folder-closed"); // closed: U+E330
    return hasChildren ? QStringLiteral("layout-dashboard") /* U+E1C1 */ : QStringLiteral("file-text");
}

} // namespace vl

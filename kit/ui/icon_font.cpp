/*
 * Turns icon names or code points into pixmaps and icons by painting single glyphs of a font file.
 * A name is looked up in a table read from JSON, and the code point found is drawn as text,
 * centred in a transparent square. Font and table load together, either at once or at the first
 * lookup, and share one instance.
 */
#include "kit/ui/icon_font.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <utility>

namespace vl::kit::ui {

IconFont& IconFont::instance() {
    static IconFont font;
    return font;
}

QString IconFont::defaultFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/icons");
}

void IconFont::loadOnFirstUse(const QString& folder) { pendingFolder_ = folder; }

void IconFont::ensureLoaded() const {
    if (pendingFolder_.isEmpty())
        return;
    // The instance is never const itself; only the lookups are.
    auto* self = const_cast<IconFont*>(this);
    // Moved to a local first, because load() takes a reference and starts by clearing
    // pendingFolder_: handed the member itself, it would go on with an empty path. The emptied
    // member also keeps a failed load from being repeated at every lookup.
    const QString folder = std::exchange(self->pendingFolder_, QString());
    self->load(folder);
}

bool IconFont::isLoaded() const {
    ensureLoaded();
    return !family_.isEmpty();
}

bool IconFont::load(const QString& folder) {
    // An explicit load replaces a pending one, which would otherwise run at the next lookup and
    // overwrite this result.
    pendingFolder_.clear();
    const QDir dir(folder);
    QFile table(dir.filePath(QStringLiteral("codepoints.json")));
    if (!table.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[icons] load failure:" << table.errorString();
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(table.readAll(), &error);
    if (!doc.isObject()) {
        qWarning().noquote() << "[icons] load failure:" << error.errorString();
        return false;
    }
    const int id = QFontDatabase::addApplicationFont(dir.filePath(QStringLiteral("lucide.ttf")));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qWarning().noquote() << "[icons] load failure: the font file could not be read";
        return false;
    }
    QHash<QString, char32_t> codePoints;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Anything but a whole number becomes -1 and is skipped with zero and negatives: 57400 is
        // kept, the string "e038" is not.
        const int value = it.value().toInt(-1);
        if (value > 0) {
            codePoints.insert(it.key(), char32_t(value));
        }
    }
    // The members change only after every step has succeeded, so a failed reload keeps the earlier
    // font and names.
    family_ = families.front();
    codePoints_ = std::move(codePoints);
    return true;
}

std::optional<char32_t> IconFont::codePoint(const QString& name) const {
    ensureLoaded();
    const auto it = codePoints_.constFind(name);
    if (it == codePoints_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QFont IconFont::font(int pixelSize) const {
    ensureLoaded();
    QFont font(family_);
    font.setPixelSize(pixelSize);
    // Without merging, a code point this font lacks is not borrowed from another installed font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString IconFont::glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

QPixmap IconFont::pixmap(char32_t codePoint, int pixelSize, const QColor& color, qreal devicePixelRatio) const {
    // Sized in device pixels but painted in logical ones: size 24 at ratio 2.0 gives 48 by 48
    // pixels, drawn as a 24 by 24 square.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    // With no font loaded the caller gets a transparent pixmap of the full size, not a null one.
    if (!isLoaded()) {
        return pixmap;
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(codePoint));
    return pixmap;
}

QPixmap IconFont::pixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio) const {
    const auto code = codePoint(name);
    if (!code) {
        qWarning().noquote() << "[icons] lookup failure: unknown icon" << name;
        return {};
    }
    return pixmap(*code, pixelSize, color, devicePixelRatio);
}

QIcon IconFont::icon(char32_t codePoint, const QColor& color, int pixelSize) const {
    QIcon icon;
    icon.addPixmap(pixmap(codePoint, pixelSize, color, 1.0));
    icon.addPixmap(pixmap(codePoint, pixelSize, color, 2.0));
    return icon;
}

QIcon IconFont::icon(const QString& name, const QColor& color, int pixelSize) const {
    const auto code = codePoint(name);
    if (!code) {
        qWarning().noquote() << "[icons] lookup failure: unknown icon" << name;
        return {};
    }
    return icon(*code, color, pixelSize);
}

} // namespace vl::kit::ui

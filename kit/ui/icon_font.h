#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace vl::kit::ui {

// Draws icons of the bundled icon font, by name or by code point.
class IconFont {
public:
    // The process-wide instance; load() it, or name its folder with loadOnFirstUse(), once at start.
    static IconFont& instance();

    // Loads "lucide.ttf" and "codepoints.json" from the folder; false (and logged) on failure.
    bool load(const QString& folder);
    // Loads from the folder when an icon is first asked for: reading the font and its name table costs
    // the start time that a first screen without icons does not need.
    void loadOnFirstUse(const QString& folder);
    bool isLoaded() const;
    // The folder beside the executable where the build puts the icon assets.
    static QString defaultFolder();

    std::optional<char32_t> codePoint(const QString& name) const;
    QFont font(int pixelSize) const;
    static QString glyph(char32_t codePoint);

    QPixmap pixmap(char32_t codePoint, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0) const;
    // A null pixmap for an unknown name.
    QPixmap pixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0) const;
    QIcon icon(char32_t codePoint, const QColor& color, int pixelSize = 24) const;
    QIcon icon(const QString& name, const QColor& color, int pixelSize = 24) const;

private:
    void ensureLoaded() const;

    QString pendingFolder_;
    QString family_;
    QHash<QString, char32_t> codePoints_;
};

} // namespace vl::kit::ui

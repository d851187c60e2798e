/*
 * Builds file paths from a folder setting held for the whole process and decodes images from them.
 * The decoding step does not read the setting, so a path already built is unaffected by a later
 * change.
 */
#include "app/widgets/screen_assets.h"

#include <QCoreApplication>
#include <QImageReader>

namespace vl {
namespace {
QString& folderOverride() {
    static QString folder;
    return folder;
}
} // namespace

QString screenAssetsFolder() {
    // An empty override counts as unset, so setting an empty folder brings the default back.
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
}

void setScreenAssetsFolder(const QString& folder) { folderOverride() = folder; }

QString screenAssetPath(const QString& relativePath) {
    QString relative = relativePath;
    // The prefix is seven characters long: "assets/images/x.png" becomes "images/x.png".
    if (relative.startsWith(QLatin1String("assets/")))
        relative = relative.mid(7);
    return screenAssetsFolder() + QLatin1Char('/') + relative;
}

QImage loadScreenAsset(const QString& relativePath) { return loadScreenAssetFile(screenAssetPath(relativePath)); }

QImage loadScreenAssetFile(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        qWarning("[screens] asset load failure: %s", qPrintable(reader.errorString()));
    return image;
}

} // namespace vl

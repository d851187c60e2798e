#pragma once

#include <QImage>
#include <QString>

namespace vl {

// The assets folder the host hands over ("data/assets" beside the program unless set).
QString screenAssetsFolder();
void setScreenAssetsFolder(const QString& folder);

// An image of the assets folder by its relative path ("assets/images/x.png" or "images/x.png");
// a null image when it is missing or unreadable.
QImage loadScreenAsset(const QString& relativePath);
// The same in two steps: the file's path (read on the calling thread), then the image at that path (any thread).
QString screenAssetPath(const QString& relativePath);
QImage loadScreenAssetFile(const QString& path);

// The product mark drawn by the splash screen and the word mark.
inline constexpr const char* kAuthMarkAsset = "assets/images/auth-wordmark-mark.png";

} // namespace vl

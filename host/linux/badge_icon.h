// The program's icon and the unread badge drawn over it.
#ifndef VELMORA_HOST_LINUX_BADGE_ICON_H_
#define VELMORA_HOST_LINUX_BADGE_ICON_H_

#include <QIcon>
#include <QImage>
#include <QString>

namespace vl::host {

inline constexpr QRgb kBadgeColor = 0xFFE53935;

// "1".."9", or "9+" above 9.
QString badgeText(int count);
// A red disc with the count in white on a transparent square; a null image for 0 or less.
QImage createBadgeIcon(int count, int size = 16);
// The program's icon, drawn (no image files needed at run time).
QImage drawAppIcon(int size);
// The program's icon in the usual sizes with the badge in the bottom-right corner (none for 0 or less).
QIcon badgedAppIcon(int count);

} // namespace vl::host

#endif // VELMORA_HOST_LINUX_BADGE_ICON_H_

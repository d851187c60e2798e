// The 16 x 16 unread badge drawn over the taskbar button.
#ifndef VELMORA_HOST_WINDOWS_BADGE_ICON_H_
#define VELMORA_HOST_WINDOWS_BADGE_ICON_H_

#include <windows.h>

// A red disc with the count in white ("9+" above nine); the caller destroys it. Null when none could be made.
HICON CreateBadgeIcon(int count);

#endif // VELMORA_HOST_WINDOWS_BADGE_ICON_H_

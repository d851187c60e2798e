// The unread count on the desktop's launcher entry of the installed program.
#ifndef VELMORA_HOST_LINUX_LAUNCHER_BADGE_H_
#define VELMORA_HOST_LINUX_LAUNCHER_BADGE_H_

namespace vl::host {

inline constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* kLauncherEntryPath = "/com/velmora/launcher_entry";
inline constexpr const char* kLauncherAppUri = "application://velmora_mobile.desktop";

// Broadcasts the count on the session bus; false (silently) when there is no bus or sending failed.
bool publishLauncherCount(int count);

} // namespace vl::host

#endif // VELMORA_HOST_LINUX_LAUNCHER_BADGE_H_

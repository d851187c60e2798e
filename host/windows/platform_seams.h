// The few system calls whose effect cannot be observed under test (the title-bar attribute, the taskbar
// button, GDI object lifetimes). Production uses the system's; tests swap in recorders.
#ifndef VELMORA_HOST_WINDOWS_PLATFORM_SEAMS_H_
#define VELMORA_HOST_WINDOWS_PLATFORM_SEAMS_H_

#include <windows.h>
#include <shobjidl.h>

namespace vl::host {

struct PlatformSeams {
    HRESULT (*dwmSetWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
    // Creates the shell's taskbar list; *taskbar holds one reference on success.
    HRESULT (*createTaskbarList)(ITaskbarList3** taskbar);
    HGDIOBJ (*selectObject)(HDC dc, HGDIOBJ object);
    BOOL (*deleteObject)(HGDIOBJ object);
};

PlatformSeams systemPlatformSeams();
// The calls in use (the system's unless a test replaced them).
PlatformSeams& platformSeams();

} // namespace vl::host

#endif // VELMORA_HOST_WINDOWS_PLATFORM_SEAMS_H_

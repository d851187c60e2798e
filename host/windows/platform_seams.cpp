#include "platform_seams.h"

#include <dwmapi.h>

namespace vl::host {
namespace {

// CLSID_TaskbarList and IID_ITaskbarList3, spelled out so no GUID library is needed.
constexpr CLSID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kTaskbarList3Interface = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

HRESULT systemCreateTaskbarList(ITaskbarList3** taskbar) {
    return ::CoCreateInstance(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3Interface,
                              reinterpret_cast<void**>(taskbar));
}

} // namespace

PlatformSeams systemPlatformSeams() {
    return PlatformSeams{&::DwmSetWindowAttribute, &systemCreateTaskbarList, &::SelectObject, &::DeleteObject};
}

PlatformSeams& platformSeams() {
    static PlatformSeams seams = systemPlatformSeams();
    return seams;
}

} // namespace vl::host

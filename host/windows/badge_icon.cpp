#include "badge_icon.h"

#include <string>

#include "platform_seams.h"

namespace {
constexpr int kIconSize = 16;
constexpr COLORREF kDiscColour = RGB(0xE5, 0x39, 0x35);
constexpr COLORREF kTextColour = RGB(0xFF, 0xFF, 0xFF);
} // namespace

HICON CreateBadgeIcon(int count) {
    auto& gdi = vl::host::platformSeams();

    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP colour = ::CreateCompatibleBitmap(screen, kIconSize, kIconSize);
    HBITMAP mask = ::CreateBitmap(kIconSize, kIconSize, 1, 1, nullptr);
    ::ReleaseDC(nullptr, screen);

    // Mask: white is transparent, black opaque, so only the disc shows.
    HGDIOBJ previousBitmap = gdi.selectObject(memory, mask);
    ::PatBlt(memory, 0, 0, kIconSize, kIconSize, WHITENESS);
    HGDIOBJ previousBrush = gdi.selectObject(memory, ::GetStockObject(BLACK_BRUSH));
    HGDIOBJ previousPen = gdi.selectObject(memory, ::GetStockObject(NULL_PEN));
    ::Ellipse(memory, 0, 0, kIconSize + 1, kIconSize + 1);

    gdi.selectObject(memory, colour);
    ::PatBlt(memory, 0, 0, kIconSize, kIconSize, BLACKNESS);
    HBRUSH disc = ::CreateSolidBrush(kDiscColour);
    gdi.selectObject(memory, disc);
    ::Ellipse(memory, 0, 0, kIconSize + 1, kIconSize + 1);

    const std::wstring text = count <= 9 ? std::to_wstring(count) : std::wstring(L"9+");
    HFONT font = ::CreateFontW(text.size() == 1 ? -11 : -9, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               L"Segoe UI");
    HGDIOBJ previousFont = gdi.selectObject(memory, font);
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, kTextColour);
    RECT bounds{0, 0, kIconSize, kIconSize};
    ::DrawTextW(memory, text.c_str(), -1, &bounds, DT_SINGLELINE | DT_VCENTER | DT_CENTER);

    // Everything of ours leaves the context before it is deleted; a selected brush would never be freed.
    gdi.selectObject(memory, previousFont);
    gdi.selectObject(memory, previousBrush);
    gdi.selectObject(memory, previousPen);
    gdi.selectObject(memory, previousBitmap);

    ICONINFO info{};
    info.fIcon = TRUE;
    info.xHotspot = 0;
    info.yHotspot = 0;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = ::CreateIconIndirect(&info);

    gdi.deleteObject(font);
    gdi.deleteObject(disc);
    gdi.deleteObject(mask);
    gdi.deleteObject(colour);
    ::DeleteDC(memory);
    return icon;
}

/*
 * Turns twips and points into pixels at a DPI and sizes the outer window for a client area. The
 * per-window DPI functions are used where user32 has them, each looked up once in a static;
 * otherwise the screen's DPI and the older adjustment are used.
 */
#include "dpi.h"

#include <cmath>

#include "frm_rw_layout.h"

namespace vorn::win32 {
namespace {

// Looked up at run time so that the program still starts on Windows versions without them.
template <typename F>
F UserFunction(const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT DpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = UserFunction<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A screen that reports no DPI counts as 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int TwipsToPixels(int twips, UINT dpi) { return ui::TwipsToPixels(twips, static_cast<int>(dpi)); }

int FontHeight(double points, UINT dpi) {
    // Negative, so that CreateFontW matches the character height: 8 points at 96 DPI gives
    // lround(10.67) = 11, so -11.
    return -static_cast<int>(std::lround(points * dpi / 72.0));
}

RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = UserFunction<AdjustFn>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    // The older adjustment is also used when the DPI-aware call fails.
    if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
    return rect;
}

}  // namespace vorn::win32

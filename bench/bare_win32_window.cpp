// The reference for VORN.exe's start-up: an empty Win32 window of the same class, style, size
// and title, in the same visual style (VORN.exe's manifest: per-monitor DPI aware, common
// controls 6, initialised the same way), ended by the same hook. With --one-button it holds one
// push button as well: what a single control costs to make and paint.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <cwchar>

#include "dpi.h"
#include "frm_rw_layout.h"
#include "quit_when_idle.h"

namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int show) {
    using namespace vorn;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    type.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    type.lpszClassName = L"VornBare";
    RegisterClassExW(&type);
    HWND window = CreateWindowExW(kExStyle, type.lpszClassName, L"VORN V2", kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    const UINT dpi = win32::DpiOf(window);
    const RECT outer = win32::WindowRectForClient(win32::TwipsToPixels(ui::kClientWidthTwips, dpi),
                                                  win32::TwipsToPixels(ui::kClientHeightTwips, dpi),
                                                  kStyle, kExStyle, dpi);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (std::wcscmp(arguments, L"--one-button") == 0) {
        CreateWindowExW(0, L"BUTTON", L"Write", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        win32::TwipsToPixels(120, dpi), win32::TwipsToPixels(120, dpi),
                        win32::TwipsToPixels(1815, dpi), win32::TwipsToPixels(495, dpi), window,
                        nullptr, instance, nullptr);
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    const bool quitWhenIdle = win32::QuitWhenIdleAsked();
    MSG message;
    for (;;) {
        win32::QuitIfIdle(quitWhenIdle, window);
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

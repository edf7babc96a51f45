// The reference for VORN.exe's start-up: the same window written directly in Win32, as any
// Win32 program would make it. The 21 controls of frmRW with their captions, fonts, places,
// initial states and tab stops come from the window's table (data only); there is no reader, no
// register and no options menu behind them. Same manifest and common controls as VORN.exe, ended
// by the same hook. As in a dialog, the frames are group boxes beside the controls they frame,
// not their parents, and the window leaves its children unclipped so that it paints inside the
// group boxes, which draw only their edges.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <map>
#include <string>
#include <string_view>

#include "dpi.h"
#include "frm_rw_layout.h"
#include "quit_when_idle.h"

namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The captions are ASCII (the English edition).
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

struct ControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

ControlClass ClassFor(vorn::ui::ControlKind kind) {
    using vorn::ui::ControlKind;
    switch (kind) {
        case ControlKind::Frame:
            return {L"BUTTON", BS_GROUPBOX, 0};
        case ControlKind::OptionButton:
            return {L"BUTTON", BS_AUTORADIOBUTTON, 0};
        case ControlKind::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX, 0};
        case ControlKind::Label:
            return {L"STATIC", SS_LEFT, 0};
        case ControlKind::TextBox:
            return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case ControlKind::CommandButton:
            return {L"BUTTON", BS_PUSHBUTTON, 0};
    }
    return {L"STATIC", 0, 0};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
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
    type.lpszClassName = L"VornDirect";
    RegisterClassExW(&type);
    HWND window =
        CreateWindowExW(kExStyle, type.lpszClassName, Wide(ui::kWindowCaption).c_str(), kStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    const UINT dpi = win32::DpiOf(window);
    const auto px = [dpi](int twips) { return win32::TwipsToPixels(twips, dpi); };
    const RECT outer = win32::WindowRectForClient(
        px(ui::kClientWidthTwips), px(ui::kClientHeightTwips), kStyle, kExStyle, dpi);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // One font per size and weight of the table.
    std::map<std::pair<int, bool>, HFONT> fonts;
    const std::wstring face = Wide(ui::kFontFace);
    std::map<std::string_view, HWND> made;
    std::map<std::string_view, ui::TwipsRect> placed;  // in the window's client area
    const ui::ControlRow* previous = nullptr;
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        const ControlClass type = ClassFor(row.kind);
        const bool startsGroup =
            !previous || previous->kind != row.kind || previous->container != row.container;
        DWORD style = WS_CHILD | WS_VISIBLE | type.style | (startsGroup ? WS_GROUP : 0);
        if (row.TakesFocus()) style |= WS_TABSTOP;
        ui::TwipsRect r = row.Rect(ui::Edition::English);
        if (!row.container.empty()) {
            r.left += placed.at(row.container).left;
            r.top += placed.at(row.container).top;
        }
        placed.emplace(row.name, r);
        HWND control = CreateWindowExW(
            type.exStyle, type.name, Wide(row.Caption(ui::Edition::English)).c_str(), style,
            px(r.left), px(r.top), px(r.width), px(r.height), window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(ui::ControlId(row))), instance, nullptr);
        const int height = win32::FontHeight(row.font.points, dpi);
        HFONT& font = fonts[{height, row.font.bold}];
        if (!font) {
            font = CreateFontW(height, 0, 0, 0, row.font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                               FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str());
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (row.initiallyOn) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        made.emplace(row.name, control);
        previous = &row;
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    SetFocus(made.at(ui::TabOrder().front()->name));
    const bool quitWhenIdle = win32::QuitWhenIdleAsked();
    MSG message;
    for (;;) {
        win32::QuitIfIdle(quitWhenIdle, window);
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    for (const auto& [key, font] : fonts) DeleteObject(font);
    return static_cast<int>(message.wParam);
}

// The window's fonts and its re-layout when the DPI changes, checked in this process, where
// the window's font handles can be read.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dpi.h"
#include "fakes.h"
#include "frm_rw_win32.h"
#include "site_dialog.h"
#include "utf.h"

namespace vorn {
namespace {

class Win32Layout : public ::testing::TestWithParam<ui::Edition> {};

void ExpectLaidOut(const win32::FrmRW& window, ui::Edition edition, UINT dpi) {
    RECT client;
    GetClientRect(window.handle(), &client);
    EXPECT_EQ(client.right, win32::TwipsToPixels(ui::kClientWidthTwips, dpi));
    EXPECT_EQ(client.bottom, win32::TwipsToPixels(ui::kClientHeightTwips, dpi));
    for (const auto& row : ui::FrmRWControls()) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi));
        HWND control = window.Control(row.name);
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        const ui::TwipsRect t = row.Rect(edition);
        EXPECT_EQ(r.left, win32::TwipsToPixels(t.left, dpi));
        EXPECT_EQ(r.right - r.left, win32::TwipsToPixels(t.width, dpi));
        EXPECT_EQ(r.bottom - r.top, win32::TwipsToPixels(t.height, dpi));
        if (row.kind == ui::ControlKind::Frame) continue;

        LOGFONTW font{};
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_TRUE(GetObjectW(handle, sizeof font, &font));
        EXPECT_EQ(font.lfHeight, -std::lround(row.font.points * dpi / 72.0));
        EXPECT_EQ(font.lfWeight, row.font.bold ? FW_BOLD : FW_NORMAL);
        const std::string caption(row.Caption(edition));
        const bool ascii = std::all_of(caption.begin(), caption.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::wstring face = font.lfFaceName;
        if (ascii) {
            EXPECT_EQ(face, L"MS Sans Serif");
            continue;
        }
        // A face that draws every character of the caption.
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, handle);
        wchar_t text[64] = {};
        const int length = GetWindowTextW(control, text, 64);
        WORD glyphs[64] = {};
        GetGlyphIndicesW(dc, text, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
        for (int i = 0; i < length; ++i) EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph at " << i;
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        EXPECT_NE(face, L"MS Sans Serif");
    }
}

// After only the labels repaint (the case where one would cover a box's border), each text box's
// two top rows are drawn in the colours of its two left columns, as its frame draws them.
void ExpectTextBoxBordersWhole(const win32::FrmRW& window, UINT dpi) {
    for (const auto& row : ui::FrmRWControls()) {
        if (row.kind == ui::ControlKind::Label) {
            RedrawWindow(window.Control(row.name), nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
    for (const auto& row : ui::FrmRWControls()) {
        if (row.kind != ui::ControlKind::TextBox) continue;
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi));
        HWND box = window.Control(row.name);
        RECT r;
        GetWindowRect(box, &r);
        MapWindowPoints(nullptr, GetParent(box), reinterpret_cast<POINT*>(&r), 2);
        HDC dc = GetDC(GetParent(box));
        for (int i = 0; i < 2; ++i) {
            const COLORREF edge = GetPixel(dc, r.left + i, (r.top + r.bottom) / 2);
            std::vector<int> wrong;  // columns, from the box's left
            for (int x = r.left + 2; x < r.right - 2; ++x) {
                if (GetPixel(dc, x, r.top + i) != edge) wrong.push_back(x - r.left);
            }
            EXPECT_EQ(wrong, std::vector<int>{}) << "row " << i << " unlike the left edge";
        }
        ReleaseDC(GetParent(box), dc);
    }
}

TEST_P(Win32Layout, FollowsTheDpiWithPositionsAndFonts) {
    testing::RecordingReader library;
    win32::FrmRW window(GetParam(), library);
    ASSERT_TRUE(window.Create(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE));
    const UINT startDpi = win32::DpiOf(window.handle());
    ExpectLaidOut(window, GetParam(), startDpi);
    RedrawWindow(window.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ExpectTextBoxBordersWhole(window, startDpi);

    for (UINT dpi : {120u, 144u, 96u}) {
        const LONG style = GetWindowLongW(window.handle(), GWL_STYLE);
        const LONG exStyle = GetWindowLongW(window.handle(), GWL_EXSTYLE);
        RECT suggested = win32::WindowRectForClient(
            win32::TwipsToPixels(ui::kClientWidthTwips, dpi),
            win32::TwipsToPixels(ui::kClientHeightTwips, dpi), style, exStyle, startDpi);
        OffsetRect(&suggested, 100 - suggested.left, 100 - suggested.top);
        SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        ExpectLaidOut(window, GetParam(), dpi);
        RedrawWindow(window.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ExpectTextBoxBordersWhole(window, dpi);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Win32Layout,
                         ::testing::Values(ui::Edition::English, ui::Edition::Chinese));

// The site dialog is built by hand: each of its controls in the window's font at the DPI, in a
// face that has the glyphs of its text, inside the dialog and clear of the others. Checked
// while it is up, at its first DPI and after a change of DPI; then it is cancelled.
class Win32SiteDialog : public ::testing::TestWithParam<ui::Edition> {};

BOOL CALLBACK NoteSiteDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void ExpectSiteDialogLaidOut(HWND dialog, UINT dpi) {
    RECT client;
    GetClientRect(dialog, &client);
    std::vector<RECT> placed;
    for (int id : {win32::kSitePromptId, win32::kSiteNameId, IDOK, IDCANCEL}) {
        SCOPED_TRACE("control " + std::to_string(id) + " at " + std::to_string(dpi));
        HWND control = GetDlgItem(dialog, id);
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                    r.bottom <= client.bottom);
        for (const RECT& other : placed) {
            RECT overlap;
            EXPECT_FALSE(IntersectRect(&overlap, &r, &other));
        }
        placed.push_back(r);
        LOGFONTW font{};
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_TRUE(GetObjectW(handle, sizeof font, &font));
        EXPECT_EQ(font.lfHeight, win32::FontHeight(ui::FrmRWControls().front().font.points, dpi));
        wchar_t text[512] = {};
        std::wstring shown(text, static_cast<std::size_t>(GetWindowTextW(control, text, 512)));
        std::erase(shown, L'\n');
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, handle);
        std::vector<WORD> glyphs(shown.size());
        GetGlyphIndicesW(dc, shown.c_str(), static_cast<int>(shown.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph at " << i;
        }
        SelectObject(dc, old);
        ReleaseDC(control, dc);
    }
}

bool inspected = false;
std::string held;  // what the name's box held when the dialog opened

// On the dialog's own message loop: checks it, changes its DPI, checks it again, cancels it.
void CALLBACK InspectSiteDialog(HWND owner, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), NoteSiteDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    KillTimer(owner, id);
    const UINT dpi = win32::DpiOf(dialog);
    ExpectSiteDialogLaidOut(dialog, dpi);
    RECT suggested;
    GetWindowRect(dialog, &suggested);
    const UINT higher = dpi * 3 / 2;
    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(higher, higher),
                 reinterpret_cast<LPARAM>(&suggested));
    ExpectSiteDialogLaidOut(dialog, higher);
    wchar_t text[64] = {};
    GetWindowTextW(GetDlgItem(dialog, win32::kSiteNameId), text, 64);
    held = ToUtf8(text);
    inspected = true;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// A window of this thread that closed posted WM_QUIT (as the program's window does), which
// would end the next modal loop at once.
void DropQuit() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

TEST_P(Win32SiteDialog, IsLaidOutInTheWindowsFontAtEachDpi) {
    DropQuit();
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED | WS_CAPTION, 0, 0, 400, 400,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(owner);
    inspected = false;
    held.clear();
    SetTimer(owner, 1, 50, InspectSiteDialog);
    EXPECT_EQ(win32::AskSiteName(owner, GetParam(), "北门 Northgate"), std::nullopt);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(held, "北门 Northgate");
    DestroyWindow(owner);
}

// Only OK gives a name: not a quit request that ends the dialog's loop (which then returns
// IDOK), nor the window closing under it (destroyed, then WM_QUIT, as the program's window goes).
bool destroyOwner = false;

void CALLBACK EndSiteDialogUnasked(HWND owner, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), NoteSiteDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    KillTimer(owner, id);
    if (destroyOwner) DestroyWindow(owner);
    PostQuitMessage(0);
}

TEST_P(Win32SiteDialog, EndedOtherwiseThanByOkGivesNoName) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "window closed" : "quit request");
        DropQuit();
        HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED | WS_CAPTION, 0, 0, 400,
                                     400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(owner);
        destroyOwner = destroy;
        SetTimer(owner, 1, 50, EndSiteDialogUnasked);
        EXPECT_EQ(win32::AskSiteName(owner, GetParam(), "Northgate"), std::nullopt);
        if (IsWindow(owner)) DestroyWindow(owner);
        DropQuit();
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Win32SiteDialog,
                         ::testing::Values(ui::Edition::English, ui::Edition::Chinese));

}  // namespace
}  // namespace vorn

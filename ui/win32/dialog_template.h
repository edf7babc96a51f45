// A dialog made from a template in memory, since Windows has no input box: the template's
// items are placed in pixels by the dialog itself, at its DPI in the window's font.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::win32 {

// A DLGTEMPLATE and its items, each on a DWORD boundary. Positions and sizes are left at zero:
// WM_INITDIALOG places everything in pixels.
class Template {
  public:
    explicit Template(DWORD style, const std::wstring& title) {
        Dword(style);
        Dword(0);             // extended style
        words_.push_back(0);  // item count, counted in Item
        for (int i = 0; i < 4; ++i) words_.push_back(0);
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard dialog class
        Text(title);
    }
    // `atom`: 0x80 button, 0x81 edit, 0x82 static.
    void Item(DWORD style, DWORD exStyle, WORD id, WORD atom, const std::wstring& text) {
        if (words_.size() % 2) words_.push_back(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(exStyle);
        for (int i = 0; i < 4; ++i) words_.push_back(0);
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(atom);
        Text(text);
        words_.push_back(0);  // no creation data
        ++words_[4];
    }
    // Copied to DWORD-aligned memory, as DialogBoxIndirect wants it.
    std::vector<DWORD> Aligned() const {
        std::vector<DWORD> aligned((words_.size() + 1) / 2, 0);
        std::memcpy(aligned.data(), words_.data(), words_.size() * sizeof(WORD));
        return aligned;
    }

  private:
    void Dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void Text(const std::wstring& text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    std::vector<WORD> words_;
};

// What the dialogs made from a template share: their font, size, text and run.
// The window's text font in `face`, at `dpi`.
HFONT DialogFont(const std::wstring& face, UINT dpi);
// The dialog sized to a client area of `width` x `height` pixels at `dpi`.
void SizeClient(HWND dialog, int width, int height, UINT dpi);
// On WM_DPICHANGED: to the place Windows suggests; the caller lays the dialog out again.
void MoveToSuggested(HWND dialog, LPARAM dpiChanged);
std::wstring TextOf(HWND control);
// Shows the dialog over `owner` until it ends; `state` reaches `procedure` as WM_INITDIALOG's
// lParam.
void RunModal(HWND owner, const Template& dialog, DLGPROC procedure, void* state);

// Over the middle of the window that asked.
inline void Center(HWND dialog) {
    RECT owner;
    RECT own;
    GetWindowRect(GetWindow(dialog, GW_OWNER), &owner);
    GetWindowRect(dialog, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int x = (owner.left + owner.right - width) / 2;
    const int y = (owner.top + owner.bottom - height) / 2;
    SetWindowPos(dialog, nullptr, x, std::max(y, 0), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace vorn::win32

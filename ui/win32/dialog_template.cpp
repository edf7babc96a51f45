/*
 * Helpers shared by dialogs built from a Template: the font, the client size, the move on a DPI
 * change, reading a control's text, and running the dialog modally with caller state.
 */
#include "dialog_template.h"

#include "dpi.h"
#include "frm_rw_layout.h"

namespace vorn::win32 {

HFONT DialogFont(const std::wstring& face, UINT dpi) {
    // The point size comes from the first control of FrmRWControls.
    return CreateFontW(FontHeight(ui::FrmRWControls().front().font.points, dpi), 0, 0, 0, FW_NORMAL,
                       FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       face.c_str());
}

void SizeClient(HWND dialog, int width, int height, UINT dpi) {
    const auto style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    // The outer size is derived from the wanted client size, using the dialog's current styles at
    // this DPI.
    const RECT outer = WindowRectForClient(width, height, style, exStyle, dpi);
    SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MoveToSuggested(HWND dialog, LPARAM dpiChanged) {
    const RECT* suggested = reinterpret_cast<const RECT*>(dpiChanged);
    // Only the suggested position is taken; SWP_NOSIZE keeps the size for the caller's new layout.
    SetWindowPos(dialog, nullptr, suggested->left, suggested->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring TextOf(HWND control) {
    // The buffer has one extra slot for the terminator; the string is then cut to the count
    // GetWindowTextW copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void RunModal(HWND owner, const Template& dialog, DLGPROC procedure, void* state) {
    // The aligned copy lives until DialogBoxIndirectParamW returns, which happens only after the
    // modal dialog ends. The instance handle comes from the owner window.
    const std::vector<DWORD> memory = dialog.Aligned();
    DialogBoxIndirectParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                            reinterpret_cast<const DLGTEMPLATE*>(memory.data()), owner, procedure,
                            reinterpret_cast<LPARAM>(state));
}

}  // namespace vorn::win32

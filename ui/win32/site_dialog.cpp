#include "site_dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dialog_template.h"
#include "dpi.h"
#include "font_choice.h"
#include "register_choice.h"
#include "site_name.h"
#include "utf.h"

namespace vorn::win32 {
namespace {

// In twips, as the window is laid out.
constexpr int kClientWidth = 6000;
constexpr int kMargin = 180;
constexpr int kGap = 120;
constexpr int kBoxHeight = 420;  // as the window's text boxes
constexpr int kButtonWidth = 1215;

struct Texts {
    std::wstring title, prompt, ok, cancel;
};

Texts TextsFor(ui::Edition edition, const std::string& title, const std::string& prompt) {
    const bool en = edition == ui::Edition::English;
    return {FromUtf8(title), FromUtf8(prompt), en ? L"OK" : L"确定", en ? L"Cancel" : L"取消"};
}

struct State {
    const std::string& current;
    std::wstring face;      // of the prompt and the buttons
    std::wstring nameFace;  // of the name's box
    HFONT font = nullptr;
    HFONT nameFont = nullptr;
    std::optional<std::string> typed;  // set by OK only
};

void Layout(HWND dialog, State& state, UINT dpi) {
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    HFONT font = DialogFont(state.face, dpi);
    HFONT nameFont = DialogFont(state.nameFace, dpi);
    HWND prompt = GetDlgItem(dialog, kSitePromptId);
    // The prompt is as tall as its words wrapped to the dialog's width.
    const int width = px(kClientWidth - 2 * kMargin);
    const std::wstring text = TextOf(prompt);
    RECT measured{0, 0, width, 0};
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);

    const int left = px(kMargin);
    int top = px(kMargin);
    auto place = [&](int id, int x, int y, int w, int h) {
        HWND control = GetDlgItem(dialog, id);
        SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(id == kSiteNameId ? nameFont : font), TRUE);
    };
    place(kSitePromptId, left, top, width, measured.bottom);
    top += measured.bottom + px(kGap);
    place(kSiteNameId, left, top, width, px(kBoxHeight));
    top += px(kBoxHeight) + 2 * px(kGap);
    const int right = left + width;
    place(IDCANCEL, right - px(kButtonWidth), top, px(kButtonWidth), px(kBoxHeight));
    place(IDOK, right - 2 * px(kButtonWidth) - px(kGap), top, px(kButtonWidth), px(kBoxHeight));
    top += px(kBoxHeight) + px(kMargin);

    SizeClient(dialog, px(kClientWidth), top, dpi);
    if (state.font) DeleteObject(state.font);
    if (state.nameFont) DeleteObject(state.nameFont);
    state.font = font;
    state.nameFont = nameFont;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<State*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            HWND name = GetDlgItem(dialog, kSiteNameId);
            // As in the window's fields: a stray paste of a megabyte is cut, then refused as
            // too long.
            SendMessageW(name, EM_SETLIMITTEXT, ui::kTextBoxMaxLength, 0);
            SetWindowTextW(name, FromUtf8(state->current).c_str());
            Layout(dialog, *state, DpiOf(dialog));
            Center(dialog);
            SetFocus(name);
            SendMessageW(name, EM_SETSEL, 0, -1);
            return FALSE;  // the focus is set
        }
        case WM_DPICHANGED:
            MoveToSuggested(dialog, lParam);
            Layout(dialog, *state, HIWORD(wParam));
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                state->typed = ToUtf8(TextOf(GetDlgItem(dialog, kSiteNameId)));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// A line of text asked for: typed as it is, or hidden as a password's.
std::optional<std::string> AskLine(HWND owner, const Texts& texts, const std::string& current,
                                   bool hidden) {
    Template dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, texts.title);
    dialog.Item(SS_LEFT | SS_NOPREFIX, 0, kSitePromptId, 0x82, texts.prompt);
    dialog.Item(ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP | (hidden ? ES_PASSWORD : 0),
                WS_EX_CLIENTEDGE, kSiteNameId, 0x81, L"");
    dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, IDOK, 0x80, texts.ok);
    dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL, 0x80, texts.cancel);
    // The texts' face has the glyphs of the edition's texts (line breaks have none in any
    // face); the name's has Chinese ones as well, since a site may be named in Chinese whichever
    // the edition.
    std::wstring sample = texts.title + texts.prompt + texts.ok + texts.cancel;
    std::erase(sample, L'\n');
    State state{current,
                FaceFor(sample),
                FaceFor(FromUtf8(ui::SiteDialogTitle(ui::Edition::Chinese) + current)),
                nullptr,
                nullptr,
                {}};
    RunModal(owner, dialog, DialogProc, &state);
    if (state.font) DeleteObject(state.font);
    if (state.nameFont) DeleteObject(state.nameFont);
    // Only OK gives a text, whatever the dialog returns: ended by WM_QUIT, or by the window
    // closing under it, it can return IDOK as well, which must not clear the site.
    return state.typed;
}

}  // namespace

std::optional<std::string> AskSiteName(HWND owner, ui::Edition edition,
                                       const std::string& current) {
    return AskLine(owner, TextsFor(edition, ui::SiteDialogTitle(edition), ui::SitePrompt(edition)),
                   current, false);
}

std::optional<std::string> AskPassword(HWND owner, ui::Edition edition, const std::string& where) {
    return AskLine(owner,
                   TextsFor(edition, ui::PasswordDialogTitle(edition),
                            ui::PasswordPrompt(ui::RegisterWhereText(where, edition), edition)),
                   {}, true);
}

}  // namespace vorn::win32

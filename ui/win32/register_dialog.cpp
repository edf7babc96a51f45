/*
 * Builds the "Register..." dialog from an in-memory template, runs it modally, and returns what
 * the controls held when OK was pressed. AskRegisterChoice fills the template and a State.
 * DialogProc stores that State in DWLP_USER at WM_INITDIALOG and reads it back on every later
 * message. Layout stacks the controls from top to bottom, turning twips into pixels at the
 * dialog's DPI, and sizes the client area to fit them. It runs again on WM_DPICHANGED. The fonts
 * it makes belong to State and are deleted when replaced or once the dialog has ended.
 */
#include "register_dialog.h"

#include <vector>

#include "dialog_template.h"
#include "dpi.h"
#include "font_choice.h"
#include "register_path.h"
#include "utf.h"

namespace vorn::win32 {
namespace {

// In twips, as the window is laid out; wider than the site's, for a server's long names.
constexpr int kClientWidth = 7200;
// These sizes are in twips too, and Layout turns each one into pixels at the current DPI. For
// scale, 180 twips is an eighth of an inch.
constexpr int kMargin = 180;
constexpr int kGap = 120;
constexpr int kIndent = 300;     // the file's path, under its option
constexpr int kBoxHeight = 420;  // as the window's text boxes
constexpr int kOptionHeight = 375;
constexpr int kButtonWidth = 1215;
// The edit control's grey example text (commctrl.h's EM_SETCUEBANNER).
constexpr UINT kSetCueBanner = 0x1501;

// State is shared by AskRegisterChoice and DialogProc through DWLP_USER. It lives on
// AskRegisterChoice's stack for the whole modal run, which keeps the `current` reference valid.
struct State {
    const ui::RegisterChoice& current;
    // True when a note for VORN_REGISTER was given. The two place options and the server box are
    // then disabled.
    bool variable;
    std::wstring face;      // of the words and the buttons
    std::wstring textFace;  // of the boxes, which may hold Chinese whichever the edition
    // These are the fonts from the last Layout. They are null before the first one, and each later
    // Layout deletes and replaces them.
    HFONT font = nullptr;
    HFONT textFont = nullptr;
    std::optional<RegisterAnswer> answer;  // set by OK only
};

// `place` puts a control at `top` and then moves `top` down by the control's height plus one kGap,
// so the order of the calls below is the order on screen.
void Layout(HWND dialog, State& state, UINT dpi) {
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    // The fonts for the new DPI are made first. The old ones are deleted only at the end, once
    // every control has been given a new one.
    HFONT font = DialogFont(state.face, dpi);
    HFONT textFont = DialogFont(state.textFace, dpi);
    const int left = px(kMargin);
    const int width = px(kClientWidth - 2 * kMargin);
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    // A text's height, wrapped to `w` unless it is one line cut at its end.
    auto height = [&](int id, int w, bool wrap) {
        const std::wstring text = TextOf(GetDlgItem(dialog, id));
        RECT measured{0, 0, w, 0};
        // An empty text is measured as a single space, so it still gets one line's height.
        DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &measured,
                  DT_CALCRECT | DT_NOPREFIX | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
        return static_cast<int>(measured.bottom);
    };
    int top = px(kMargin);
    auto place = [&](int id, int x, int w, int h, HFONT f) {
        HWND control = GetDlgItem(dialog, id);
        // A control that is not in the template takes no room and leaves `top` where it was.
        if (!control) return;
        SetWindowPos(control, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
        top += h + px(kGap);
    };
    // The note exists only when the place is decided by the variable. An extra gap sets it apart
    // from the options below it.
    if (GetDlgItem(dialog, kRegisterVariableId)) {
        place(kRegisterVariableId, left, width, height(kRegisterVariableId, width, true), font);
        top += px(kGap);
    }
    place(kRegisterFileOptionId, left, width, px(kOptionHeight), font);
    const int indented = width - px(kIndent);
    // The path is one line, shortened with SS_PATHELLIPSIS, so it is measured unwrapped to one
    // line's height.
    place(kRegisterFileId, left + px(kIndent), indented, height(kRegisterFileId, indented, false),
          textFont);
    place(kRegisterServerOptionId, left, width, px(kOptionHeight), font);
    place(kRegisterServerId, left, width, px(kBoxHeight), textFont);
    place(kRegisterHintId, left, width, height(kRegisterHintId, width, true), font);
    top += px(kGap);
    place(kDeskLabelId, left, width, height(kDeskLabelId, width, true), font);
    place(kDeskNameId, left, width, px(kBoxHeight), textFont);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    top += px(kGap);
    const int right = left + width;
    // Both buttons share a row: Cancel sits at the right edge, and OK sits one button width plus a
    // gap to its left. `top` is put back between the two because `place` moves it down.
    const int buttonsTop = top;
    place(IDCANCEL, right - px(kButtonWidth), px(kButtonWidth), px(kBoxHeight), font);
    top = buttonsTop;
    place(IDOK, right - 2 * px(kButtonWidth) - px(kGap), px(kButtonWidth), px(kBoxHeight), font);
    // The client area's height is the buttons' bottom plus one margin.
    top = buttonsTop + px(kBoxHeight) + px(kMargin);

    SizeClient(dialog, px(kClientWidth), top, dpi);
    // The old fonts are deleted only now, after every control has switched to the new ones through
    // WM_SETFONT.
    if (state.font) DeleteObject(state.font);
    if (state.textFont) DeleteObject(state.textFont);
    state.font = font;
    state.textFont = textFont;
}

bool OnServer(HWND dialog) {
    return SendDlgItemMessageW(dialog, kRegisterServerOptionId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<State*>(lParam);
            // Every later message reads the State back from here.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            HWND server = GetDlgItem(dialog, kRegisterServerId);
            HWND desk = GetDlgItem(dialog, kDeskNameId);
            // The server box accepts eight times the desk box's limit.
            SendMessageW(server, EM_SETLIMITTEXT, ui::kTextBoxMaxLength * 8, 0);
            SendMessageW(desk, EM_SETLIMITTEXT, ui::kTextBoxMaxLength, 0);
            SetWindowTextW(server, FromUtf8(state->current.server).c_str());
            SetWindowTextW(desk, FromUtf8(state->current.desk).c_str());
            // The server box's grey example is always the English one, whatever the edition.
            const std::wstring example =
                FromUtf8(ui::RegisterDialogTextsFor(ui::Edition::English).serverPlaceholder);
            SendMessageW(server, kSetCueBanner, FALSE, reinterpret_cast<LPARAM>(example.c_str()));
            // While the desk box is empty, it shows this computer's name in grey.
            const std::wstring computer = FromUtf8(ComputerName());
            SendMessageW(desk, kSetCueBanner, FALSE, reinterpret_cast<LPARAM>(computer.c_str()));
            // A stored server selects the server option, and an empty one selects the file.
            const bool onServer = !state->current.server.empty();
            CheckRadioButton(dialog, kRegisterFileOptionId, kRegisterServerOptionId,
                             onServer ? kRegisterServerOptionId : kRegisterFileOptionId);
            // The server box can be edited only when the server is chosen and no variable fixes
            // the place.
            EnableWindow(server, onServer && !state->variable);
            if (state->variable) {
                // The variable decides: the place is shown, not offered.
                EnableWindow(GetDlgItem(dialog, kRegisterFileOptionId), FALSE);
                EnableWindow(GetDlgItem(dialog, kRegisterServerOptionId), FALSE);
            }
            Layout(dialog, *state, DpiOf(dialog));
            Center(dialog);
            // Focus goes to the desk box when the place is fixed. Otherwise it goes to the server
            // box or to the file option, whichever is chosen.
            HWND first = state->variable ? desk
                         : onServer      ? server
                                         : GetDlgItem(dialog, kRegisterFileOptionId);
            SetFocus(first);
            // Only the edit boxes get their whole text selected.
            if (first != GetDlgItem(dialog, kRegisterFileOptionId)) {
                SendMessageW(first, EM_SETSEL, 0, -1);
            }
            return FALSE;  // the focus is set
        }
        case WM_DPICHANGED:
            // MoveToSuggested takes the suggested rectangle from lParam, and the new DPI is in the
            // high word of wParam.
            MoveToSuggested(dialog, lParam);
            Layout(dialog, *state, HIWORD(wParam));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kRegisterFileOptionId:
                case kRegisterServerOptionId:
                    // Only clicks toggle the server box. The radios are automatic, so the check
                    // mark has already moved by the time OnServer reads it.
                    if (HIWORD(wParam) == BN_CLICKED) {
                        EnableWindow(GetDlgItem(dialog, kRegisterServerId),
                                     OnServer(dialog) && !state->variable);
                    }
                    return TRUE;
                case IDOK:
                    // The server text is taken even when the file is chosen, and onServer tells
                    // which one counts.
                    state->answer = RegisterAnswer{
                        OnServer(dialog), ToUtf8(TextOf(GetDlgItem(dialog, kRegisterServerId))),
                        ToUtf8(TextOf(GetDlgItem(dialog, kDeskNameId)))};
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<RegisterAnswer> AskRegisterChoice(HWND owner, ui::Edition edition,
                                                const ui::RegisterChoice& current,
                                                const std::optional<std::string>& variable) {
    const ui::RegisterDialogTexts texts = ui::RegisterDialogTextsFor(edition);
    const std::string file = ui::DefaultRegisterFile();
    // Each Item's arguments are the style, extended style, id, class and text. Class 0x80 is a
    // button, 0x81 an edit and 0x82 a static, as dialog templates number the predefined classes.
    Template dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FromUtf8(texts.title));
    if (variable) {
        dialog.Item(SS_LEFT | SS_NOPREFIX, 0, kRegisterVariableId, 0x82, FromUtf8(*variable));
    }
    // WS_GROUP on the file option starts the radio group, and the server option joins it. The next
    // WS_GROUP, on the server box, ends the group.
    dialog.Item(BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, kRegisterFileOptionId, 0x80,
                FromUtf8(texts.fileOption));
    // When there is no default path, a dash is shown instead.
    dialog.Item(SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0, kRegisterFileId, 0x82,
                FromUtf8(file.empty() ? "-" : file));
    dialog.Item(BS_AUTORADIOBUTTON, 0, kRegisterServerOptionId, 0x80, FromUtf8(texts.serverOption));
    dialog.Item(ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE, kRegisterServerId, 0x81,
                L"");
    dialog.Item(SS_LEFT | SS_NOPREFIX, 0, kRegisterHintId, 0x82, FromUtf8(texts.serverHint));
    dialog.Item(SS_LEFT | SS_NOPREFIX, 0, kDeskLabelId, 0x82, FromUtf8(texts.deskLabel));
    dialog.Item(ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE, kDeskNameId, 0x81, L"");
    dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, IDOK, 0x80, FromUtf8(texts.ok));
    dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL, 0x80, FromUtf8(texts.cancel));
    // All of the dialog's own words go into one sample for FaceFor, with newlines removed, so that
    // a single face serves every label and button.
    std::wstring sample =
        FromUtf8(texts.title + texts.fileOption + texts.serverOption + texts.serverHint +
                 texts.deskLabel + texts.ok + texts.cancel + variable.value_or(""));
    std::erase(sample, L'\n');
    // The face for the boxes is chosen from the Chinese title together with the path and the
    // current texts, so the boxes can show Chinese in either edition.
    State state{current,
                variable.has_value(),
                FaceFor(sample),
                FaceFor(FromUtf8(ui::RegisterDialogTextsFor(ui::Edition::Chinese).title + file +
                                 current.server + current.desk)),
                nullptr,
                nullptr,
                {}};
    // `state` lives on this stack frame through the whole modal run, so the pointer in DWLP_USER
    // stays valid.
    RunModal(owner, dialog, DialogProc, &state);
    // The fonts from the last Layout are freed here, because the controls that used them are gone.
    if (state.font) DeleteObject(state.font);
    if (state.textFont) DeleteObject(state.textFont);
    // Only OK gives an answer, whatever the dialog returns (WM_QUIT, or the window closing).
    return state.answer;
}

}  // namespace vorn::win32

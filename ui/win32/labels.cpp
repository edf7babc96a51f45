#include "labels.h"

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "frm_rw_layout.h"
#include "frm_rw_win32.h"

namespace vorn::win32 {
namespace {

bool IsTextBox(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpiW(name, L"Edit") == 0;
}

// The label paints as usual, into a device context that leaves out every sibling text box.
LRESULT CALLBACK LabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
    if (message != WM_PAINT || wParam) return DefSubclassProc(label, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(label, &paint);
    RECT labelRect;
    GetWindowRect(label, &labelRect);
    for (HWND sibling = GetWindow(label, GW_HWNDFIRST); sibling;
         sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        RECT box;
        RECT overlap;
        if (!IsTextBox(sibling) || !GetWindowRect(sibling, &box) ||
            !IntersectRect(&overlap, &labelRect, &box)) {
            continue;
        }
        MapWindowPoints(nullptr, label, reinterpret_cast<POINT*>(&overlap), 2);
        ExcludeClipRect(dc, overlap.left, overlap.top, overlap.right, overlap.bottom);
    }
    DefSubclassProc(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    EndPaint(label, &paint);
    return 0;
}

}  // namespace

// Windows' accessibility names an edit box by the static text right before it among its
// siblings, as in a dialog template. Labels take no focus, so the dialog keys, which walk the
// controls in z-order, still visit the others in tab order.
void PlaceLabelsBeforeTheirTextBoxes(const FrmRW& window) {
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        if (row.label.empty()) continue;
        const HWND box = window.Control(row.name);
        const HWND label = window.Control(row.label);
        const HWND before = GetWindow(box, GW_HWNDPREV);
        if (before == label) continue;
        SetWindowPos(label, before ? before : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// The range labels overlap the top border of the text box below them by a pixel or two, and
// overlapping siblings paint over each other, the later painted on top. Windows and Wine paint
// dirty siblings from the top of the z-order down, so a label right above its box is painted
// before it; but a label repainted on its own would still cover the border. WS_CLIPSIBLINGS
// keeps a window off the siblings above it only: on a label it spares nothing below, on a
// box it would give way to the label. A window region does not hold a static in under Wine
// (the class paints with its parent's clipping, CS_PARENTDC).
// So the labels keep their places and sizes and leave the text boxes out of what they paint.
void KeepLabelsOffTextBoxes(const FrmRW& window) {
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        if (row.kind == ui::ControlKind::Label) {
            SetWindowSubclass(window.Control(row.name), LabelProc, 0, 0);
        }
    }
}

}  // namespace vorn::win32

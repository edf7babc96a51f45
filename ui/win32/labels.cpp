#include "labels.h"

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "frm_rw_layout.h"
#include "frm_rw_win32.h"

namespace vorn::win32 {
namespace {

// The label paints as usual, into a device context that leaves out the text boxes over it.
LRESULT CALLBACK LabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR covered) {
    if (message != WM_PAINT || wParam) return DefSubclassProc(label, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(label, &paint);
    for (const RECT& part : *reinterpret_cast<const std::vector<RECT>*>(covered)) {
        ExcludeClipRect(dc, part.left, part.top, part.right, part.bottom);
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
void KeepLabelsOffTextBoxes(const FrmRW& window, LabelClips& clips) {
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        if (row.kind != ui::ControlKind::Label) continue;
        const HWND label = window.Control(row.name);
        RECT labelRect;
        GetWindowRect(label, &labelRect);
        std::vector<RECT>& covered = clips[label];  // kept in place: the subclass points at it
        covered.clear();
        for (const ui::ControlRow& other : ui::FrmRWControls()) {
            RECT box;
            RECT overlap;
            if (other.kind != ui::ControlKind::TextBox || other.container != row.container ||
                !GetWindowRect(window.Control(other.name), &box) ||
                !IntersectRect(&overlap, &labelRect, &box)) {
                continue;
            }
            MapWindowPoints(nullptr, label, reinterpret_cast<POINT*>(&overlap), 2);
            covered.push_back(overlap);
        }
        SetWindowSubclass(label, LabelProc, 0, reinterpret_cast<DWORD_PTR>(&covered));
    }
}

}  // namespace vorn::win32

// Where the labels stand among their sibling controls: for screen readers and for painting.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

namespace vorn::win32 {

class FrmRW;

// Puts the label that names each text box right before the box in the z-order.
void PlaceLabelsBeforeTheirTextBoxes(const FrmRW& window);

// For each label, the parts of it that text boxes cover, in its client coordinates.
using LabelClips = std::map<HWND, std::vector<RECT>>;
// Keeps every label from painting over a text box it overlaps. The parts are worked out here,
// not at each paint, so call it again whenever the controls move; `clips` must outlive the
// labels.
void KeepLabelsOffTextBoxes(const FrmRW& window, LabelClips& clips);

}  // namespace vorn::win32

// Where the labels stand among their sibling controls: for screen readers and for painting.
#pragma once

namespace vorn::win32 {

class FrmRW;

// Puts the label that names each text box right before the box in the z-order.
void PlaceLabelsBeforeTheirTextBoxes(const FrmRW& window);
// Keeps every label from painting over a text box it overlaps.
void KeepLabelsOffTextBoxes(const FrmRW& window);

}  // namespace vorn::win32

// The face for a caption: "MS Sans Serif", or where it lacks the caption's glyphs, a face
// that has them, so that no caption shows empty boxes.
#pragma once

#include <string>
#include <string_view>

namespace vorn::win32 {

std::wstring FaceFor(std::wstring_view caption);

}  // namespace vorn::win32

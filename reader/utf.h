// UTF-8 inside, UTF-16 only at the Win32 edge.
#pragma once

#include <string>
#include <string_view>

namespace vorn {
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
}  // namespace vorn

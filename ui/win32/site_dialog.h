// The dialog that asks for the site's name. Windows has no input box: this one is made from a
// template in memory, then laid out in pixels at the window's DPI in the window's font.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "frm_rw_layout.h"

namespace vorn::win32 {

// Its controls besides IDOK and IDCANCEL.
inline constexpr int kSitePromptId = 0x100;
inline constexpr int kSiteNameId = 0x101;

// The name as typed (UTF-8, not yet checked), or nothing when cancelled. Opens with `current`.
std::optional<std::string> AskSiteName(HWND owner, ui::Edition edition, const std::string& current);

}  // namespace vorn::win32

// The dialogs that ask for one line: the site's name, and a server's password. Windows has no
// input box: this one is made from a template in memory, then laid out in pixels at the
// window's DPI in the window's font.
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

// The password that the register's server at `where` asks for, typed hidden in the same box
// (kSitePromptId says who asks, kSiteNameId holds it); nothing when cancelled. Never stored.
std::optional<std::string> AskPassword(HWND owner, ui::Edition edition, const std::string& where);

}  // namespace vorn::win32

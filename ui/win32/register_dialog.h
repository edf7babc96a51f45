// The dialog of "Register...": this computer's file or a PostgreSQL server, and the desk's name.
// Made from a template in memory like the site's, laid out at the window's DPI.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "frm_rw_layout.h"
#include "register_choice.h"

namespace vorn::win32 {

// Its controls besides IDOK and IDCANCEL.
inline constexpr int kRegisterVariableId = 0x200;  // only when VORN_REGISTER decides
inline constexpr int kRegisterFileOptionId = 0x201;
inline constexpr int kRegisterFileId = 0x202;  // the file's path
inline constexpr int kRegisterServerOptionId = 0x203;
inline constexpr int kRegisterServerId = 0x204;
inline constexpr int kRegisterHintId = 0x205;
inline constexpr int kDeskLabelId = 0x206;
inline constexpr int kDeskNameId = 0x207;

// What was chosen, as typed (UTF-8, not yet checked).
struct RegisterAnswer {
    bool onServer = false;
    std::string server;
    std::string desk;
};

// Nothing when cancelled. Opens with `current`; with `variable` (VORN_REGISTER's note) the place
// is shown, not offered.
std::optional<RegisterAnswer> AskRegisterChoice(HWND owner, ui::Edition edition,
                                                const ui::RegisterChoice& current,
                                                const std::optional<std::string>& variable);

}  // namespace vorn::win32

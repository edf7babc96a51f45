// The window's options in its system menu (the title bar's icon, Alt+Space), remembered in the
// registry under HKEY_CURRENT_USER\Software\VORN for both editions.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "register_choice.h"
#include "window_options.h"

namespace vorn::win32 {

inline constexpr const wchar_t* kSettingsKey = L"Software\\VORN";

ui::WindowOptions LoadOptions();
void SaveOption(const ui::OptionItemRow& row, bool on);
// The site as a REG_SZ value; no site when it is missing, of another type, or not a site name.
std::string LoadSite();
void SaveSite(const std::string& site);
// The register chosen in "Register...", as REG_SZ values beside the site.
ui::RegisterChoice LoadRegisterChoice();
void SaveRegisterChoice(const ui::RegisterChoice& choice);

// Appends the table's items after a separator, with check marks as the options say.
void AddToSystemMenu(HWND window, ui::Edition edition, const ui::WindowOptions& options);
void CheckInSystemMenu(HWND window, const ui::OptionItemRow& row, bool on);

// The save dialog of the export: the file chosen, or nothing when cancelled.
std::optional<std::wstring> AskExportFile(HWND owner, ui::Edition edition);

}  // namespace vorn::win32

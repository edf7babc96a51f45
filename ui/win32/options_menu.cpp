/*
 * Reads and writes the window's options, its site and its register choice as values under
 * kSettingsKey in HKEY_CURRENT_USER, and puts the option table's items into the window's system
 * menu. Checkable options are stored as DWORDs. The site and the register's server and desk are
 * REG_SZ text, read through LoadText and written through SaveText. LoadSite keeps the stored text
 * only when CheckSiteName accepts it. AskExportFile shows the save dialog, loading comdlg32 on its
 * first call.
 */
#include "options_menu.h"

#include <commdlg.h>

#include "site_name.h"
#include "utf.h"

namespace vorn::win32 {

// Each checkable row of OptionItems is read in turn. Rows that are not checkable are left as a new
// WindowOptions has them.
ui::WindowOptions LoadOptions() {
    ui::WindowOptions options;
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        if (!row.checkable) continue;
        DWORD value = 0;
        DWORD size = sizeof value;
        const std::wstring name = FromUtf8(row.setting);
        // Only a DWORD of 0 or 1, as SaveOption writes it, says off or on: anything else (text,
        // another size, 2) leaves the option as a new user gets it, so that a damaged value
        // cannot quietly turn the register off.
        const bool stored =
            RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name.c_str(), RRF_RT_REG_DWORD, nullptr,
                         &value, &size) == ERROR_SUCCESS &&
            size == sizeof value && value <= 1;
        // Example: a stored 1 turns the item on and a stored 0 turns it off. A missing value, or a
        // stored 2, falls back to row.initiallyOn.
        options.Set(row.item, stored ? value == 1 : row.initiallyOn);
    }
    return options;
}

void SaveOption(const ui::OptionItemRow& row, bool on) {
    const DWORD value = on ? 1 : 0;
    const std::wstring name = FromUtf8(row.setting);
    // This writes exactly the form LoadOptions accepts: a REG_DWORD of 0 or 1. RegSetKeyValueW
    // also makes kSettingsKey when it is not there yet.
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, name.c_str(), REG_DWORD, &value, sizeof value);
}

namespace {

// A REG_SZ value in UTF-8; empty when it is missing or of another type. Only the terminating
// nulls go: one inside the value is a control character, for the checks to refuse.
std::string LoadText(std::string_view setting) {
    const std::wstring name = FromUtf8(setting);
    // The first call has no buffer and only asks for the value's size in bytes, terminating null
    // included.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    // The buffer has room for the reported bytes plus one wchar_t. `size` then gives the second
    // call the whole buffer's capacity in bytes. For "ab", 6 bytes are reported, so the buffer
    // holds 4 wchar_t and `size` becomes 8.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name.c_str(), RRF_RT_REG_SZ, nullptr,
                     text.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    // The second call leaves in `size` the bytes it wrote, so the string shrinks to what was read.
    // For "ab", 6 bytes become 3 wchar_t, and the loop below then drops the null.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return ToUtf8(text);
}

void SaveText(std::string_view setting, const std::string& text) {
    const std::wstring name = FromUtf8(setting);
    const std::wstring value = FromUtf8(text);
    // The byte count includes the terminating null, as REG_SZ stores it, so "ab" is written as 6
    // bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, name.c_str(), REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::string LoadSite() {
    const ui::SiteNameCheck check =
        ui::CheckSiteName(LoadText(ui::FindOption(ui::OptionItem::Site).setting));
    // A refused name loads as no site at all, not as the raw text.
    return check.Accepted() ? check.name : std::string();
}

void SaveSite(const std::string& site) {
    SaveText(ui::FindOption(ui::OptionItem::Site).setting, site);
}

ui::RegisterChoice LoadRegisterChoice() {
    // Both texts are passed on as stored, and StoredRegisterChoice makes the choice from them.
    return ui::StoredRegisterChoice(LoadText(ui::kRegisterServerSetting),
                                    LoadText(ui::kDeskSetting));
}

void SaveRegisterChoice(const ui::RegisterChoice& choice) {
    SaveText(ui::kRegisterServerSetting, choice.server);
    SaveText(ui::kDeskSetting, choice.desk);
}

void AddToSystemMenu(HWND window, ui::Edition edition, const ui::WindowOptions& options) {
    // With FALSE, GetSystemMenu returns the window's own copy of the system menu, which can be
    // changed.
    HMENU menu = GetSystemMenu(window, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (const ui::OptionItemRow& row : ui::OptionItems()) {
        UINT flags = MF_STRING;
        if (row.checkable && options.Get(row.item)) flags |= MF_CHECKED;
        // Each row's systemMenuId is the command its item sends. Rows that are not checkable
        // become plain items.
        AppendMenuW(menu, flags, row.systemMenuId, FromUtf8(row.Caption(edition)).c_str());
    }
}

void CheckInSystemMenu(HWND window, const ui::OptionItemRow& row, bool on) {
    // MF_BYCOMMAND finds the item by its systemMenuId, wherever it sits in the menu.
    CheckMenuItem(GetSystemMenu(window, FALSE), row.systemMenuId,
                  MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// The common dialogs' library is loaded when the dialog is first wanted, not at every start.
std::optional<std::wstring> AskExportFile(HWND owner, ui::Edition edition) {
    using GetSaveFileName_t = BOOL(WINAPI*)(LPOPENFILENAMEW);
    // Being static, the library is loaded once, on the first call, and only from System32. It is
    // then kept for the rest of the program's life.
    static HMODULE dialogs = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto getSaveFileName = reinterpret_cast<GetSaveFileName_t>(
        reinterpret_cast<void*>(GetProcAddress(dialogs, "GetSaveFileNameW")));
    // Without the function the export is treated as cancelled.
    if (!getSaveFileName) return std::nullopt;
    const bool en = edition == ui::Edition::English;
    std::wstring file = L"vorn-register.csv";
    // The buffer starts with the suggested name and is padded with nulls up to MAX_PATH * 4 wide
    // characters, so that the dialog has room to write a long path back.
    file.resize(MAX_PATH * 4, L'\0');
    // The filter is a list of null-terminated pairs (caption, pattern). The null that c_str adds
    // after the last one ends the list.
    const std::wstring filter =
        std::wstring(en ? L"CSV files (*.csv)" : L"CSV 文件 (*.csv)") + L'\0' + L"*.csv" + L'\0';
    std::wstring title = FromUtf8(ui::FindOption(ui::OptionItem::ExportRegister).Caption(edition));
    // A caption ending in "..." loses its three dots in the title, so "Export..." becomes
    // "Export".
    if (title.size() > 3 && title.compare(title.size() - 3, 3, L"...") == 0)
        title.resize(title.size() - 3);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"csv";
    // Flags: confirm before overwriting, require an existing folder, leave the current directory
    // unchanged, and use the Explorer-style dialog.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!getSaveFileName(&dialog)) return std::nullopt;
    // The chosen path ends at its first null, and the padding after it is dropped.
    file.resize(file.find(L'\0'));
    return file;
}

}  // namespace vorn::win32

// The console of a series job run as "VORN.exe --series FIRST --count N ...".
#pragma once

#include <string>

#include "series_command.h"

namespace vorn::win32 {

class Win32SeriesConsole : public ui::SeriesConsole {
  public:
    Win32SeriesConsole() = default;
    ~Win32SeriesConsole() override;  // the Ctrl+C handler goes with it
    Win32SeriesConsole(const Win32SeriesConsole&) = delete;
    Win32SeriesConsole& operator=(const Win32SeriesConsole&) = delete;

    void Out(const std::string& utf8Line) override;
    void Err(const std::string& utf8Text) override;
    // On the console's keyboard; nothing when standard input is a pipe or a file, or there is
    // no console.
    std::optional<bool> Ask(const std::string& question) override;
    // Ctrl+C and Ctrl+Break call control.Stop(), on the thread Windows starts for them.
    void StopOnInterrupt(SeriesControl& control) override;

  private:
    bool handling_ = false;
};

// The site set in the window's options: the text value "Site" under the options' key
// (HKEY_CURRENT_USER, Software, VORN), trimmed; empty when there is none or it is not text.
std::string StoredSite();

}  // namespace vorn::win32

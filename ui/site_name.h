// The site a write belongs to: what a site name may be, and how the window speaks of it. Both
// windows and both places a name comes from (typed, or stored for the user) go through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"

namespace vorn::ui {

inline constexpr std::size_t kSiteNameMaxCharacters = 40;

enum class SiteNameProblem {
    None,
    TooLong,             // more than kSiteNameMaxCharacters characters, blanks around not counted
    ControlCharacter,    // a line break, a tab, any C0 or C1 control, DEL
    InvisibleCharacter,  // a zero-width space, a direction mark, a BOM, a soft hyphen...
    NotText,             // not UTF-8, or U+FFFD, the mark of text that could not be read
};

struct SiteNameCheck {
    // Trimmed (as typed when it is not UTF-8): the site when Accepted(), empty for no site.
    std::string name;
    SiteNameProblem problem = SiteNameProblem::None;
    std::size_t characters = 0;  // of the trimmed name
    char32_t refused = 0;        // the first refused character (not for TooLong or bad UTF-8)

    bool Accepted() const { return problem == SiteNameProblem::None; }
};

// Blanks around the name (spaces of any width, tabs, line ends) are trimmed first.
SiteNameCheck CheckSiteName(std::string_view typed);

// Why a name was refused, showing every character that cannot be seen as <U+XXXX> (a byte
// that is not UTF-8 as <0xXX>), and that `kept` stays the site.
std::string SiteNameRefusal(const SiteNameCheck& check, std::string_view kept, Edition edition);

// Why a desk's name was refused, in the same words as a site's (a desk name follows the same
// rules: it is recorded beside each write and looked at in the same lists).
std::string DeskNameRefusal(const SiteNameCheck& check, Edition edition);

// The prompt of the dialog that asks for the site's name, and its title.
std::string SitePrompt(Edition edition);
std::string SiteDialogTitle(Edition edition);

// The window's title: "VORN V2", or "VORN V2 - Northgate" with a site.
std::string WindowTitle(std::string_view site);

}  // namespace vorn::ui

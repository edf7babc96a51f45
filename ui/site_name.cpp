/*
 * Checks a typed site or desk name and words its refusals. CheckSiteName decodes the UTF-8, trims
 * blanks at both ends, and reports the first control, invisible or unreadable character, or a
 * length over kSiteNameMaxCharacters. NameRefusal turns such a check into an English or Chinese
 * sentence and shows the name through Shown, so hidden characters appear as codes. SiteNameRefusal
 * and DeskNameRefusal only pick the words for a site or a desk, and the first also says which site
 * stays. The prompt, the dialog title and the window title are built here too, from the same
 * length limit and the option's caption.
 */
#include "site_name.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "visible_text.h"
#include "window_options.h"

namespace vorn::ui {
namespace {

// The name as a message shows it: what cannot be seen by its code, a byte that is not UTF-8
// as <0xXX>; at most `longest` characters, then "...".
std::string Shown(std::string_view name, std::size_t longest) {
    std::string shown;
    std::size_t characters = 0;
    // The limit is counted in characters, not bytes, and is checked before each character is
    // decoded. A name of exactly `longest` characters is shown whole; only a longer one is cut.
    // Example: longest 3 and "abcd" gives "abc...".
    for (std::size_t at = 0; at < name.size(); ++characters) {
        if (characters == longest) return shown + "...";
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(name, at, c);
        // A byte that starts no valid sequence is shown on its own and counts as one character.
        // Decoding starts again at the next byte.
        if (length == 0) {
            shown += ByteCode(static_cast<unsigned char>(name[at]));
            ++at;
            continue;
        }
        // Only unseen code points are shown as codes. Every other character is copied as its own
        // bytes.
        shown += IsControl(c) || IsInvisible(c) || c == 0xFFFD
                     ? CharacterCode(c)
                     : std::string(name.substr(at, length));
        at += length;
    }
    return shown;
}

}  // namespace

// The whole input is decoded first so that trimming and counting work on characters. Any byte that
// is not UTF-8 refuses the untrimmed input at once as NotText, with `refused` left at 0.
SiteNameCheck CheckSiteName(std::string_view typed) {
    SiteNameCheck check;
    struct Character {
        char32_t code;
        std::size_t at;
        std::size_t length;
    };
    std::vector<Character> characters;
    for (std::size_t at = 0; at < typed.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(typed, at, c);
        if (length == 0) {
            check.name = std::string(typed);
            check.problem = SiteNameProblem::NotText;
            return check;
        }
        characters.push_back({c, at, length});
        at += length;
    }
    std::size_t first = 0;
    std::size_t end = characters.size();
    while (first < end && IsBlank(characters[first].code)) ++first;
    while (end > first && IsBlank(characters[end - 1].code)) --end;
    // An empty or all-blank input comes back with an empty name and no problem, which Accepted()
    // takes as no site.
    if (first == end) return check;  // no site
    const std::size_t from = characters[first].at;
    // The trimmed name is cut from the typed bytes, from the start of the first kept character to
    // the end of the last one.
    check.name =
        std::string(typed.substr(from, characters[end - 1].at + characters[end - 1].length - from));
    check.characters = end - first;
    // Only blanks at the ends were trimmed. A tab or line break inside is a control character, and
    // any blank inside other than the plain space is invisible. The first bad character ends the
    // check, so a name that is also too long reports the character, not the length.
    for (std::size_t i = first; i < end; ++i) {
        const char32_t c = characters[i].code;
        const SiteNameProblem problem = IsControl(c)     ? SiteNameProblem::ControlCharacter
                                        : IsInvisible(c) ? SiteNameProblem::InvisibleCharacter
                                        : c == 0xFFFD    ? SiteNameProblem::NotText
                                                         : SiteNameProblem::None;
        if (problem != SiteNameProblem::None) {
            check.problem = problem;
            check.refused = c;
            return check;
        }
    }
    if (check.characters > kSiteNameMaxCharacters) check.problem = SiteNameProblem::TooLong;
    return check;
}

namespace {

// What a refusal calls the name and the thing it names: a site's, or a desk's.
struct NameWords {
    std::string_view en;       // "site name"
    std::string_view zh;       // "站点名称"
    std::string_view another;  // what a look-alike name would make: "another site"
    std::string_view anotherZh;
};
constexpr NameWords kSiteWords{"site name", "站点名称", "another site", "另一个站点"};
constexpr NameWords kDeskWords{"desk name", "写卡电脑名称", "another desk", "另一台写卡电脑"};

std::string NameRefusal(const SiteNameCheck& check, const NameWords& words, Edition edition) {
    const bool en = edition == Edition::English;
    // A too-long name is shown cut at the limit. Any other name gets its byte length as the limit,
    // which its character count cannot exceed, so it is shown whole.
    const std::size_t longest = check.problem == SiteNameProblem::TooLong
                                    ? kSiteNameMaxCharacters
                                    : std::string_view(check.name).size();
    const std::string en1(words.en);
    const std::string zh(words.zh);
    const std::string name = en ? "The " + en1 + " \"" + Shown(check.name, longest) + "\""
                                : zh + "“" + Shown(check.name, longest) + "”";
    // This code is built for every problem but used only in the control and invisible sentences.
    const std::string code = CharacterCode(check.refused);
    const std::string most = std::to_string(kSiteNameMaxCharacters);
    const std::string a = "A " + en1;
    switch (check.problem) {
        case SiteNameProblem::None:
            break;
        case SiteNameProblem::TooLong:
            return en ? name + " has " + std::to_string(check.characters) + " characters; a " +
                            en1 + " has at most " + most + "."
                      : name + "有 " + std::to_string(check.characters) + " 个字符，" + zh +
                            "最多 " + most + " 个字符。";
        case SiteNameProblem::ControlCharacter:
            return en ? name + " holds a control character, shown as " + code + ". " + a +
                            " cannot hold control characters such as tabs or line breaks."
                      : name + "含有控制字符，如上以 " + code + " 标出。" + zh +
                            "不能含有制表符、换行符等控制字符。";
        case SiteNameProblem::InvisibleCharacter:
            return en ? name + " holds an invisible character, shown as " + code + ". " + a +
                            " cannot hold invisible characters such as zero-width spaces or "
                            "direction marks, nor any space but the plain one: they look alike "
                            "but would make " +
                            std::string(words.another) + "."
                      : name + "含有不可见字符，如上以 " + code + " 标出。" + zh +
                            "不能含有零宽空格、方向标记等不可见字符，也不能含有普通空格以外的空格"
                            "：看起来一样，却会成为" +
                            std::string(words.anotherZh) + "。";
        case SiteNameProblem::NotText:
            return en ? name + " holds something that is not readable text, shown between < and >."
                      : name + "含有无法读取的内容，如上在 < 和 > 之间标出。";
    }
    // Reached only for None, which gives no sentence.
    return {};
}

}  // namespace

std::string SiteNameRefusal(const SiteNameCheck& check, std::string_view kept, Edition edition) {
    const bool en = edition == Edition::English;
    // An empty `kept` means no site was set before the refused change.
    const std::string stays =
        kept.empty()
            ? (en ? "The site was not changed: no site is set." : "站点没有更改，仍未设置站点。")
            : (en ? "The site was not changed: it is still \"" + std::string(kept) + "\"."
                  : "站点没有更改，仍为“" + std::string(kept) + "”。");
    return NameRefusal(check, kSiteWords, edition) + "\n\n" + stays;
}

std::string DeskNameRefusal(const SiteNameCheck& check, Edition edition) {
    return NameRefusal(check, kDeskWords, edition);
}

std::string SitePrompt(Edition edition) {
    const std::string most = std::to_string(kSiteNameMaxCharacters);
    return edition == Edition::English
               ? "A site is one access-control system, such as a customer's building. A number "
                 "is checked for duplicates only among the writes of the same site, so another "
                 "site may use the same number range again.\n\nSite name (at most " +
                     most + " characters; leave it empty for no site):"
               : "站点是一个门禁系统，例如一个客户的大楼。检查卡号是否重复时，只比较同一站点写过"
                 "的卡，因此另一个站点可以再用同一段卡号。\n\n站点名称（最多 " +
                     most + " 个字符；不设站点请留空）：";
}

std::string SiteDialogTitle(Edition edition) {
    std::string caption(FindOption(OptionItem::Site).Caption(edition));
    // A caption that ends in "..." loses those three dots in the title.
    if (caption.ends_with("...")) caption.resize(caption.size() - 3);
    return caption;
}

std::string WindowTitle(std::string_view site) {
    std::string title(kWindowCaption);
    // With no site, the title is the caption alone.
    if (!site.empty()) title += " - " + std::string(site);
    return title;
}

}  // namespace vorn::ui

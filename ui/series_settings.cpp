/*
 * Turns a series job's texts into SeriesSettings, stopping at the first text refused with a
 * message that names its field. The checks run in order: the site, the version, the facility (WG26
 * only), the first number, the count, and then CheckRange on the whole range. Every number goes
 * through WholeNumber with its own upper bound. settings is written only when every check passes,
 * so a refused call leaves it as it was.
 */
#include "series_settings.h"

#include "card_number.h"
#include "series_words.h"
#include "site_name.h"
#include "whole_number.h"

namespace vorn::ui {
namespace {

// The value of a plain whole number from 0 to `highest`, or nothing.
std::optional<std::uint64_t> WholeNumber(const std::string& text, std::uint64_t highest) {
    // Text of kTextBoxMaxLength characters or more is refused before any parsing.
    if (text.size() >= static_cast<std::size_t>(kTextBoxMaxLength)) return std::nullopt;
    const auto digits = PlainWholeNumber(text);
    if (!digits) return std::nullopt;
    // Leading zeros are dropped before the digits are counted: "0000000042" is 42 and an all-zero
    // text is 0. More than 10 significant digits is refused before stoull runs; "4294967296" has
    // 10 digits, so it parses, then fails the bound of 4294967295.
    std::size_t start = digits->find_first_not_of('0');
    if (start == std::string::npos) return 0;
    if (digits->size() - start > 10) return std::nullopt;
    const std::uint64_t value = std::stoull(digits->substr(start));
    if (value > highest) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SeriesTextProblem> CheckSeriesTexts(const SeriesTexts& texts, Edition edition,
                                                  SeriesSettings& settings) {
    using Field = SeriesTextProblem::Field;
    const bool en = edition == Edition::English;
    const auto refuse = [&](Field field, const char* english, const char* chinese,
                            const std::string& text, const std::string& highest) {
        // Count's message names 1 as its lowest value, since a zero count is refused below as
        // well.
        return SeriesTextProblem{field, en ? std::string(english) + " \"" + text +
                                                 "\" is not a whole number from " +
                                                 (field == Field::Count ? "1" : "0") + " to " +
                                                 highest + ". Type it with digits only."
                                           : std::string(chinese) + "“" + text + "”不是 " +
                                                 (field == Field::Count ? "1" : "0") + " 至 " +
                                                 highest + " 之间的整数。请只用数字输入。"};
    };
    SeriesSettings checked;
    checked.view = texts.view;
    checked.tagType = texts.tagType;
    checked.locked = texts.locked;
    checked.verify = texts.verify;
    const SiteNameCheck site = CheckSiteName(texts.site);
    if (!site.Accepted()) {
        return SeriesTextProblem{Field::Site, SiteNameRefusal(site, "", edition)};
    }
    checked.site = site.name;
    const auto version = WholeNumber(texts.version, 255);
    if (!version)
        return refuse(Field::Version, "The version byte", "版本或客户号", texts.version, "255");
    checked.version = static_cast<std::uint8_t>(*version);
    if (texts.view == View::WG26) {
        const auto facility = WholeNumber(texts.facility, 255);
        if (!facility)
            return refuse(Field::Facility, "The facility code", "设施码", texts.facility, "255");
        checked.facility = static_cast<std::uint8_t>(*facility);
    }
    // The first number's bound follows the view: 65535 for a WG26 card number and 4294967295 for a
    // WG34 number.
    const std::uint64_t highest = texts.view == View::WG26 ? 65535 : 4294967295;
    const auto first = WholeNumber(texts.first, highest);
    if (!first) {
        return refuse(Field::First, "The first number", "起始号", texts.first,
                      std::to_string(highest));
    }
    checked.first = static_cast<std::uint32_t>(*first);
    const auto count = WholeNumber(texts.count, 4294967295);
    // A zero count gets this whole-number message rather than RangeProblem::NoTags.
    if (!count || *count == 0)
        return refuse(Field::Count, "How many tags", "张数", texts.count, "4294967295");
    checked.count = static_cast<std::uint32_t>(*count);
    // Each number can be in range while the range as a whole is not; CheckRange's problem is
    // reported against the Count field.
    if (const auto problem = CheckRange(checked)) {
        return SeriesTextProblem{Field::Count, RangeProblemText(*problem, checked, edition)};
    }
    settings = checked;
    return std::nullopt;
}

}  // namespace vorn::ui

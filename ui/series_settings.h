// A series job's settings from text, as the job window's fields and the command line give them:
// checked as strictly as the main window's fields.
#pragma once

#include <optional>
#include <string>

#include "frm_rw_layout.h"
#include "series_job.h"

namespace vorn::ui {

struct SeriesTexts {
    View view = View::WG34;
    std::string version = "0";
    std::string facility = "0";  // the WG26 view only
    std::string first;
    std::string count;
    TagType tagType = TagType::T5577;
    bool locked = false;
    bool verify = true;
    std::string site;
};

// Which text was refused, and why, in the edition's language.
struct SeriesTextProblem {
    enum class Field { Version, Facility, First, Count, Site } field;
    std::string message;
};

// The settings, or the first text refused: each number a plain whole number in its range, and a
// range that neither is empty nor wraps.
std::optional<SeriesTextProblem> CheckSeriesTexts(const SeriesTexts& texts, Edition edition,
                                                  SeriesSettings& settings);

}  // namespace vorn::ui

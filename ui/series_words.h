// What the series job says, in the edition's language: the same words in the job window and
// on the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "frm_rw_layout.h"
#include "local_time.h"
#include "register.h"
#include "series_job.h"

namespace vorn::ui {

// What to do now, for the large text of the job window and the terminal.
std::string PromptText(SeriesPrompt prompt, const SeriesProgress& progress, const CardId& next,
                       const SeriesSettings& settings, Edition edition);
// "217 of 500"
std::string ProgressText(const SeriesProgress& progress, const SeriesSettings& settings,
                         Edition edition);
// One tag's outcome, e.g. "written", "refused (status 4)".
std::string RowOutcomeText(const SeriesRow& row, Edition edition,
                           const UtcOffset& offset = SystemUtcOffset);
// "12:41:30  0012345217  188/24911  written"
std::string RowLine(const SeriesRow& row, Edition edition,
                    const UtcOffset& offset = SystemUtcOffset);
// The end of a job: written, failed, skipped, time and tags per minute.
std::string SummaryText(const SeriesProgress& progress, std::int64_t endUtcMs, JobState state,
                        Edition edition);
// The question when the next number is already in the register.
std::string SkipQuestion(const CardId& next, const EarlierWrite& earlier, Edition edition,
                         const UtcOffset& offset = SystemUtcOffset);
// The offer, as the job window opens, to go on with this site's job that was cut off, at its
// next free number; nothing when every number of it was tried.
std::optional<std::string> ContinueQuestion(const StoredJob& job, Edition edition,
                                            const UtcOffset& offset = SystemUtcOffset);
// Why the range cannot be a job.
std::string RangeProblemText(RangeProblem problem, const SeriesSettings& settings, Edition edition);
// The job window's help line: what a job needs of the tags.
std::string SeriesHelpLine(Edition edition);
// "1:05:09"
std::string DurationText(std::int64_t ms);

// Tags per minute over the last ten written, and the time left at that pace.
class SeriesRate {
  public:
    void Written(std::int64_t utcMs);
    std::optional<double> PerMinute() const;  // nothing until two tags are written
    std::optional<std::int64_t> LeftMs(std::uint32_t remaining) const;

  private:
    std::deque<std::int64_t> times_;
};

}  // namespace vorn::ui

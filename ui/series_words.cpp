/*
 * Words the series job in English or Chinese for both the terminal and the windows: its prompts,
 * row lines, progress and summary lines, the skip and continue questions, and the range problem.
 * Numbers are shown through TextsOf, either as the WG34 number or as facility/card in the WG26
 * view. Times are cut from IsoLocalTime's text for a given UTC offset. SeriesRate keeps the times
 * of the last ten writes and derives from them a rate per minute and an estimate of the time left.
 */
#include "series_words.h"

#include <cstdio>

#include "card_id_text.h"

namespace vorn::ui {
namespace {

std::string Say(Edition edition, const std::string& english, const std::string& chinese) {
    return edition == Edition::Chinese ? chinese : english;
}

// The number as the job counts it: the 10-digit WG34 number, or facility/card in WG26.
std::string NumberOf(const CardId& id, View view) {
    const CardIdTexts texts = TextsOf(id);
    return view == View::WG26 ? texts.wg26Facility + "/" + texts.wg26Card : texts.wg34;
}

std::string LocalClock(std::int64_t utcMs, const UtcOffset& offset) {
    // Characters 11 to 18 of the ISO text are the time of day, hh:mm:ss.
    return IsoLocalTime(utcMs, offset).substr(11, 8);
}

std::string LocalDateTime(std::int64_t utcMs, const UtcOffset& offset) {
    const std::string iso = IsoLocalTime(utcMs, offset);
    // The date and the time of day are joined with a space instead of the ISO separator, and
    // whatever follows the seconds is dropped.
    return iso.substr(0, 10) + " " + iso.substr(11, 8);
}

}  // namespace

// The value is cut to whole seconds, and hours do not wrap at 24: 3723999 ms gives "1:02:03", and
// 90000000 ms gives "25:00:00".
std::string DurationText(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string PromptText(SeriesPrompt prompt, const SeriesProgress& progress, const CardId& next,
                       const SeriesSettings& settings, Edition edition) {
    const std::string number = NumberOf(next, settings.view);
    switch (prompt) {
        case SeriesPrompt::LayTag:
            return Say(edition, "Lay the next tag on the reader (" + number + ")",
                       "请把下一张卡放到读卡器上（" + number + "）");
        case SeriesPrompt::TakeOffWritten: {
            // The number shown is the one at index progress.next - 1, the one before the job's
            // next.
            const std::string written =
                NumberOf(SeriesId(settings, progress.next - 1), settings.view);
            return Say(edition, "Written " + written + ": take the tag off",
                       "已写入 " + written + "：请拿走这张卡");
        }
        case SeriesPrompt::TakeOffKnown:
            return Say(edition,
                       "This tag already holds a number of the register: take it off (it is "
                       "not written again)",
                       "这张卡已经有登记过的卡号：请拿走（不会再写）");
        case SeriesPrompt::TakeOffNotVerified:
            return Say(edition,
                       "The write could not be confirmed: take the tag off and set it aside",
                       "无法确认是否写入：请拿走这张卡，放在一边");
        case SeriesPrompt::TakeOffFailed:
            return Say(edition,
                       "This tag refused the write: trying it again; take it off to use another",
                       "这张卡拒绝写入：正在重试；拿走它可换一张卡");
        case SeriesPrompt::SetAside:
            return Say(edition,
                       "This tag refused the write three times: take it off and set it aside, "
                       "then click Resume",
                       "这张卡三次拒绝写入：请拿走它放在一边，然后点“继续”");
        case SeriesPrompt::Paused:
            return Say(edition, "Paused: click Resume to go on", "已暂停：点“继续”接着写");
        case SeriesPrompt::AskingAboutNumber:
            return Say(edition, number + " is already in the register: skip it, or stop?",
                       number + " 已在登记表中：跳过还是停止？");
        case SeriesPrompt::Done:
            return Say(edition, "Done: every tag of the job is written", "完成：本批的卡都已写好");
        case SeriesPrompt::Stopped:
            return Say(edition, "Stopped", "已停止");
    }
    // A prompt value not listed above gives empty text.
    return {};
}

std::string ProgressText(const SeriesProgress& progress, const SeriesSettings& settings,
                         Edition edition) {
    const std::string done = std::to_string(progress.next);
    const std::string all = std::to_string(settings.count);
    // The first count is progress.next, the job's index into the range, not progress.written.
    return Say(edition, done + " of " + all, "第 " + done + " 张，共 " + all + " 张");
}

std::string RowOutcomeText(const SeriesRow& row, Edition edition, const UtcOffset& offset) {
    switch (row.outcome) {
        case SeriesOutcome::Written:
            return Say(edition, "written", "已写入");
        case SeriesOutcome::NotVerified:
            return Say(edition, "not confirmed: set the tag aside", "未能确认：请把卡放在一边");
        case SeriesOutcome::Failed:
            return Say(edition, "refused (status " + std::to_string(row.status) + ")",
                       "拒绝写入（状态 " + std::to_string(row.status) + "）");
        case SeriesOutcome::AlreadyHeld: {
            // An already-held row with no earlier write shows "?" as its time.
            const std::string when =
                row.earlier ? LocalDateTime(row.earlier->timeUtcMs, offset) : std::string("?");
            return Say(edition, "already holds it, written " + when + ": not written",
                       "卡上已有此号（" + when + " 写入）：未写");
        }
    }
    return {};
}

std::string RowLine(const SeriesRow& row, Edition edition, const UtcOffset& offset) {
    const CardIdTexts texts = TextsOf(row.id);
    // Both the WG34 and the WG26 forms are shown, whatever the job's view.
    return LocalClock(row.timeUtcMs, offset) + "  " + texts.wg34 + "  " + texts.wg26Facility + "/" +
           texts.wg26Card + "  " + RowOutcomeText(row, edition, offset);
}

std::string SummaryText(const SeriesProgress& progress, std::int64_t endUtcMs, JobState state,
                        Edition edition) {
    const std::int64_t elapsed = endUtcMs - progress.startedUtcMs;
    char rate[32] = "-";
    // The rate stays "-" when no time has passed or nothing was written, which avoids a division
    // by zero. For 30 written in 150000 ms it gives 30 * 60000 / 150000 = 12.0.
    if (elapsed > 0 && progress.written > 0) {
        std::snprintf(rate, sizeof rate, "%.1f", progress.written * 60000.0 / elapsed);
    }
    const std::string how =
        state == JobState::Done ? Say(edition, "Done", "完成") : Say(edition, "Stopped", "已停止");
    return Say(
        edition,
        how + ": " + std::to_string(progress.written) + " written, " +
            std::to_string(progress.failed) + " failed, " + std::to_string(progress.skipped) +
            " skipped, in " + DurationText(elapsed) + " (" + rate + " tags per minute)",
        how + "：写入 " + std::to_string(progress.written) + " 张，失败 " +
            std::to_string(progress.failed) + " 张，跳过 " + std::to_string(progress.skipped) +
            " 个号，用时 " + DurationText(elapsed) + "（每分钟 " + rate + " 张）");
}

std::string SkipQuestion(const CardId& next, const EarlierWrite& earlier, Edition edition,
                         const UtcOffset& offset) {
    const CardIdTexts texts = TextsOf(next);
    const std::string when = LocalDateTime(earlier.timeUtcMs, offset);
    // The desk is shown in parentheses only when the earlier write names one.
    const std::string desk = earlier.desk.empty() ? "" : " (" + earlier.desk + ")";
    return Say(edition,
               "The job's next number, " + texts.wg34 + " (WG26 " + texts.wg26Facility + "/" +
                   texts.wg26Card + "), may already be on a tag: it was written on " + when + desk +
                   ".\n\nSkip to the next free number? Choose No to stop the job.",
               "本批的下一个卡号 " + texts.wg34 + "（后八位号 " + texts.wg26Facility + "/" +
                   texts.wg26Card + "）可能已在卡上：它已于 " + when + desk +
                   " 写入过。\n\n跳到下一个未用的卡号吗？选“否”则停止本批。");
}

std::optional<std::string> ContinueQuestion(const StoredJob& job, Edition edition,
                                            const UtcOffset& offset) {
    const SeriesSettings& s = job.settings;
    // A job whose next index has reached its count is finished, so there is nothing to continue.
    if (job.next >= s.count) return std::nullopt;
    const std::string started = LocalDateTime(job.createdUtcMs, offset);
    const std::string first = NumberOf(SeriesId(s, 0), s.view);
    const std::string last = NumberOf(SeriesId(s, s.count - 1), s.view);
    const std::string next = NumberOf(SeriesId(s, job.next), s.view);
    const std::string count = std::to_string(s.count);
    const std::string used = std::to_string(job.next);
    return Say(edition,
               "A series job of this site was not finished (started " + started + "): " + first +
                   " to " + last + ", " + count + " tags, " + used +
                   " numbers used.\n\nContinue it at its next free number, " + next +
                   "? Choose No to start a new job.",
               "本站点有一批未完成的批量写卡（开始于 " + started + "）：" + first + " 至 " + last +
                   "，共 " + count + " 张，已用 " + used + " 个号。\n\n从下一个未用的卡号 " + next +
                   " 继续吗？选“否”则开始新的一批。");
}

std::string RangeProblemText(RangeProblem problem, const SeriesSettings& settings,
                             Edition edition) {
    if (problem == RangeProblem::NoTags) {
        return Say(edition, "How many tags: at least 1.", "张数至少为 1。");
    }
    // The bound in the text follows the view, as in CheckSeriesTexts.
    const std::string highest = settings.view == View::WG26 ? "65535" : "4294967295";
    const std::string last = std::to_string(LastNumber(settings));
    return Say(edition,
               "The last number would be " + last + ", past " + highest +
                   ": the numbers would wrap round. Start lower or write fewer tags.",
               "最后一个号将是 " + last + "，超过 " + highest +
                   "，号码会绕回。请从较小的号开始，或减少张数。");
}

std::string SeriesHelpLine(Edition edition) {
    return Say(edition,
               "Each tag laid on the reader gets the next number. A tag that reads nothing "
               "(some blank tags do until they are written) cannot be seen and is never "
               "written: read it first in the main window.",
               "放到读卡器上的每张卡写入下一个号。读不出号的卡（有些空白卡写入前读不出）无法识别，"
               "不会被写入：请先在主窗口读一下。");
}

void SeriesRate::Written(std::int64_t utcMs) {
    // Only the last 10 write times are kept, so the rate follows recent speed.
    times_.push_back(utcMs);
    while (times_.size() > 10) times_.pop_front();
}

std::optional<double> SeriesRate::PerMinute() const {
    if (times_.size() < 2 || times_.back() <= times_.front()) return std::nullopt;
    // The rate is the number of intervals over the time they span: 10 times spanning 45000 ms give
    // 9 * 60000 / 45000 = 12.0 per minute.
    return (times_.size() - 1) * 60000.0 / static_cast<double>(times_.back() - times_.front());
}

std::optional<std::int64_t> SeriesRate::LeftMs(std::uint32_t remaining) const {
    const auto rate = PerMinute();
    if (!rate) return std::nullopt;
    // With 60 remaining at 12 per minute, the estimate is 60 * 60000 / 12 = 300000 ms.
    return static_cast<std::int64_t>(remaining * 60000.0 / *rate);
}

}  // namespace vorn::ui

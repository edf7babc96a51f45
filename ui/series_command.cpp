/*
 * Runs a series job from the command line, with no window. RunSeriesCommand reads the arguments
 * into a map of valued options and a map of flags, then builds SeriesTexts from them.
 * CheckSeriesTexts turns those texts into SeriesSettings, which the observer and the job then
 * share. After the job is recorded in the register, a SeriesJob runs on this thread, and the
 * nested ConsoleObserver prints its prompts, rows and progress and answers its question about a
 * taken number. The exit status is 2 for bad arguments, 1 when the register refuses the job or the
 * job ends short of Done, and 0 when it ends Done.
 */
#include "series_command.h"

#include <cstdio>
#include <map>

#include "card_id_text.h"
#include "kill_points.h"
#include "messages.h"
#include "program.h"
#include "register_choice.h"
#include "register_errors.h"
#include "series_settings.h"
#include "series_words.h"
#include "site_name.h"

namespace vorn::ui {
namespace {

// Any edition other than Chinese gets the English wording.
std::string Say(Edition edition, const std::string& english, const std::string& chinese) {
    return edition == Edition::Chinese ? chinese : english;
}

// The options that take a value, and those that do not.
const char* const kValued[] = {"--series", "--count", "--facility", "--version", "--site"};
const char* const kFlags[] = {"--em4305", "--lock", "--no-verify", "--skip-taken"};

// Holds references to the console and the settings, so both must outlive it, as they do inside
// RunSeriesCommand.
class ConsoleObserver : public SeriesObserver {
  public:
    ConsoleObserver(SeriesConsole& console, const SeriesSettings& settings, Edition edition,
                    bool skipTaken)
        : console_(console), settings_(settings), edition_(edition), skipTaken_(skipTaken) {}

    void Prompt(SeriesPrompt prompt, const SeriesProgress& progress, const CardId& next) override {
        // Each change once: the job repeats its prompt at every poll.
        const std::string text = PromptText(prompt, progress, next, settings_, edition_);
        // The finished text is compared, not the prompt kind, so a change of the next number alone
        // prints a new line: LayTag for 100, then LayTag for 101, prints twice.
        if (text == last_) return;
        last_ = text;
        console_.Out("> " + text);
    }
    void Row(const SeriesRow& row, const SeriesProgress& progress) override {
        console_.Out(RowLine(row, edition_));
        // Only written rows feed the rate and the progress line; failed, unconfirmed and
        // already-held rows print just their own line.
        if (row.outcome != SeriesOutcome::Written) return;
        rate_.Written(row.timeUtcMs);
        std::string line = ProgressText(progress, settings_, edition_);
        // PerMinute has a value only after two writes at different times, so the first write's
        // line carries no rate.
        if (const auto perMinute = rate_.PerMinute()) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.1f", *perMinute);
            line += Say(edition_, ", " + std::string(rate) + " tags per minute",
                        "，每分钟 " + std::string(rate) + " 张");
        }
        // The elapsed time runs from the job's start to this row's time, not to the clock now.
        line += Say(edition_, ", elapsed ", "，已用 ") +
                DurationText(row.timeUtcMs - progress.startedUtcMs);
        // The count minus the next index is what is left: with count 100 and next 40, 60 remain,
        // and at 12 tags per minute LeftMs gives 300000 ms, shown as 0:05:00.
        if (const auto left = rate_.LeftMs(settings_.count - progress.next)) {
            line += Say(edition_, ", left ", "，还需 ") + DurationText(*left);
        }
        console_.Out(line);
    }
    bool SkipTakenNumber(const CardId& next, const EarlierWrite& earlier) override {
        // Desks sharing one range on a server: a number another desk took is passed over, as
        // the answer Yes would, without anyone at the keyboard.
        if (skipTaken_) return true;
        const auto answer = console_.Ask(SkipQuestion(next, earlier, edition_));
        // With no terminal, Ask gives nothing and value_or(false) answers as No would, so the job
        // stops.
        if (!answer) {
            console_.Err(Say(edition_,
                             "No terminal to ask whether to skip it: the job stops here.\n",
                             "没有终端可询问是否跳过：本批在此停止。\n"));
        }
        return answer.value_or(false);
    }

  private:
    SeriesConsole& console_;
    const SeriesSettings& settings_;
    Edition edition_;
    bool skipTaken_;
    // The last prompt text printed; it starts empty, so any non-empty first prompt prints.
    std::string last_;
    // Fed only by written rows, in Row.
    SeriesRate rate_;
};

}  // namespace

// An argument matches as "--series" alone or in the "--series=..." form; rfind at position 0 is a
// prefix test. Its place among the arguments does not matter, and nothing else is checked here.
bool AsksForSeries(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == kSeriesOption || argument.rfind(std::string(kSeriesOption) + "=", 0) == 0)
            return true;
    }
    return false;
}

std::string SeriesHelp(Edition edition) {
    return Say(
        edition,
        "  --series FIRST --count N   writes N tags numbered from FIRST, one to each tag\n"
        "                             laid on the reader, without a window\n"
        "  --facility F               the WG26 view with facility code F (FIRST is then\n"
        "                             the 5-digit card number)\n"
        "  --version B                the version or customer byte (default 0)\n"
        "  --em4305                   EM4305 tags (default T5577)\n"
        "  --lock                     lock each tag\n"
        "  --no-verify                do not read each tag back\n"
        "  --site NAME                the site (default: the one set in the window)\n"
        "  --skip-taken               a number already written (at this desk or another)\n"
        "                             is skipped without asking\n"
        "  --init-register URI        makes the register on a PostgreSQL server, as the\n"
        "                             database's owner, and the desks' role vorn_desk\n",
        "  --series FIRST --count N   不开窗口，从 FIRST 起给放到读卡器上的卡依次写入 N 个号\n"
        "  --facility F               用后八位号，设施码为 F（FIRST 即 5 位卡号）\n"
        "  --version B                版本或客户号（默认 0）\n"
        "  --em4305                   EM4305 卡（默认 T5577）\n"
        "  --lock                     锁卡\n"
        "  --no-verify                写后不读回校验\n"
        "  --site NAME                站点（默认：窗口中设定的站点）\n"
        "  --skip-taken               已写过的号（本机或其他电脑写的）不询问，直接跳过\n"
        "  --init-register URI        以数据库所有者身份在 PostgreSQL 服务器上创建登记库，\n"
        "                             以及写卡电脑用的角色 vorn_desk\n");
}

int RunSeriesCommand(const std::vector<std::string>& arguments, Edition edition,
                     ReaderLibrary& library, const RegisterChoice& saved, const std::string& site,
                     SeriesConsole& console) {
    // The arguments: every one known, every value present, none twice.
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
    // Every argument problem, including one CheckSeriesTexts finds, prints its message followed by
    // the whole help and gives exit status 2.
    const auto bad = [&](const std::string& english, const std::string& chinese) {
        console.Err(Say(edition, english, chinese) + "\n\n" + SeriesHelp(edition));
        return 2;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, at its first '=': "--count=50" gives the
        // name --count and the value "50".
        if (const auto equals = name.find('=');
            equals != std::string::npos && name.rfind("--", 0) == 0) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        bool known = false;
        for (const char* valued : kValued) {
            if (name != valued) continue;
            known = true;
            if (!value) {
                if (i + 1 >= arguments.size())
                    return bad(name + " needs a value.", name + " 后面要有一个值。");
                // The next argument is taken as the value whatever it is, even if it starts with
                // "--"; ++i keeps the loop from reading it again as an option.
                value = arguments[++i];
            }
            // Both spellings map to the same name, so "--count 5 --count=6" is refused as given
            // twice.
            if (values.count(name)) return bad(name + " is given twice.", name + " 重复了。");
            values[name] = *value;
        }
        for (const char* flag : kFlags) {
            if (name != flag) continue;
            known = true;
            // "--lock=yes" is refused. A flag given twice is accepted, since it only sets true
            // again.
            if (value) return bad(name + " takes no value.", name + " 不带值。");
            flags[name] = true;
        }
        if (!known) {
            // The argument is quoted as typed, including any "=value".
            return bad("Unknown option for a series job: " + arguments[i],
                       "批量写卡不认识这个参数：" + arguments[i]);
        }
    }
    // Only --count is demanded here; --series is the option that led here through AsksForSeries.
    if (!values.count("--count")) {
        return bad("--series needs --count N: how many tags to write.",
                   "--series 需要 --count N：要写多少张卡。");
    }
    SeriesTexts texts;
    // The presence of --facility alone picks the WG26 view. Without --version, the "0" that
    // SeriesTexts holds by default is kept.
    texts.view = values.count("--facility") ? View::WG26 : View::WG34;
    if (values.count("--version")) texts.version = values["--version"];
    if (values.count("--facility")) texts.facility = values["--facility"];
    texts.first = values["--series"];
    texts.count = values["--count"];
    // flags' operator[] inserts false for a flag not given, so reading an absent flag is harmless.
    texts.tagType = flags["--em4305"] ? TagType::EM4305 : TagType::T5577;
    texts.locked = flags["--lock"];
    texts.verify = !flags["--no-verify"];
    // The window's site is used unless --site is given. An accepted --site replaces it with
    // check.name rather than with the raw text.
    texts.site = site;
    if (values.count("--site")) {
        const SiteNameCheck check = CheckSiteName(values["--site"]);
        if (!check.Accepted()) {
            const std::string refused = SiteNameRefusal(check, site, edition);
            return bad("--site: " + refused, "--site：" + refused);
        }
        texts.site = check.name;
    }
    SeriesSettings settings;
    // settings is filled only when nothing is returned. The message is already in the edition's
    // language, so it serves as both wordings.
    if (const auto problem = CheckSeriesTexts(texts, edition, settings)) {
        return bad(problem->message, problem->message);
    }

    // Opening the register is not where a missing server or password shows; CreateJob below is,
    // and it gives exit 1 rather than 2.
    const std::unique_ptr<Register> store =
        OpenRegister(ChosenLocation(saved), ChosenWriter(saved, edition), RegisterSettings());
    Register& reg = *store;
    SeriesControl control;
    ConsoleObserver observer(console, settings, edition, flags["--skip-taken"]);
    std::int64_t job = 0;
    try {
        job = reg.CreateJob(settings);
    } catch (const RegisterError& error) {
        console.Err(ErrorMessage(RegisterUnavailableError(error), edition) + "\n");
        // The command line never asks for a password, so this case adds advice on supplying one.
        if (error.problem() == RegisterProblem::PasswordNeeded) {
            console.Err(CommandLinePasswordAdvice(edition) + "\n");
        }
        return 1;
    }
    // Indexes 0 and count - 1 give the ends of the range. In WG26 the facility is printed once,
    // before the first card number only.
    const CardId first = SeriesId(settings, 0);
    const CardId last = SeriesId(settings, settings.count - 1);
    const std::string range = settings.view == View::WG26
                                  ? TextsOf(first).wg26Facility + "/" + TextsOf(first).wg26Card +
                                        " - " + TextsOf(last).wg26Card
                                  : TextsOf(first).wg34 + " - " + TextsOf(last).wg34;
    console.Out(Say(edition,
                    "Series job " + std::to_string(job) + ": " + range + ", " +
                        std::to_string(settings.count) + " tags. Ctrl+C stops it.",
                    "批量写卡 " + std::to_string(job) + "：" + range + "，共 " +
                        std::to_string(settings.count) + " 张。按 Ctrl+C 停止。"));
    console.Out(SeriesHelpLine(edition));
    // The interrupt handler is set before Run, so Ctrl+C or SIGTERM reaches the job through
    // control.
    console.StopOnInterrupt(control);
    SeriesJob run{library, &reg, &reg, job, settings, control, observer};
    // An empty SeriesProgress starts at index 0: this command always runs a newly created job and
    // never resumes a stored one.
    const SeriesResult result = run.Run({});
    // The end time is taken after Run returns; SummaryText uses it for the elapsed time and the
    // rate.
    const std::int64_t end = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (result.fault) {
        try {
            // The fault holds an exception_ptr, so rethrowing it is how ErrorMessage gets a
            // std::exception to word.
            std::rethrow_exception(result.fault->error);
        } catch (const std::exception& error) {
            console.Err(ErrorMessage(error, edition) + "\n");
        }
    }
    console.Out(SummaryText(result.progress, end, result.state, edition));
    // Only Done gives 0; a job stopped by Ctrl+C, by a refusal to skip or by a fault gives 1.
    return result.state == JobState::Done ? 0 : 1;
}

}  // namespace vorn::ui

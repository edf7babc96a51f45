/*
 * Turns register errors, read-back failures, earlier writes and the About box's facts into
 * messages in the edition's language. RegisterErrorMessage picks its message by the error's
 * dynamic type and returns nothing for any other error. ProblemWords supplies the shared clause
 * for each RegisterProblem, with the error's detail flattened onto one line, and RegisterLine adds
 * where the register is. GatherAboutFacts fills in what is known at once, CountRecords then adds
 * either the record count or the problem in words, and AboutText renders the result. Card IDs are
 * shown in both their WG34 and WG26 forms so the two can be compared.
 */
#include "register_messages.h"

#include "card_id_text.h"
#include "csv_export.h"
#include "messages.h"
#include "program.h"
#include "register_choice.h"
#include "register_errors.h"
#include "window_options.h"

namespace vorn::ui {
namespace {

// Used for English text only; the Chinese branches build their own count. A count of 1 gives "1
// record", while 0 and 2 give "records".
std::string Records(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// "001 / 0012345678" and "001 / 188 / 24910"
std::string Wg34View(const CardId& id) {
    const CardIdTexts t = TextsOf(id);
    return t.b4 + " / " + t.wg34;
}
std::string Wg26View(const CardId& id) {
    const CardIdTexts t = TextsOf(id);
    return t.b4 + " / " + t.wg26Facility + " / " + t.wg26Card;
}

// Shows one ID in both forms, so a match on the WG34 number and a match on the WG26 facility and
// card can each be checked in the same line.
std::string BothViews(const CardId& id, Edition edition) {
    return edition == Edition::English
               ? "WG34 " + Wg34View(id) + "  (WG26 " + Wg26View(id) + ")"
               : "前十位号 " + Wg34View(id) + "（后八位号 " + Wg26View(id) + "）";
}

// Wraps the menu caption in the edition's own quotation marks: straight quotes in English, corner
// quotes in Chinese.
std::string MenuCaption(OptionItem item, Edition edition) {
    const std::string caption(FindOption(item).Caption(edition));
    return edition == Edition::English ? "\"" + caption + "\"" : "“" + caption + "”";
}

// Closing sentence of the message for an unavailable register. It names the KeepRegister option by
// its menu caption and tells where that menu is opened on this platform.
std::string TurnOffAdvice(Edition edition) {
    return edition == Edition::English
               ? "To write without the register, turn off " +
                     MenuCaption(OptionItem::KeepRegister, edition) + " in the window's menu (" +
                     WhereTheMenuIs(edition) + ")."
               : "如需不登记而写卡，请在窗口菜单（" + WhereTheMenuIs(edition) + "）中关闭" +
                     MenuCaption(OptionItem::KeepRegister, edition) + "。";
}

// The system's words on one line: a server's message comes in lines, the later ones indented.
std::string OneLine(const std::string& text) {
    // Each run of space, tab, CR or LF becomes one space, and leading and trailing runs are
    // dropped. The flag is set only once some character has been kept, and a space is written only
    // before the next kept character. For example, "a", a newline, three spaces, "b" and a space
    // give "a b".
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

std::string RegisterLine(const RegisterError& error, Edition edition) {
    const std::string path = error.path().empty() ? "-" : RegisterWhereText(error.path(), edition);
    return edition == Edition::English ? "Register: " + path : "登记表：" + path;
}

}  // namespace

std::string WhereTheMenuIs(Edition edition) {
#ifdef _WIN32
    return edition == Edition::English ? "click the icon in the title bar, or press Alt+Space"
                                       : "点击标题栏左端的图标，或按 Alt+空格键";
#else
    return edition == Edition::English ? "right-click an empty part of the window"
                                       : "在窗口的空白处点击鼠标右键";
#endif
}

std::string RewriteQuestion(const WriteIntent& intent, const EarlierWrite& earlier, Edition edition,
                            const UtcOffset& offset) {
    const bool en = edition == Edition::English;
    // The ISO text is cut at fixed positions: characters 0 to 9 are taken as the date and 11 to 18
    // as the time. This relies on IsoLocalTime starting with the form YYYY-MM-DD, one separator,
    // then HH:MM:SS.
    const std::string iso = IsoLocalTime(earlier.timeUtcMs, offset);
    const std::string date = iso.substr(0, 10);
    const std::string time = iso.substr(11, 8);
    // The b4 part of the earlier ID is named as the version, and it appears only when the match is
    // on the WG34 number.
    const std::string version = TextsOf(earlier.id).b4;
    const std::string match =
        earlier.match == CredentialMatch::SameWg34Number
            ? (en ? "the same WG34 number, with version " + version
                  : "前十位号相同（版本 " + version + "）")
            : (en ? "the same WG26 facility and card" : "后八位号（设施码和卡号）相同");
    std::string outcome;
    // An absent outcome is worded as a write whose program stopped before recording how it ended.
    if (!earlier.outcome) {
        outcome = en ? "its outcome is not known: the program writing it stopped before "
                       "recording it"
                     : "结果未知：写卡的程序在登记结果之前就停止了";
    } else if (earlier.outcome->Succeeded(earlier.id)) {
        outcome = earlier.outcome->readBack
                      ? (en ? "it was read back and verified" : "已读回校验")
                      : (en ? "the reader reported success" : "读卡器报告写卡成功");
    } else if (earlier.outcome->readBack && earlier.outcome->readBack->status != 0) {
        outcome = en ? "it could not be read back" : "写后读不到卡";
    } else {
        outcome =
            en ? "the reader library did not say whether it took" : "读卡器函数库没有说明是否写入";
    }
    // An empty desk adds no clause, so the sentence still reads whole without it.
    const std::string desk = earlier.desk.empty() ? ""
                                                  : (en ? " (desk " + earlier.desk + ")"
                                                        : "（写卡电脑 " + earlier.desk + "）");
    return en ? "This card may already be on a tag: on " + date + " at " + time + desk +
                    " a tag was written with " + match + ", and " + outcome +
                    ".\n\nEarlier: " + BothViews(earlier.id, edition) +
                    "\nNow: " + BothViews(intent.id, edition) +
                    "\n\nWrite it to this tag all the same? Choose No to write nothing and keep "
                    "the number as it is."
              : "这张卡可能已经写过：" + date + " " + time + desk + " 曾写过一张卡，" + match +
                    "，" + outcome + "。\n\n之前：" + BothViews(earlier.id, edition) + "\n现在：" +
                    BothViews(intent.id, edition) +
                    "\n\n仍要写到这张卡上吗？选“否”则不写卡，卡号不变。";
}

std::string ProblemWords(const RegisterError& error, Edition edition) {
    const bool en = edition == Edition::English;
    // Flattened once, ahead of the switch, for the cases that quote it; cases that do not quote it
    // still compute it.
    const std::string detail = OneLine(error.detail());
    // Each case returns a lower-case clause without a final stop, because callers set it inside a
    // sentence and add the punctuation.
    switch (error.problem()) {
        case RegisterProblem::NoFolder:
            return en ? "no folder for per-user data was found (set VORN_REGISTER to a file)"
                      : "找不到用户数据文件夹（请用 VORN_REGISTER 指定一个文件）";
        case RegisterProblem::Missing:
            return en ? "no tag has been recorded yet" : "还没有登记过任何卡";
        case RegisterProblem::CannotRead:
            return en ? "it cannot be read (" + detail + ")" : "无法读取（" + detail + "）";
        case RegisterProblem::CannotWrite:
            return en ? "it cannot be written: the file or its folder is read-only, or you may "
                        "not change it (" +
                            detail + ")"
                      : "无法写入：文件或其文件夹是只读的，或没有修改权限（" + detail + "）";
        case RegisterProblem::DiskFull:
            return en ? "the disk is full (" + detail + ")" : "磁盘已满（" + detail + "）";
        case RegisterProblem::Locked:
            return en ? "another program has locked it for too long (" + detail +
                            "); close that program and try again"
                      : "另一个程序锁定它太久（" + detail + "），请关闭该程序后重试";
        case RegisterProblem::Damaged:
            return en ? "it is damaged (" + detail +
                            "); VORN writes no tag with it. Restore the last backup copy of it, "
                            "as the README says"
                      : "文件已损坏（" + detail +
                            "），VORN 不会在这种情况下写卡。请按说明文件恢复最近的备份副本";
        case RegisterProblem::NotARegister:
            return en ? "the file is not a VORN register but another program's (" + detail +
                            "); it was left as it is"
                      : "该文件不是 VORN 登记表，而是其他程序的文件（" + detail +
                            "），VORN 没有改动它";
        case RegisterProblem::MadeByNewerVersion:
            return en ? "it was made by a newer version of VORN; use that version"
                      : "它由更新版本的 VORN 创建，请使用该版本";
        case RegisterProblem::BadConnectionString:
            return en ? "its connection string cannot be read (" + detail +
                            "); correct it in \"Register...\" or in VORN_REGISTER"
                      : "连接字符串有误（" + detail + "），请在“登记库...”或 VORN_REGISTER 中改正";
        case RegisterProblem::ServerUnreachable:
            return en ? "the server cannot be reached (" + detail +
                            "); check the server's name and that it is running"
                      : "无法连接服务器（" + detail + "），请检查服务器地址以及它是否在运行";
        case RegisterProblem::ServerTimedOut:
            return en ? "the server did not answer in time (" + detail + ")"
                      : "服务器没有及时响应（" + detail + "）";
        case RegisterProblem::PasswordNeeded:
            return en ? "the server asks for a password: put it in the PostgreSQL password file "
                        "(pgpass), or type it when VORN asks"
                      : "服务器要求密码：请把密码写入 PostgreSQL 密码文件（pgpass），或在 VORN "
                        "询问时输入";
        case RegisterProblem::LoginRefused:
            return en ? "the server refused the login (" + detail +
                            "); check the user name, the password and the database name"
                      : "服务器拒绝登录（" + detail + "），请检查用户名、密码和数据库名";
        case RegisterProblem::TlsRefused:
            return en ? "the encrypted connection that the connection string asks for failed (" +
                            detail + ")"
                      : "连接字符串要求的加密连接失败（" + detail + "）";
        case RegisterProblem::ConnectionLost:
            return en ? "the connection to the server was lost (" + detail + ")"
                      : "与服务器的连接中断（" + detail + "）";
        case RegisterProblem::NoPermission:
            return en ? "this user may not write the register (" + detail +
                            "); ask the database administrator to grant it the role vorn_desk"
                      : "该用户无权写入登记表（" + detail +
                            "），请数据库管理员授予它 vorn_desk 角色";
        case RegisterProblem::NotInitialised:
            return en ? "the database has no VORN register yet; the administrator makes it with "
                        "vorn --init-register"
                      : "该数据库还没有 VORN 登记表，请管理员用 vorn --init-register 创建";
        case RegisterProblem::Failed:
            return en ? "it failed (" + detail + ")" : "操作失败（" + detail + "）";
    }
    // Reached only for a value outside the listed cases; then the flattened detail alone is shown.
    return detail;
}

std::optional<std::string> RegisterErrorMessage(const std::exception& error, Edition edition,
                                                OperationContext context) {
    const bool en = edition == Edition::English;
    // Each branch returns, so the first type that matches decides the message. An error of any
    // other type leads to nullopt and is left to the caller's general message.
    if (const auto* e = dynamic_cast<const RegisterUnavailableError*>(&error)) {
        return en ? "The register of written tags cannot be used: " +
                        ProblemWords(e->cause(), edition) + ".\n\n" +
                        RegisterLine(e->cause(), edition) + "\n\nNothing was written to the tag. " +
                        TurnOffAdvice(edition)
                  : "无法使用已写卡登记表：" + ProblemWords(e->cause(), edition) + "。\n\n" +
                        RegisterLine(e->cause(), edition) + "\n\n没有写卡。" +
                        TurnOffAdvice(edition);
    }
    if (const auto* e = dynamic_cast<const NotVerifiedError*>(&error)) {
        const ReadBack& read = e->readBack();
        std::string what;
        // A non-zero status means nothing was read. Status zero means a tag was read but its ID
        // differs, so both the read ID and the written ID are shown in both forms.
        if (read.status != 0) {
            what = en ? "no tag could be read back (status " + std::to_string(read.status) + ")"
                      : "读不到卡（状态 " + std::to_string(read.status) + "）";
        } else {
            what = en ? "reading it back gave " + BothViews(read.id, edition) + " instead of " +
                            BothViews(e->written(), edition)
                      : "读回的是 " + BothViews(read.id, edition) + "，而不是 " +
                            BothViews(e->written(), edition);
        }
        // Added only when counting, to say that the number stayed where it was.
        const std::string advanced =
            e->counting() ? (en ? " and the number was not advanced" : "，卡号没有加一") : "";
        return en ? "The tag was not verified: " + what + ".\n\nThe buzzer did not sound" +
                        advanced +
                        ". Put the tag flat on the reader and click Write again; if it fails "
                        "again, use another tag."
                  : "写卡后校验失败：" + what + "。\n\n蜂鸣器没有响" + advanced +
                        "。请把卡平放在读卡器上，再点“写卡号”；如果仍然失败，请换一张卡。";
    }
    if (const auto* e = dynamic_cast<const RecordNotCommittedError*>(&error)) {
        const std::string because = ProblemWords(e->cause(), edition);
        const std::string where = RegisterLine(e->cause(), edition);
        // When the tag was not written, the stored outcome exception is rethrown and caught, so
        // ErrorMessage's wording for it can be reused. The register's own failure is then appended
        // after it.
        if (!e->written()) {
            std::string outcome;
            try {
                // With no stored outcome nothing is thrown, so outcome stays empty and the message
                // starts with the blank lines.
                if (e->outcome()) std::rethrow_exception(e->outcome());
            } catch (const std::exception& inner) {
                outcome = ErrorMessage(inner, edition, context);
            }
            return outcome +
                   (en ? "\n\nThe register could not record this outcome either: " + because +
                             ".\n" + where +
                             "\nIt keeps the attempt as not known: the next write of "
                             "this ID asks first."
                       : "\n\n登记表也未能登记这次结果：" + because + "。\n" + where +
                             "\n这次写卡在登记表中记为结果未知：下次写这个卡号时会先询问。");
        }
        // Written but not recorded: the note on advancing appears only when the number was
        // advanced.
        const std::string advanced =
            e->advanced() ? (en ? ", and the number was advanced" : "，卡号已加一") : "";
        return en ? "The tag was written" + advanced +
                        ", but the register could not record the outcome: " + because + ".\n\n" +
                        where +
                        "\n\nThe register keeps this write as not known: the next write of this "
                        "ID asks first."
                  : "已写卡" + advanced + "，但未能登记结果：" + because + "。\n\n" + where +
                        "\n\n这次写卡在登记表中记为结果未知：下次写这个卡号时会先询问。";
    }
    return std::nullopt;
}

std::string AboutText(const AboutFacts& facts, Edition edition) {
    const bool en = edition == Edition::English;
    std::string text =
        en ? "VORN, English edition, version " + facts.version +
                 "\nReads and writes 125 kHz proximity ID tags.\n\n"
           : "VORN V2，中文版，版本 " + facts.version + "\n读写 125 kHz 感应式 ID 卡。\n\n";
    // The site line appears only when a site is set.
    if (!facts.site.empty()) text += (en ? "Site: " : "站点：") + facts.site + "\n\n";
    text += en ? "Reader library: " : "读卡器函数库：";
    // An empty library path means no reader library has been bound yet.
    text += facts.libraryPath.empty() ? (en ? "none bound yet (it is loaded at the first click)"
                                            : "尚未加载（第一次点击按钮时加载）")
                                      : facts.libraryPath;
    text += en ? "\n\nRegister: " : "\n\n登记库：";
    text += facts.registerPath.empty() ? "-" : RegisterWhereText(facts.registerPath, edition);
    text += "\n";
    // Shows either the count or the problem words left by CountRecords. If neither was set,
    // nothing follows the register line.
    if (facts.records) {
        text += en ? Records(*facts.records) : std::to_string(*facts.records) + " 条记录";
    } else {
        text += facts.registerProblem;
    }
    // A turned-off register is still described, with this note appended after the count.
    if (!facts.keepRegister) text += en ? " (the register is turned off)" : "（登记已关闭）";
    return text;
}

std::string ExportDoneMessage(std::int64_t records, const std::string& file,
                              const std::string& where, Edition edition) {
    // The register's place comes from the Where() that supplied the records, passed through
    // RegisterWhereText like the other messages.
    return edition == Edition::English
               ? "Exported " + Records(records) + " to " + file +
                     ".\n\nRegister: " + RegisterWhereText(where, edition)
               : "已将 " + std::to_string(records) + " 条记录导出到 " + file + "。\n\n登记库：" +
                     RegisterWhereText(where, edition);
}

std::string JobLookUpFailedMessage(const std::exception& error, Edition edition) {
    const bool en = edition == Edition::English;
    // A RegisterError gets its problem words and its register line; any other exception shows its
    // what() text with no register line.
    const auto* cause = dynamic_cast<const RegisterError*>(&error);
    // Built a step at a time: GCC 12 at -O3 sees a false overlap in one long sum of strings.
    std::string text = en ? "The register could not be read to look for an unfinished job: "
                          : "无法读取登记表以查找未完成的批量写卡：";
    text += cause ? ProblemWords(*cause, edition) : std::string(error.what());
    text += en ? "." : "。";
    if (cause) {
        text += '\n';
        text += RegisterLine(*cause, edition);
    }
    text += en ? "\n\nA job started now is refused until the register can be used."
               : "\n\n登记表可用之前，开始新的一批将被拒绝。";
    return text;
}

std::string ExportFailedMessage(const std::exception& error, Edition edition) {
    const bool en = edition == Edition::English;
    // A RegisterError is explained by ProblemWords and its register line; any other exception
    // falls through to its raw what() text.
    if (const auto* e = dynamic_cast<const RegisterError*>(&error)) {
        return en ? "The register could not be exported: " + ProblemWords(*e, edition) + ".\n" +
                        RegisterLine(*e, edition)
                  : "无法导出登记表：" + ProblemWords(*e, edition) + "。\n" +
                        RegisterLine(*e, edition);
    }
    return en ? std::string("The register could not be exported: ") + error.what()
              : std::string("无法导出登记表：") + error.what();
}

AboutFacts GatherAboutFacts(const ReaderLibrary& library, const Register& reg, bool keepRegister) {
    AboutFacts facts;
    // records is left unset, so until CountRecords runs, AboutText shows no count.
    facts.version = std::string(ProgramVersion());
    facts.libraryPath = library.Location();
    facts.registerPath = reg.Where();
    facts.keepRegister = keepRegister;
    return facts;
}

void CountRecords(AboutFacts& facts, Register& connection, Edition edition) {
    try {
        // Only RegisterError is caught. Then records stays empty and the problem words take its
        // place, while any other exception passes on to the caller.
        facts.records = connection.Count();
    } catch (const RegisterError& error) {
        facts.registerProblem = ProblemWords(error, edition);
    }
}

}  // namespace vorn::ui

/*
 * Checks and stores where the register of written tags lives and what this desk is called, and
 * builds the words for the register dialog and the password box in the edition's language.
 * CheckRegisterChoice checks the dialog's answer before it is saved. A server string must be
 * non-empty after trimming, must parse, and must hold no password, and the desk name must pass
 * CheckSiteName. StoredRegisterChoice applies a softer check to values read back from the
 * settings. ChosenLocation and ChosenWriter then turn a choice into the register's place and the
 * writer recorded in it.
 */
#include "register_choice.h"

#include "postgres/connection_string.h"
#include "program.h"
#include "register_path.h"
#include "site_name.h"
#include "window_options.h"

namespace vorn::ui {
namespace {

// Used as the dialog's placeholder, inside its hint and inside the empty-server refusal, so all
// three show the same example.
constexpr std::string_view kServerExample = "postgresql://vorn@enrol.example/cards";

// Where libpq looks for the password file on this system.
std::string PasswordFile() {
#ifdef _WIN32
    // Returned as text for messages only, with the variable left unexpanded; nothing here opens
    // the file.
    return "%APPDATA%\\postgresql\\pgpass.conf";
#else
    return "~/.pgpass";
#endif
}

// Strips only space, tab, CR and LF from both ends, and other whitespace stays. A string made only
// of these becomes empty, which CheckRegisterChoice then treats as no server.
std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// A stored desk name that CheckSiteName refuses becomes empty, which means the computer's name.
// The server is only trimmed, not parsed, so a bad connection string shows up only when the choice
// is used.
RegisterChoice StoredRegisterChoice(std::string server, std::string desk) {
    const SiteNameCheck check = CheckSiteName(desk);
    return {Trimmed(server), check.Accepted() ? check.name : std::string()};
}

// Only the server reaches ChooseRegister; the desk plays no part in where the register is.
RegisterLocation ChosenLocation(const RegisterChoice& choice) {
    return ChooseRegister(choice.server);
}

// Only the desk and the edition decide the writer; the server plays no part.
RegisterWriter ChosenWriter(const RegisterChoice& choice, Edition edition) {
    return ThisProgram(edition, choice.desk);
}

RegisterChoiceCheck CheckRegisterChoice(bool onServer, std::string_view server,
                                        std::string_view desk, bool placeFromVariable,
                                        const RegisterChoice& saved, Edition edition) {
    // With the place fixed by VORN_REGISTER, the server field is ignored. The call recurses with
    // onServer and placeFromVariable both false, so it cannot recurse again and checks only the
    // desk. On acceptance it puts back the saved server, so saving does not erase it.
    if (placeFromVariable) {
        RegisterChoiceCheck deskOnly = CheckRegisterChoice(false, "", desk, false, saved, edition);
        if (deskOnly.Accepted()) deskOnly.choice.server = saved.server;
        return deskOnly;
    }
    const bool en = edition == Edition::English;
    RegisterChoiceCheck result;
    // Appended to every refusal below, so each one says that nothing was saved.
    const std::string unchanged = en ? "\n\nThe register was not changed." : "\n\n登记库没有更改。";
    // With the file option chosen, the server text is never read and choice.server stays empty,
    // which stands for this computer's file.
    if (onServer) {
        result.choice.server = Trimmed(server);
        // Input made only of whitespace counts as empty and is refused rather than saved as a
        // server.
        if (result.choice.server.empty()) {
            result.refusal =
                (en ? "Type the server's connection string, such as " +
                          std::string(kServerExample) + ", or choose this computer's file."
                    : "请输入服务器的连接字符串，例如 " + std::string(kServerExample) +
                          "，或者选择本机文件。") +
                unchanged;
            return result;
        }
        // Parse reports a malformed string by throwing std::invalid_argument, and its message is
        // quoted in the refusal.
        std::optional<postgres::ConnectionString> parsed;
        try {
            parsed = postgres::ConnectionString::Parse(result.choice.server);
        } catch (const std::invalid_argument& error) {
            result.refusal =
                (en ? "The connection string cannot be read: " + std::string(error.what()) + "."
                    : "无法读取连接字符串：" + std::string(error.what()) + "。") +
                unchanged;
            return result;
        }
        // Checked on the parsed form, so a password is caught whichever form the string was
        // written in. Either a password or an sslpassword key refuses the whole choice.
        if (parsed->Get("password") || parsed->Get("sslpassword")) {
            result.refusal =
                (en ? "The connection string holds a password. VORN never stores passwords: put "
                      "it in the PostgreSQL password file (pgpass, " +
                          PasswordFile() + "), or leave it out and type it when VORN asks for it."
                    : "连接字符串中含有密码。VORN 从不保存密码：请把密码写入 PostgreSQL "
                      "密码文件（pgpass，" +
                          PasswordFile() + "），或者不写密码，等 VORN 询问时再输入。") +
                unchanged;
            return result;
        }
    }
    // Reached for both options, so the desk name is checked whether or not a server was chosen.
    const SiteNameCheck check = CheckSiteName(desk);
    if (!check.Accepted()) {
        result.refusal = DeskNameRefusal(check, edition) + unchanged;
        return result;
    }
    // The name returned by the check is saved, not the raw text. choice.server already holds the
    // trimmed server, or stays empty for the file.
    result.choice.desk = check.name;
    return result;
}

RegisterDialogTexts RegisterDialogTextsFor(Edition edition) {
    const bool en = edition == Edition::English;
    // Reuses the menu caption of the Register option without a trailing ellipsis, so "Register..."
    // gives "Register".
    std::string title(FindOption(OptionItem::Register).Caption(edition));
    if (title.ends_with("...")) title.resize(title.size() - 3);
    const std::string example(kServerExample);
    // The name typed here is kept, but the variable names the desk in the records while it is
    // set: the label says so rather than let a typed name be ignored in silence.
    std::string deskLabel = en ? "Desk name" : "写卡电脑名称";
    // An empty value leaves the label plain; any other value is quoted inside it.
    if (const std::string named = RegisterVariable("VORN_DESK"); !named.empty()) {
        deskLabel += en ? " (while the environment variable VORN_DESK is set, the records name "
                          "this desk \"" +
                              named + "\")"
                        : "（环境变量 VORN_DESK 设定期间，记录中的写卡电脑名称为“" + named + "”）";
    }
    // Aggregate initialisation: the order must follow the fields of RegisterDialogTexts, which are
    // title, fileOption, serverOption, serverPlaceholder, serverHint, deskLabel, ok and cancel.
    return {
        title,
        en ? "This computer's file" : "本机文件",
        en ? "A PostgreSQL server" : "PostgreSQL 服务器",
        example,
        en ? "A URI such as " + example +
                 ", or key=value pairs such as host=enrol.example dbname=cards. No password: it "
                 "comes from the PostgreSQL password file (pgpass), or VORN asks for it."
           : "可以是 URI，例如 " + example +
                 "，也可以是 key=value 形式，例如 host=enrol.example dbname=cards。不要写密码：密码"
                 "来自 PostgreSQL 密码文件（pgpass），或由 VORN 询问。",
        deskLabel,
        en ? "OK" : "确定",
        en ? "Cancel" : "取消",
    };
}

// The register file's path, converted to UTF-8 text for display.
std::string DefaultRegisterFile() { return Utf8Of(RegisterPath()); }

std::optional<std::string> RegisterVariableNote(Edition edition) {
    const std::string named = RegisterVariable("VORN_REGISTER");
    if (named.empty()) return std::nullopt;
    const bool en = edition == Edition::English;
    std::string where = named;
    if (postgres::LooksLikeConnectionString(named)) {
        try {
            where = RegisterWhereText(postgres::ConnectionString::Parse(named).Describe(), edition);
        } catch (const std::invalid_argument&) {
            where = RegisterWhereText("?", edition);  // never the text: it may hold a password
        }
    }
    return en ? "The environment variable VORN_REGISTER decides where the register is, not this "
                "choice:\n" +
                    where
              : "登记库的位置由环境变量 VORN_REGISTER 决定，此处的选择不起作用：\n" + where;
}

std::string RegisterWhereText(const std::string& where, Edition edition) {
    const bool en = edition == Edition::English;
    if (where.starts_with("postgresql://")) return (en ? "server " : "服务器 ") + where;
    if (where == "?") {
        return en ? "a server whose connection string cannot be read"
                  : "服务器（连接字符串无法读取）";
    }
    return where;
}

std::string PasswordDialogTitle(Edition edition) {
    return edition == Edition::English ? "Register password" : "登记库密码";
}

std::string PasswordPrompt(const std::string& where, Edition edition) {
    return edition == Edition::English
               ? "The server of the register asks for a password:\n" + where +
                     "\n\nPassword (kept only until VORN is closed):"
               : "登记库服务器要求输入密码：\n" + where + "\n\n密码（只保留到关闭 VORN 为止）：";
}

std::string CommandLinePasswordAdvice(Edition edition) {
    return edition == Edition::English
               ? "On the command line VORN asks for no password: put it in the PostgreSQL "
                 "password file (pgpass, " +
                     PasswordFile() + ")."
               : "在命令行中 VORN 不会询问密码：请把密码写入 PostgreSQL 密码文件（pgpass，" +
                     PasswordFile() + "）。";
}

}  // namespace vorn::ui

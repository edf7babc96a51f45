/*
 * Handles the register-creation command for either edition. It checks for exactly one connection
 * string, asks PostgresRegister::Initialise to make the register, and reports the outcome on the
 * console in the edition's language. The exit code is 2 for bad arguments, 0 when the register was
 * made or was already there, and 1 when a RegisterError stopped it.
 */
#include "init_register_command.h"

#include "postgres/connection_string.h"
#include "postgres/postgres_register.h"
#include "register_choice.h"
#include "register_messages.h"

namespace vorn::ui {
namespace {

// Both texts are built before the choice, so each caller passes a complete message in each
// language.
std::string Say(Edition edition, const std::string& english, const std::string& chinese) {
    return edition == Edition::Chinese ? chinese : english;
}

}  // namespace

bool AsksForInitRegister(const std::vector<std::string>& arguments) {
    // Only the first argument is tested, so the option must come before anything else.
    return !arguments.empty() && arguments[0] == kInitRegisterOption;
}

int RunInitRegisterCommand(const std::vector<std::string>& arguments, Edition edition,
                           SeriesConsole& console) {
    // Exactly two arguments are accepted: the option and one string that LooksLikeConnectionString
    // accepts. Anything else gives the usage text and code 2.
    if (arguments.size() != 2 || !postgres::LooksLikeConnectionString(arguments[1])) {
        console.Err(Say(edition,
                        "--init-register needs one PostgreSQL connection string, e.g.\n"
                        "  --init-register postgresql://vorn_owner@enrol.example/cards\n",
                        "--init-register 后面要有一个 PostgreSQL 连接字符串，例如\n"
                        "  --init-register postgresql://vorn_owner@enrol.example/cards\n"));
        return 2;
    }
    const std::string& connection = arguments[1];
    // Messages show "?" for the place when the string cannot be parsed for a description. The
    // parse error is dropped so that Initialise alone decides the outcome.
    std::string where = "?";
    try {
        where = postgres::ConnectionString::Parse(connection).Describe();
    } catch (const std::invalid_argument&) {
    }
    try {
        // True when the register was made now, false when one was found already; either way the
        // exit code is 0.
        if (postgres::PostgresRegister::Initialise(connection)) {
            console.Out(Say(edition,
                            "Made the VORN register in " + where +
                                ", and the role vorn_desk, which may only read and add "
                                "records. Give each desk's login that role:\n"
                                "  GRANT vorn_desk TO desk_login;",
                            "已在 " + where +
                                " 创建 VORN 登记库，以及只能读取和添加记录的角色 "
                                "vorn_desk。请把该角色授予每台写卡电脑的登录用户：\n"
                                "  GRANT vorn_desk TO desk_login;"));
        } else {
            console.Out(Say(edition,
                            "The VORN register is already in " + where + "; nothing was changed.",
                            "VORN 登记库已在 " + where + " 中，没有作任何改动。"));
        }
        return 0;
    } catch (const RegisterError& error) {
        // Only RegisterError is caught here; any other exception leaves the function.
        console.Err(Say(edition, "Cannot make the register in " + where + ": ",
                        "无法在 " + where + " 创建登记库：") +
                    ProblemWords(error, edition) + "\n");
        // Only a missing password adds advice on how to give one from the command line.
        if (error.problem() == RegisterProblem::PasswordNeeded) {
            console.Err(CommandLinePasswordAdvice(edition) + "\n");
        }
        return 1;
    }
}

}  // namespace vorn::ui

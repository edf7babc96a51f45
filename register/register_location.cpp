/*
 * Decides which register to open and which desk name the records carry, then builds the matching
 * store. ChooseRegister settles on a server or a file, and OpenRegister turns that choice into a
 * PostgreSQL or an SQLite register, passing each the hooks it takes. DeskName picks the name,
 * letting the environment win over the window's choice.
 */
#include "register_location.h"

#include "postgres/connection_string.h"
#include "postgres/postgres_register.h"
#include "register_path.h"
#include "sqlite_register.h"

namespace vorn {

RegisterLocation ChooseRegister(const std::string& chosenServer) {
    const std::string named = RegisterVariable("VORN_REGISTER");
    // A VORN_REGISTER that is not a connection string falls through to RegisterPath, which reads
    // the same variable as a file path; a set variable of either kind overrides chosenServer.
    if (!named.empty() && postgres::LooksLikeConnectionString(named)) return {{}, named};
    if (named.empty() && !chosenServer.empty()) return {{}, chosenServer};
    return {RegisterPath(), {}};
}

std::unique_ptr<Register> OpenRegister(const RegisterLocation& location, RegisterWriter writer,
                                       RegisterHooks hooks) {
    if (!location.server.empty()) {
        postgres::PostgresRegisterSettings settings;
        settings.beforeAttemptCommit = std::move(hooks.beforeAttemptCommit);
        settings.askPassword = std::move(hooks.askPassword);
        return std::make_unique<postgres::PostgresRegister>(location.server, std::move(writer),
                                                            std::move(settings));
    }
    // The SQLite settings take only the commit hook; askPassword goes to the server register
    // alone.
    SqliteRegisterSettings settings;
    settings.beforeAttemptCommit = std::move(hooks.beforeAttemptCommit);
    return std::make_unique<SqliteRegister>(location.file, std::move(writer), std::move(settings));
}

std::string DeskName(const std::string& chosen) {
    const std::string named = RegisterVariable("VORN_DESK");
    if (!named.empty()) return named;
    if (!chosen.empty()) return chosen;
    return ComputerName();
}

}  // namespace vorn

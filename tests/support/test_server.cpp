/*
 * Reads the key=value settings file named by VORN_TEST_POSTGRES into a map, and builds connection
 * strings and setup statements from it. Find must come first: it returns nothing when the variable
 * is unset or empty, throws when the file cannot be opened, and otherwise fills the map that Value
 * and everything built on it read. NewDatabase and NewLogin each run one statement as the owner in
 * the main database. Each uses a name made unique by a clock reading and a counter.
 */
#include "test_server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "postgres/sql_session.h"

namespace vorn::testing {
namespace {

std::string Local(const std::string& unixPath) {
#ifdef _WIN32
    // On Windows builds the path from the environment is a Unix path, so it is opened on drive Z:.
    return "Z:" + unixPath;
#else
    return unixPath;
#endif
}

// Names unique across the test programs that share the server.
std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The remainder keeps the clock part to at most 12 digits, which keeps names well under
    // PostgreSQL's identifier length limit. The counter separates names made within the same clock
    // tick.
    return std::string(prefix) + std::to_string(now % 1000000000000) + "_" +
           std::to_string(counter++);
}

}  // namespace

std::optional<TestServer> TestServer::Find() {
    const char* env = std::getenv("VORN_TEST_POSTGRES");
    if (!env || !*env) return std::nullopt;
    std::ifstream file(Local(env));
    if (!file) throw std::runtime_error(std::string("cannot read ") + env);
    TestServer server;
    std::string line;
    while (std::getline(file, line)) {
        // Strips a trailing carriage return, so a file with CRLF line endings still gives clean
        // values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        // Lines without '=' are skipped, and a value may itself contain '='. A key that appears
        // again overwrites the earlier value.
        if (eq != std::string::npos) server.env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return server;
}

const std::string& TestServer::Value(const std::string& key) const {
    const auto found = env_.find(key);
    // Every connection string is built through Value, so a key missing from the file makes that
    // builder throw rather than produce a partial string.
    if (found == env_.end()) throw std::runtime_error("cluster.env has no " + key);
    return found->second;
}

std::string TestServer::File(const std::string& key) const { return Local(Value(key)); }

std::string TestServer::WithoutPassword(const std::string& login,
                                        const std::string& database) const {
    return "host=" + Value("PG_HOST") + " port=" + Value("PG_PORT") + " user=" + login +
           " dbname=" + database;
}

std::string TestServer::Owner(const std::string& database) const {
    return WithoutPassword(Value("PG_OWNER"), database) + " password=" + Value("PG_OWNER_PASSWORD");
}

std::string TestServer::Desk(const std::string& login, const std::string& database) const {
    return WithoutPassword(login, database) + " password=" + DeskPassword();
}

void TestServer::Run(const std::string& database, const std::string& sql) const {
    const auto session = postgres::Connect(postgres::ConnectionString::Parse(Owner(database)), {});
    session->Run(sql);
}

std::string TestServer::NewDatabase() const {
    const std::string name = UniqueName("vorn_t");
    Run(Value("PG_DATABASE"), "CREATE DATABASE " + name);
    return name;
}

std::string TestServer::NewLogin(const std::string& role) const {
    const std::string name = UniqueName("desk_t");
    Run(Value("PG_DATABASE"), "CREATE ROLE " + name + " LOGIN PASSWORD '" + DeskPassword() + "'" +
                                  (role.empty() ? "" : " IN ROLE " + role));
    return name;
}

}  // namespace vorn::testing
